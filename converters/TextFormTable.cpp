#include "converters/TextFormTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

CPhraseTrie::CPhraseTrie()
    : m_nodes(1), m_direct(kDirect, 0), m_slots(std::size_t{1} << 4, Slot{kEmptySlot, 0}) {}

CPhraseTrie::Node CPhraseTrie::HashedChild(Node node, std::uint32_t symbol) const {
    const std::uint64_t edge = Edge(node, symbol);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = SlotOf(edge);; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.edge == edge) {
            return slot.child;
        }
        if (slot.edge == kEmptySlot) {
            return 0;
        }
    }
}

void CPhraseTrie::Grow() {
    std::vector<Slot> old(m_slots.size() * 2, Slot{kEmptySlot, 0});
    old.swap(m_slots);
    --m_shift;
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.edge == kEmptySlot) {
            continue;
        }
        std::size_t at = SlotOf(slot.edge);
        while (m_slots[at].edge != kEmptySlot) {
            at = (at + 1) & mask;
        }
        m_slots[at] = slot;
    }
}

CPhraseTrie::Node CPhraseTrie::FindOrAddChild(Node node, std::uint32_t symbol) {
    Node child = Child(node, symbol);
    if (child != 0) {
        return child;
    }
    child = static_cast<Node>(m_nodes.size());
    m_nodes.emplace_back();
    m_nodes[node].hasChildren = 1;
    if (node == 0 && symbol < kDirect) {
        m_direct[symbol] = child;
        return child;
    }
    if (2 * (m_used + 1) > m_slots.size()) {
        Grow();
    }
    const std::uint64_t edge = Edge(node, symbol);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = SlotOf(edge);
    while (m_slots[at].edge != kEmptySlot) {
        at = (at + 1) & mask;
    }
    m_slots[at] = Slot{edge, child};
    ++m_used;
    return child;
}

bool CPhraseTrie::Add(const std::uint32_t* key, std::size_t length, const unsigned char* value,
                      std::size_t valueLength) {
    if (length == 0 || valueLength > kLongestValue) {
        return false;
    }
    Node node = 0;
    for (std::size_t i = 0; i < length; ++i) {
        node = FindOrAddChild(node, key[i]);
    }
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
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open the table (" + std::strerror(errno) + ")";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        *error = path + ": cannot read the table";
        return false;
    }
    m_text = std::move(text).str();
    return true;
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
        if (static_cast<std::size_t>(end - at) < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(at[i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            scalar = (scalar << 6) | (next & 0x3FU);
        }
        if (scalar < least || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF) ||
            scalar < 0x20 || scalar == 0x7F) {
            return false;
        }
        out->push_back(scalar);
        at += length;
    }
    return !out->empty();
}

bool CTextFormFile::Next(TextFormLine* line) {
    if (m_at == m_text.size() || !m_fault.empty()) {
        return false;
    }
    ++m_lineNumber;
    const std::string where = " on line " + std::to_string(m_lineNumber);
    const std::size_t newline = m_text.find('\n', m_at);
    if (newline == std::string::npos) {
        m_fault = "cut short" + where;
        return false;
    }
    std::string_view text(m_text.data() + m_at, newline - m_at);
    m_at = newline + 1;
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    const std::size_t tab = text.find('\t');
    const std::size_t second = tab == std::string_view::npos ? tab : text.find('\t', tab + 1);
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
    line->key = m_key.data();
    line->keyLength = m_key.size();
    line->value = m_value.data();
    line->valueLength = m_value.size();
    line->big5Hex = nullptr;
    line->big5HexLength = 0;
    if (second != std::string_view::npos) {
        const std::string_view hex = text.substr(second + 1);
        const bool digits = std::all_of(hex.begin(), hex.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        });
        if (hex.empty() || hex.size() % 4 != 0 || !digits) {
            m_fault = "a BIG5 field that is not pairs of bytes in hexadecimal" + where;
            return false;
        }
        line->big5Hex = hex.data();
        line->big5HexLength = hex.size();
    }
    return true;
}
