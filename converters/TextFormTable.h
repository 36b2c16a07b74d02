// The text form tables (s2tw.txt, tw2s.txt): their reader, and the trie the
// converters find the longest key at a place of a text with. The file format
// is described in TextFormTable.md beside this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace morvane {

// Memory for the tables' large arrays, in whole huge pages where the system
// gives them on request: every fresh 4 KiB page costs a fault when first
// touched, and on virtual machines a table of a few megabytes spends more
// time in faults than in being built.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block, std::size_t bytes);

template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U>&) {}
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateLarge(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) { FreeLarge(block, count * sizeof(T)); }
    template <class U> bool operator==(const LargeAllocator<U>&) const { return true; }
};

template <class T> using LargeVector = std::vector<T, LargeAllocator<T>>;

// Keys are strings of symbols (Unicode scalar values, or GBK codes written
// lead * 256 + trail), values byte strings. Read-only once built.
class CPhraseTrie {
public:
    using Node = std::uint32_t; // 0: the root, or no node

    CPhraseTrie();

    // Room for about this many keys and value bytes, so that building does
    // not rehash or move the values.
    void Reserve(std::size_t keys, std::size_t valueBytes);

    // Adds a key of length symbols (at least one, each below kSymbolLimit)
    // with its value; a key given twice keeps its first value. False when the
    // value is longer than kLongestValue bytes or the trie would pass
    // kNodeLimit nodes. Throws std::bad_alloc.
    bool Add(const std::uint32_t* key, std::size_t length, const unsigned char* value,
             std::size_t valueLength);

    static constexpr std::size_t kLongestValue = 0xFFFF;
    static constexpr std::uint32_t kSymbolLimit = 1U << 21;
    static constexpr std::size_t kNodeLimit = std::size_t{1} << 21;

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

    // The longest key that goes on from first, a child of the root whose
    // symbol ended at `at`. next(at) reads the symbol at `at`: its width in
    // bytes (0 where no symbol of a key can stand there, -1 where the input
    // ends too soon to tell) and the symbol. A walk that needs more input
    // than there is says undecided, and the caller waits for more text.
    struct Match {
        Node node; // 0 when no key goes on from first
        const unsigned char* end;
        bool undecided;
    };
    struct Symbol {
        int width;
        std::uint32_t symbol;
    };
    template <class Next> Match LongestFrom(Node first, const unsigned char* at, Next next) const {
        Match match{IsKey(first) ? first : 0, at, false};
        for (Node node = first; HasChildren(node);) {
            const Symbol read = next(at);
            if (read.width <= 0) {
                match.undecided = read.width < 0;
                break;
            }
            node = Child(node, read.symbol);
            if (node == 0) {
                break;
            }
            at += read.width;
            if (IsKey(node)) {
                match.node = node;
                match.end = at;
            }
        }
        return match;
    }

    std::size_t LongestKey() const { return m_longestKey; }
    std::size_t LongestValue() const { return m_longestValue; }
    // The largest ratio of a value's bytes to its key's symbols.
    double WidestValuePerSymbol() const { return m_widest; }

private:
    // Children of the root below this symbol are found by index.
    static constexpr std::uint32_t kDirect = 0x10000;
    // A slot is one word: parent (22 bits), symbol (21), child (21).
    static constexpr unsigned kChildBits = 21;
    static constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

    struct NodeInfo {
        std::uint32_t offset = 0;
        std::uint16_t length = 0;
        std::uint8_t isKey = 0;
        std::uint8_t hasChildren = 0;
    };

