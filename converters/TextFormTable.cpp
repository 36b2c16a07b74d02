/*
 * Reads a text form table line by line and stores its keys in a trie whose edges live in a hash
 * table. The loader opens a CTextFormFile, reserves room by its line and byte counts, then passes
 * each checked line to a visitor that calls CPhraseTrie::Add. Add relies on the sorted order of
 * the keys for speed, while Next enforces that order to find duplicates. The large arrays of both
 * classes take their memory from AllocateLarge, whose std::bad_alloc the loader turns into an
 * error.
 */
#include "converters/TextFormTable.h"

#include "support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <sys/mman.h>

namespace morvane {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller blocks come from malloc, as rounding them up to a huge page would waste most of it.
constexpr std::size_t kLargeBlock = std::size_t{256} << 10;

} // namespace

void* AllocateLarge(std::size_t bytes) {
    void* block = nullptr;
    if (bytes >= kLargeBlock) {
        // Rounded up to whole huge pages, because aligned_alloc may require a size that is a
        // multiple of the alignment: 300 KiB becomes 2 MiB.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        block = std::aligned_alloc(kHugePage, rounded);
#if defined(MADV_HUGEPAGE)
        if (block != nullptr) {
            madvise(block, rounded, MADV_HUGEPAGE); // advice only: failing is harmless
        }
#endif
    } else {
        // malloc(0) may return null, which would be mistaken below for a lack of memory.
        block = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// std::free takes blocks of aligned_alloc and malloc alike, so the size is not needed to tell them
// apart.
void FreeLarge(void* block, std::size_t) {
    std::free(block);
}

// Node 0 is the root, which is why 0 can also mean no child. The 16 first slots must agree with
// the initial m_shift of 60, and the filter's 2^20 bits fill 16384 words.
CPhraseTrie::CPhraseTrie()
    : m_nodes(1), m_direct(kDirect, 0), m_slots(std::size_t{1} << 4, kEmptySlot),
      m_filter(std::size_t{1} << (kFilterBits - 6), 0) {}

CPhraseTrie::Node CPhraseTrie::HashedChild(Node node, std::uint32_t symbol) const {
    // A larger symbol would spill into the parent's bits of the edge: symbol 2^21 under node 2
    // would look like symbol 0 under node 3.
    if (symbol >= kSymbolLimit) {
        return 0;
    }
    const std::uint64_t edge = Edge(node, symbol);
    // A clear bit proves the edge absent; a set bit may belong to another edge, so the slots still
    // have to be searched.
    if (!MayHave(edge)) {
        return 0;
    }
    const std::size_t mask = m_slots.size() - 1;
    // The probe ends because at least half of the slots are empty. An empty slot cannot pass for
    // an edge: its upper 43 bits are all ones, while node numbers below 2^21 keep the top bit of
    // an edge clear.
    for (std::size_t at = SlotOf(edge);; at = (at + 1) & mask) {
        const std::uint64_t slot = m_slots[at];
        if ((slot >> kChildBits) == edge) {
            return static_cast<Node>(slot & ((1U << kChildBits) - 1));
        }
        if (slot == kEmptySlot) {
            return 0;
        }
    }
}

// The slot count must be a power of two, for the mask and for m_shift, which becomes 64 less its
// logarithm: 60 for 16 slots, 52 for 4096. The filter stays as it is, since its bits depend on the
// edges alone.
void CPhraseTrie::Rehash(std::size_t slots) {
    LargeVector<std::uint64_t> old(slots, kEmptySlot);
    old.swap(m_slots);
    m_shift = 64;
    for (std::size_t size = m_slots.size(); size > 1; size >>= 1) {
        --m_shift;
    }
    const std::size_t mask = m_slots.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == kEmptySlot) {
            continue;
        }
        // The stored edges are distinct, so the first empty slot will do without comparing.
        std::size_t at = SlotOf(slot >> kChildBits);
        while (m_slots[at] != kEmptySlot) {
            at = (at + 1) & mask;
        }
        m_slots[at] = slot;
    }
}

void CPhraseTrie::Reserve(std::size_t keys, std::size_t valueBytes) {
    // Keys of the tables share most of their beginnings: about two edges
    // below the root per key.
    std::size_t slots = m_slots.size();
    // Two edges per key in a table at most half full make four slots per key: 1000 keys raise 16
    // slots to 4096. A guess too low only costs a later rehash.
    while (slots < 4 * keys) {
        slots *= 2;
    }
    if (slots > m_slots.size()) {
        Rehash(slots);
    }
    m_nodes.reserve(2 * keys);
    m_values.reserve(valueBytes);
}

