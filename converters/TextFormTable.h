// The text form tables (s2tw.txt, tw2s.txt): their reader, and the trie the
// converters find the longest key at a place of a text with. The file format
// is described in TextFormTable.md beside this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Keys are strings of symbols (Unicode scalar values, or GBK codes written
// lead * 256 + trail), values byte strings. Read-only once Freeze returns.
class CPhraseTrie {
public:
    using Node = std::uint32_t; // 0: the root, or no node

    CPhraseTrie();

    // Adds a key of length symbols (at least one) with its value; a key
    // given twice keeps its first value. False when the value is longer than
    // kLongestValue bytes. Throws std::bad_alloc.
    bool Add(const std::uint32_t* key, std::size_t length, const unsigned char* value,
             std::size_t valueLength);

    static constexpr std::size_t kLongestValue = 0xFFFF;

    Node Child(Node node, std::uint32_t symbol) const {
        if (node == 0 && symbol < kDirect) {
            return m_direct[symbol];
        }
        return HashedChild(node, symbol);
    }
    bool HasChildren(Node node) const { return m_nodes[node].hasChildren != 0; }
    bool IsKey(Node node) const { return m_nodes[node].isKey != 0; }
    const unsigned char* Value(Node node) const { return m_values.data() + m_nodes[node].offset; }
    std::size_t ValueLength(Node node) const { return m_nodes[node].length; }

    bool Empty() const { return m_nodes.size() <= 1; }
    std::size_t LongestKey() const { return m_longestKey; }
    std::size_t LongestValue() const { return m_longestValue; }
    // The largest ratio of a value's bytes to its key's symbols.
    double WidestValuePerSymbol() const { return m_widest; }

private:
    // Children of the root below this symbol are found by index.
    static constexpr std::uint32_t kDirect = 0x10000;
    static constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

    struct NodeInfo {
        std::uint32_t offset = 0;
        std::uint16_t length = 0;
        std::uint8_t isKey = 0;
        std::uint8_t hasChildren = 0;
    };
    struct Slot {
        std::uint64_t edge; // parent << 32 | symbol
        Node child;
    };

    static std::uint64_t Edge(Node node, std::uint32_t symbol) {
        return (std::uint64_t{node} << 32) | symbol;
    }
    std::size_t SlotOf(std::uint64_t edge) const {
        return static_cast<std::size_t>((edge * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }
    Node HashedChild(Node node, std::uint32_t symbol) const;
    Node FindOrAddChild(Node node, std::uint32_t symbol);
    void Grow();

    std::vector<NodeInfo> m_nodes;
    std::vector<unsigned char> m_values;
    std::vector<Node> m_direct;
    // Open addressing, linear probing, at most half full.
    std::vector<Slot> m_slots;
    unsigned m_shift = 64 - 4;
    std::size_t m_used = 0;
    std::size_t m_longestKey = 0;
    std::size_t m_longestValue = 0;
    double m_widest = 0;
};

// One line of a table file: key and value as Unicode scalar values, and the
// third field (the value in BIG5, as hexadecimal digits) if the line has one.
struct TextFormLine {
    const std::uint32_t* key;
    std::size_t keyLength;
    const std::uint32_t* value;
    std::size_t valueLength;
    const char* big5Hex; // null when the line has no third field
    std::size_t big5HexLength;
};

// The most characters a key may have: a converter holds back less than a
// key's length of text at the end of a step, and the stream driver carries at
// most 4096 bytes (64 characters of UTF-32 are 256).
inline constexpr std::size_t kTextFormLongestKey = 64;

// Reads folder + fileName and hands every line to visit, in file order; visit
// returns false to refuse the table with the fault it wrote into *fault.
// Returns false when the file cannot be read or is damaged (see
// TextFormTable.md); *error then names the file and the fault.
template <class Visit>
bool ReadTextFormTable(const std::string& path, Visit visit, std::string* error);

// The non-template part of the reader: the lines of the file, checked.
class CTextFormFile {
public:
    bool Open(const std::string& path, std::string* error);
    // The next line, or false at the end of the file or at a fault (Fault()
    // then says which).
    bool Next(TextFormLine* line);
    const std::string& Fault() const { return m_fault; }
    std::size_t LineNumber() const { return m_lineNumber; }

private:
    bool Decode(const char* at, const char* end, std::vector<std::uint32_t>* out);

    std::string m_text;
    std::size_t m_at = 0;
    std::size_t m_lineNumber = 0;
    std::string m_fault;
    std::string m_previousKey;
    std::vector<std::uint32_t> m_key;
    std::vector<std::uint32_t> m_value;
};

template <class Visit>
bool ReadTextFormTable(const std::string& path, Visit visit, std::string* error) {
    CTextFormFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    TextFormLine line{};
    std::string fault;
    std::size_t lines = 0;
    while (file.Next(&line)) {
        ++lines;
        if (!visit(line, &fault)) {
            *error = path + ": " + fault + " on line " + std::to_string(file.LineNumber());
            return false;
        }
    }
    if (!file.Fault().empty()) {
        *error = path + ": " + file.Fault();
        return false;
    }
    if (lines == 0) {
        *error = path + ": the table is empty";
        return false;
    }
    return true;
}