    static std::uint64_t Edge(Node node, std::uint32_t symbol) {
        return (std::uint64_t{node} << 21) | symbol;
    }
    std::size_t SlotOf(std::uint64_t edge) const {
        return static_cast<std::size_t>((edge * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }
    // One bit per edge, most of them in a table small enough to stay in the
    // cache: a text's pairs of characters that begin no key are told at once.
    static constexpr unsigned kFilterBits = 20;
    static std::size_t FilterBit(std::uint64_t edge) {
        return static_cast<std::size_t>((edge * 0xC2B2AE3D27D4EB4FULL) >> (64 - kFilterBits));
    }
    bool MayHave(std::uint64_t edge) const {
        const std::size_t bit = FilterBit(edge);
        return ((m_filter[bit >> 6] >> (bit & 63)) & 1U) != 0;
    }
    Node HashedChild(Node node, std::uint32_t symbol) const;
    Node FindOrAddChild(Node node, std::uint32_t symbol);
    void Rehash(std::size_t slots);

    LargeVector<NodeInfo> m_nodes;
    LargeVector<unsigned char> m_values;
    LargeVector<Node> m_direct;
    // Open addressing, linear probing, at most half full.
    LargeVector<std::uint64_t> m_slots;
    LargeVector<std::uint64_t> m_filter;
    unsigned m_shift = 64 - 4;
    std::size_t m_used = 0;
    std::size_t m_longestKey = 0;
    std::size_t m_longestValue = 0;
    double m_widest = 0;
    // The last key added and its nodes.
    std::vector<std::uint32_t> m_lastKey;
    std::vector<Node> m_lastPath;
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

// Reads the file at path, tells start how many lines and bytes it has
// (start(lines, bytes)), and hands every
// line to visit, in file order; visit returns false to refuse the table with
// the fault it wrote into *fault. Returns false when the file cannot be read
// or is damaged (see TextFormTable.md); *error then names the file and the
// fault.
template <class Start, class Visit>
bool ReadTextFormTable(const std::string& path, Start start, Visit visit, std::string* error);

// The engine's log line for a table loaded (what: its path) or refused (what:
// the reason).
void LogTextFormTable(bool loaded, const std::string& what);

// The non-template part of the reader: the lines of the file, checked.
class CTextFormFile {
public:
    bool Open(const std::string& path, std::string* error);
    std::size_t Lines() const;
    std::size_t Bytes() const { return m_text.size(); }
    // The next line, or false at the end of the file or at a fault (Fault()
    // then says which).
    bool Next(TextFormLine* line);
    const std::string& Fault() const { return m_fault; }
    std::size_t LineNumber() const { return m_lineNumber; }

private:
    bool Decode(const char* at, const char* end, std::vector<std::uint32_t>* out);

    LargeVector<char> m_text;
    std::size_t m_at = 0;
    std::size_t m_lineNumber = 0;
    std::string m_fault;
    std::string m_previousKey;
    std::vector<std::uint32_t> m_key;
    std::vector<std::uint32_t> m_value;
};

template <class Start, class Visit>
bool ReadTextFormTable(const std::string& path, Start start, Visit visit, std::string* error) {
    CTextFormFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    start(file.Lines(), file.Bytes());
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

// Builds trie from the table at path: every line through visit (as for
// ReadTextFormTable), with room reserved for values of about valueShare of
// the file's bytes. Returns 0, or -2 with the trie emptied and *error saying
// why (a damaged table, or no memory); the log tells either.
template <class Visit>
std::int32_t LoadTextFormTrie(const std::string& path, double valueShare, CPhraseTrie& trie,
                              Visit visit, std::string* error) {
    trie = CPhraseTrie();
    try {
        auto reserve = [&trie, valueShare](std::size_t lines, std::size_t bytes) {
            trie.Reserve(lines, static_cast<std::size_t>(static_cast<double>(bytes) * valueShare));
        };
        if (!ReadTextFormTable(path, reserve, visit, error)) {
            trie = CPhraseTrie();
            LogTextFormTable(false, *error);
            return -2;
        }
    } catch (const std::bad_alloc&) {
        trie = CPhraseTrie();
        *error = path + ": out of memory";
        LogTextFormTable(false, *error);
        return -2;
    }
    LogTextFormTable(true, path);
    return 0;
}

} // namespace morvane