CPhraseTrie::Node CPhraseTrie::FindOrAddChild(Node node, std::uint32_t symbol) {
    if (node == 0 && symbol < kDirect) {
        // These children take no slot and no filter bit, matching the shortcut in Child.
        if (m_direct[symbol] == 0) {
            m_direct[symbol] = static_cast<Node>(m_nodes.size());
            m_nodes.emplace_back();
            m_nodes[0].hasChildren = 1;
        }
        return m_direct[symbol];
    }
    // Grown before the search, because a rehash would make the position found stale. With 8 of 16
    // slots used, the ninth edge first doubles the table.
    if (2 * (m_used + 1) > m_slots.size()) {
        Rehash(2 * m_slots.size());
    }
    const std::uint64_t edge = Edge(node, symbol);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = SlotOf(edge);
    for (; m_slots[at] != kEmptySlot; at = (at + 1) & mask) {
        if ((m_slots[at] >> kChildBits) == edge) {
            return static_cast<Node>(m_slots[at] & ((1U << kChildBits) - 1));
        }
    }
    const auto child = static_cast<Node>(m_nodes.size());
    m_nodes.emplace_back();
    m_nodes[node].hasChildren = 1;
    m_slots[at] = (edge << kChildBits) | child;
    // Without this bit HashedChild would report the new edge as missing.
    const std::size_t bit = FilterBit(edge);
    m_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    ++m_used;
    return child;
}

bool CPhraseTrie::Add(const std::uint32_t* key, std::size_t length, const unsigned char* value,
                      std::size_t valueLength) {
    // Counts every symbol as a new node, so the limit is tested on the safe side and node numbers
    // fit the 21 bits of a slot.
    if (length == 0 || valueLength > kLongestValue || m_nodes.size() + length >= kNodeLimit) {
        return false;
    }
    // Tables come sorted, so a key mostly begins as the one before it did:
    // the nodes of their common beginning are known.
    std::size_t common = 0;
    while (common < length && common < m_lastKey.size() && m_lastKey[common] == key[common]) {
        ++common;
    }
    m_lastKey.assign(key, key + length);
    // Resizing keeps the nodes of the common beginning. After abcd, the key abx takes the nodes of
    // a and b from here and looks up only x.
    m_lastPath.resize(length);
    Node node = common == 0 ? 0 : m_lastPath[common - 1];
    for (std::size_t i = common; i < length; ++i) {
        if (key[i] >= kSymbolLimit) {
            // The path is filled only up to this symbol, so the next key must not reuse it.
            m_lastKey.clear();
            return false;
        }
        node = FindOrAddChild(node, key[i]);
        m_lastPath[i] = node;
    }
    // Taken after the loop, since adding nodes can move the array.
    NodeInfo& info = m_nodes[node];
    if (info.isKey != 0) {
        return true;
    }
    info.isKey = 1;
    info.offset = static_cast<std::uint32_t>(m_values.size());
    info.length = static_cast<std::uint16_t>(valueLength);
    m_values.insert(m_values.end(), value, value + valueLength);
    m_longestKey = std::max(m_longestKey, length);
    m_longestValue = std::max(m_longestValue, valueLength);
    m_widest = std::max(m_widest, static_cast<double>(valueLength) / static_cast<double>(length));
    return true;
}

bool CTextFormFile::Open(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": cannot open the table (" + std::strerror(errno) + ")";
        return false;
    }
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0) {
            m_text.resize(static_cast<std::size_t>(size));
            std::rewind(file);
            // Cut to the bytes really read, in case the file has shrunk since its size was taken.
            m_text.resize(std::fread(m_text.data(), 1, m_text.size(), file));
        } else {
            std::rewind(file);
        }
    }
    // Reads what the sized read did not cover: a file that cannot be sized, or one that has grown.
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        m_text.insert(m_text.end(), block, block + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = path + ": cannot read the table";
        return false;
    }
    return true;
}

std::size_t CTextFormFile::Lines() const {
    return static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), '\n'));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// control characters (a TAB or line end inside a field means a damaged line).
bool CTextFormFile::Decode(const char* at, const char* end, std::vector<std::uint32_t>* out) {
    out->clear();
    while (at < end) {
        const auto lead = static_cast<unsigned char>(*at);
        std::uint32_t scalar;
        std::size_t length;
        std::uint32_t least;
        if (lead < 0x80) {
            scalar = lead;
            length = 1;
            least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            scalar = lead & 0x1FU;
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            scalar = lead & 0x0FU;
            length = 3;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            scalar = lead & 0x07U;
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so that a character cut off at the end
        // of a field does not read into what follows.
        if (static_cast<std::size_t>(end - at) < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(at[i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each byte adds six bits: E4 B8 AD goes from 4 to 0x138 to 0x4E2D.
            scalar = (scalar << 6) | (next & 0x3FU);
        }
        // The least value catches overlong forms that the lead byte lets through: E0 80 80 gives
        // 0, below 0x800.
        if (scalar < least || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF) ||
            scalar < 0x20 || scalar == 0x7F) {
            return false;
        }
        out->push_back(scalar);
        at += length;
    }
    // An empty field is refused, which also gives Add the one symbol it needs at least.
    return !out->empty();
}

bool CTextFormFile::Next(TextFormLine* line) {
    // A fault is final: later calls return false and leave the first message in place.
    if (m_at == m_text.size() || !m_fault.empty()) {
        return false;
    }
    ++m_lineNumber;
    const std::string where = " on line " + std::to_string(m_lineNumber);
    const auto* found =
        static_cast<const char*>(std::memchr(m_text.data() + m_at, '\n', m_text.size() - m_at));
    // The last line needs its line end too; without one, a cut inside a value could pass for a
    // shorter value.
    if (found == nullptr) {
        m_fault = "cut short" + where;
        return false;
    }
    const auto newline = static_cast<std::size_t>(found - m_text.data());
    std::string_view text(m_text.data() + m_at, newline - m_at);
    m_at = newline + 1;
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    const std::size_t tab = text.find('\t');
    const std::size_t second = tab == std::string_view::npos ? tab : text.find('\t', tab + 1);
    // One or two TABs are accepted, for two or three fields.
    if (tab == std::string_view::npos ||
        (second != std::string_view::npos && text.find('\t', second + 1) != std::string_view::npos)) {
        m_fault = "text that is not an entry" + where;
        return false;
    }
    const std::string_view key = text.substr(0, tab);
    const std::string_view value =
        text.substr(tab + 1, second == std::string_view::npos ? std::string_view::npos
                                                                : second - tab - 1);
    if (!Decode(key.data(), key.data() + key.size(), &m_key) ||
        !Decode(value.data(), value.data() + value.size(), &m_value)) {
        m_fault = "a key or value that is not text" + where;
        return false;
    }
    if (m_key.size() > kTextFormLongestKey) {
        m_fault = "a key longer than " + std::to_string(kTextFormLongestKey) + " characters" + where;
        return false;
    }
    // UTF-8 bytes sort as their characters do: sorted keys also show that
    // no key is given twice.
    if (m_lineNumber > 1 && !(m_previousKey < key)) {
        m_fault = "keys out of order or given twice" + where;
        return false;
    }
    m_previousKey.assign(key);
    // These pointers lead into buffers that the next call overwrites, so the visitor must copy
    // what it keeps.
    line->key = m_key.data();
    line->keyLength = m_key.size();
    line->value = m_value.data();
    line->valueLength = m_value.size();
    // Reset on each line, as the caller passes the same object again and would see the digits of
    // an earlier line.
    line->big5Hex = nullptr;
    line->big5HexLength = 0;
    if (second != std::string_view::npos) {
        const std::string_view hex = text.substr(second + 1);
        const bool digits = std::all_of(hex.begin(), hex.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        });
        // Four digits make one two-byte code: A4A4 passes, A4A does not, and neither does a second
        // TAB with nothing after it.
        if (hex.empty() || hex.size() % 4 != 0 || !digits) {
            m_fault = "a BIG5 field that is not pairs of bytes in hexadecimal" + where;
            return false;
        }
        line->big5Hex = hex.data();
        line->big5HexLength = hex.size();
    }
    return true;
}

void LogTextFormTable(bool loaded, const std::string& what) {
    if (loaded) {
        WriteLog("  ** text form table loaded from file : %s.", what.c_str());
    } else {
        WriteLog("Damaged text form table %s", what.c_str());
    }
}

} // namespace morvane
