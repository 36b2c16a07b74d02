#include "converters/PhraseTable.h"

#include "converters/TableFiles.h"
#include "support/Log.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace morvane {

namespace {

// GB2312's white square, for a lead byte without its trail.
constexpr unsigned char kWhiteSquare[2] = {0xA1, 0xF5};

// Keys compare as NUL-terminated strings of unsigned bytes, so a key sorts
// directly before the keys that begin with it.
bool KeyLess(const CPhraseEntry* a, const CPhraseEntry* b) {
    const int order = std::memcmp(a->key, b->key, std::min(a->keyLength, b->keyLength));
    return order != 0 ? order < 0 : a->keyLength < b->keyLength;
}

// Field v of a word's value: the bytes after the v-th space up to the next
// space; empty when the value has fewer spaces.
std::pair<const unsigned char*, std::uint32_t> Field(const CPhraseEntry& entry, std::uint32_t v) {
    const auto* at = reinterpret_cast<const unsigned char*>(entry.value);
    const unsigned char* const end = at + entry.valueLength;
    for (std::uint32_t spaces = 0; spaces < v; ++spaces) {
        at = static_cast<const unsigned char*>(
            std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
        if (at == nullptr) {
            return {end, 0};
        }
        ++at;
    }
    const auto* stop =
        static_cast<const unsigned char*>(std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
    return {at, static_cast<std::uint32_t>((stop != nullptr ? stop : end) - at)};
}

} // namespace

CPhraseTable::CPhraseTable(const char* path) : m_path(path != nullptr ? path : "") {
    LoadEntries();
}

CPhraseTable::~CPhraseTable() {
    UnmapPopulated(m_storage, m_storageSize);
}

void CPhraseTable::Refuse(const std::string& fault) {
    m_count = 0;
    UnmapPopulated(m_storage, m_storageSize);
    m_storage = nullptr;
    m_storageSize = 0;
    m_text.reset();
    BuildIndex();
    m_loadError = m_path + ": " + fault;
    WriteLog("Damaged phrase table %s: %s", m_path.c_str(), fault.c_str());
}

void CPhraseTable::LoadEntries() {
    m_count = 0;
    // The whole file at once: the entries point into it, so loading costs no
    // allocation per line.
    m_text = std::make_unique<CFileText>(m_path);
    if (!m_text->Opened()) {
        WriteLog("Error: can't find the config file : %s .", m_path.c_str());
        BuildIndex();
        m_loadError =
            m_path + ": cannot open the table (" + std::strerror(m_text->OpenError()) + ")";
        m_text.reset();
        return;
    }
    std::string fault = m_text->Readable() ? ReadEntries(m_text->MutableData(), m_text->Size())
                                           : "cannot read the table";
    if (fault.empty() && m_count == 0) {
        fault = "the table is empty";
    }
    if (!fault.empty()) {
        Refuse(fault);
        return;
    }
    SortEntries();
    BuildIndex();
    WriteLog("  ** %d conversion table items loaded from file : %s.", m_count, m_path.c_str());
}

// Cuts text (size bytes, room for one more) into entries in place: each tab
// and line end becomes the NUL that ends a key or a value. Returns the fault
// that refuses the table, empty when there is none.
std::string CPhraseTable::ReadEntries(char* text, std::size_t size) {
    std::size_t lines = 0;
    for (std::size_t i = 0; i < size; ++i) {
        lines += text[i] == '\n';
    }
    // Every line of a table ends with LF: a last line without one is what is
    // left of a file cut short.
    if (size > 0 && text[size - 1] != '\n') {
        return "cut short in line " + std::to_string(lines + 1);
    }
    m_storageSize = (std::min<std::size_t>(lines, kCapacity) + 1) * sizeof(CPhraseEntry);
    m_storage = static_cast<CPhraseEntry*>(MapPopulated(m_storageSize));
    if (m_storage == nullptr) {
        m_storageSize = 0;
        return "out of memory";
    }
    std::size_t lineNumber = 0;
    for (char* line = text; line < text + size;) {
        char* const lineEnd = static_cast<char*>(
            std::memchr(line, '\n', static_cast<std::size_t>(text + size - line)));
        ++lineNumber;
        std::size_t length = static_cast<std::size_t>(lineEnd - line);
        if (length > 0 && line[length - 1] == '\r') {
            --length;
        }
        char* const next = lineEnd + 1;
        if (length == 0) {
            line = next;
            continue;
        }
        char* const tab = static_cast<char*>(std::memchr(line, '\t', length));
        if (length > kLineLimit || tab == nullptr) {
            return "text that is not an entry on line " + std::to_string(lineNumber);
        }
        if (m_count == kCapacity) {
            return "more than " + std::to_string(kCapacity) + " entries";
        }
        const std::size_t keyBytes = static_cast<std::size_t>(tab - line);
        *tab = '\0';
        line[length] = '\0';
        CPhraseEntry& entry = *new (&m_storage[static_cast<std::size_t>(m_count)]) CPhraseEntry{};
        // A zero byte within a key or value ends it, as in a C string.
        entry.key = line;
        entry.keyLength = static_cast<std::uint32_t>(strnlen(line, keyBytes));
        entry.value = tab + 1;
        entry.valueLength = static_cast<std::uint32_t>(strnlen(tab + 1, length - keyBytes - 1));
        const auto* key = reinterpret_cast<const unsigned char*>(entry.key);
        for (std::uint32_t i = 0; i < 4; ++i) {
            entry.head = (entry.head << 8) | (i < entry.keyLength ? key[i] : 0U);
        }
        entry.wordShaped = entry.keyLength >= 4 && entry.keyLength % 2 == 0;
        for (std::uint32_t i = 0; entry.wordShaped && i < entry.keyLength; i += 2) {
            entry.wordShaped = key[i] >= 0x80;
        }
        m_entries[m_count++] = &entry;
        line = next;
    }
    return {};
}

void CPhraseTable::SortEntries() {
    // The shipped tables come sorted; a file edited by hand need not.
    if (!std::is_sorted(m_entries, m_entries + m_count, KeyLess)) {
        std::stable_sort(m_entries, m_entries + m_count, KeyLess);
    }
}

void CPhraseTable::BuildIndex() {
    for (CharRange& range : m_chars) {
        range = {0, 0, 0};
    }
    for (std::int32_t i = 0; i < m_count; ++i) {
        const CPhraseEntry& entry = *m_entries[i];
        m_heads[i] = entry.head;
        const auto* key = reinterpret_cast<const unsigned char*>(entry.key);
        if (entry.keyLength < 2 || key[0] < 0x80) {
            continue;
        }
        CharRange& range = m_chars[CharIndex(key)];
        if (range.end == range.begin) {
            range = {i, i, i};
        }
        range.end = i + 1;
        if (entry.keyLength == 2) {
            range.exactEnd = i + 1;
        }
    }
    // What a step must be able to see and write at once: the longest key
    // decides how much of a text's tail waits for more input, and the longest
    // output of one segment the room a step needs.
    m_longestKey = 2;
    m_longestSegmentOutput = 2;
    for (std::int32_t i = 0; i < m_count;) {
        const CPhraseEntry& first = *m_entries[i];
        std::int32_t lines = 1;
        while (i + lines < m_count && m_entries[i + lines]->keyLength == first.keyLength &&
               std::memcmp(m_entries[i + lines]->key, first.key, first.keyLength) == 0) {
            ++lines;
        }
        m_longestKey = std::max<std::size_t>(m_longestKey, first.keyLength);
        std::size_t output = 0;
        if (first.wordShaped) {
            for (std::uint32_t v = 0; v < first.keyLength / 2; ++v) {
                std::size_t widest = 2;
                for (std::int32_t line = 0; line < lines; ++line) {
                    widest = std::max<std::size_t>(widest, Field(*m_entries[i + line], v).second);
                }
                output += widest;
            }
        } else {
            for (std::int32_t line = 0; line < lines; ++line) {
                output = std::max<std::size_t>(output, m_entries[i + line]->valueLength);
            }
        }
        m_longestSegmentOutput = std::max(m_longestSegmentOutput, output);
        i += lines;
    }
}

// The reading a character of a matched word takes: its field of the first
// line of the word that gives one other than the character itself, or the
// character when none does.
const unsigned char* CPhraseTable::FirstWordField(std::int32_t winnerIndex, std::uint32_t v,
                                                  std::uint32_t* length) const {
    const CPhraseEntry& winner = *m_entries[winnerIndex];
    const auto* self = reinterpret_cast<const unsigned char*>(winner.key) + 2 * v;
    for (std::int32_t line = winnerIndex; line < m_count; ++line) {
        const CPhraseEntry& entry = *m_entries[line];
        if (entry.keyLength != winner.keyLength ||
            std::memcmp(entry.key, winner.key, winner.keyLength) != 0) {
            break;
        }
        const auto field = Field(entry, v);
        if (field.second != 2 || std::memcmp(field.first, self, 2) != 0) {
            *length = field.second;
            return field.first;
        }
    }
    *length = 2;
    return self;
}

std::size_t CPhraseTable::Segment(const unsigned char* at, const unsigned char* end,
                                  PhraseUnit* units, std::size_t* count, bool* malformed) const {
    auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
    *malformed = false;
    if (at[0] < 0x80) {
        units[0] = {at, 1, nullptr, 0};
        *count = 1;
        return 1;
    }
    if (end - at == 1 || IsInvalidGbkPair(at[0], at[1])) {
        // As SegmentOutput: a lead byte without a trail is the white square.
        units[0] = {kWhiteSquare, 2, nullptr, 0};
        *malformed = true;
        *count = 1;
        return 1;
    }
    if (end - at > 2 && at[2] >= 0x80) {
        const std::int32_t word = WordCandidate(at, end);
        if (word >= 0) {
            const CPhraseEntry& winner = *m_entries[word];
            const std::uint32_t characters = winner.keyLength / 2;
            for (std::uint32_t v = 0; v < characters; ++v) {
                std::uint32_t length = 0;
                const unsigned char* field = FirstWordField(word, v, &length);
                const bool self = field == bytes(winner.key) + 2 * v;
                units[v] = {at + 2 * v, 2, self ? nullptr : field, self ? 0 : length};
            }
            *count = characters;
            return winner.keyLength;
        }
    }
    const CharRange& range = m_chars[CharIndex(at)];
    units[0] = {at, 2, nullptr, 0};
    if (range.exactEnd > range.begin) {
        const CPhraseEntry& entry = *m_entries[range.begin];
        units[0].reading = bytes(entry.value);
        units[0].readingLength = entry.valueLength;
    }
    *count = 1;
    return 2;
}

// The segment at [at, end): writes its output to out when it fits room and
// returns its length, the bytes it takes in *consumed. Nothing is written
// when the output does not fit; the length still tells how much it needs.
// Segment's cut and readings, written straight out: the default output is
// the one most texts take, and filling units first costs it a third of its
// speed.
std::size_t CPhraseTable::SegmentOutput(const unsigned char* at, const unsigned char* end,
                                        std::size_t* consumed, bool* malformed, unsigned char* out,
                                        std::size_t room) const {
    auto put = [&](const unsigned char* bytes, std::size_t length) {
        if (length <= room) {
            std::memcpy(out, bytes, length);
        }
        return length;
    };
    *malformed = false;
    if (at[0] < 0x80) {
        const std::size_t length = put(at, 1);
        *consumed = 1;
        return length;
    }
    if (end - at == 1 || IsInvalidGbkPair(at[0], at[1])) {
        // A lead byte without a trail (cut off by the end of the text, or
        // followed by a byte no trail can be) becomes the GB white square on
        // its own, and the byte after it is read afresh: a line feed or a
        // letter stays itself. GB has no replacement character; the white
        // square is in GB2312, so every GB reader shows it, and it is the
        // substitute the UNICODE to GBK conversion writes too. Well-formed
        // pairs, characters or not, are copied as they stand.
        *malformed = true;
        *consumed = 1;
        return put(kWhiteSquare, 2);
    }
    if (end - at > 2 && at[2] >= 0x80) {
        const std::int32_t word = WordCandidate(at, end);
        if (word >= 0) {
            const CPhraseEntry& winner = *m_entries[word];
            std::size_t total = 0;
            for (std::uint32_t v = 0; v < winner.keyLength / 2; ++v) {
                std::uint32_t length = 0;
                const unsigned char* field = FirstWordField(word, v, &length);
                if (total + length <= room) {
                    std::memcpy(out + total, field, length);
                }
                total += length;
            }
            *consumed = winner.keyLength;
            return total;
        }
    }
    const CharRange& range = m_chars[CharIndex(at)];
    std::size_t length;
    if (range.exactEnd > range.begin) {
        const CPhraseEntry& entry = *m_entries[range.begin];
        length = put(reinterpret_cast<const unsigned char*>(entry.value), entry.valueLength);
    } else {
        length = put(at, 2);
    }
    *consumed = 2;
    return length;
}

std::int32_t CPhraseTable::Step(ConvertStep& step, ConvertState&) const {
    const unsigned char* at = step.input;
    const unsigned char* const end = at + step.inputLength;
    unsigned char* out = step.output;
    unsigned char* const outEnd = out + step.outputCapacity;
    while (at < end) {
        // A segment is decided by at most the longest key's bytes: with fewer
        // in hand, more input could still make a longer word.
        if (!step.final && at[0] >= 0x80 && static_cast<std::size_t>(end - at) < m_longestKey) {
            break;
        }
        std::size_t consumed = 0;
        bool malformed = false;
        const std::size_t room = static_cast<std::size_t>(outEnd - out);
        const std::size_t length = SegmentOutput(at, end, &consumed, &malformed, out, room);
        if (length > room) {
            break;
        }
        if (malformed) {
            step.faults.Malformed(step.OffsetOf(at));
        }
        out += length;
        at += consumed;
    }
    step.consumed = static_cast<std::size_t>(at - step.input);
    step.produced = static_cast<std::size_t>(out - step.output);
    return 0;
}

std::int32_t CPhraseTable::FindPrefix(const char* s) const {
    if (m_count == 0 || s == nullptr) {
        return -1;
    }
    std::int32_t lo = 0;
    std::int32_t hi = m_count - 1;
    while (lo <= hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const int order = std::strcmp(s, m_entries[mid]->key);
        if (order == 0) {
            std::int32_t first = mid;
            while (first > 0 && std::strcmp(m_entries[first - 1]->key, s) == 0) {
                --first;
            }
            return first;
        }
        if (order < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    const std::size_t length = std::strlen(s);
    if (lo < m_count && std::strncmp(m_entries[lo]->key, s, length) == 0) {
        return lo;
    }
    return -1;
}

std::int32_t CPhraseTable::FindKey(const unsigned char* key, std::size_t length) const {
    if (length == 0 || length > kLineLimit || std::memchr(key, 0, length) != nullptr) {
        return -1;
    }
    char text[kLineLimit + 1];
    std::memcpy(text, key, length);
    text[length] = '\0';
    const std::int32_t first = FindPrefix(text);
    return first >= 0 && m_entries[first]->keyLength == length ? first : -1;
}

// The entry of the longest word of the table that the input at [at, end)
// begins with (the first line of that word), or -1. Only the entries that
// begin with the first character are searched.
std::int32_t CPhraseTable::WordCandidate(const unsigned char* at, const unsigned char* end) const {
    if (end - at < 4 || at[1] == 0 || at[3] == 0) {
        return -1; // keys hold no zero byte and must lie inside the input
    }
    const CharRange& range = m_chars[CharIndex(at)];
    std::int32_t lo = range.exactEnd;
    std::int32_t hi = range.end;
    if (lo == hi) {
        return -1;
    }
    const std::uint32_t head = (static_cast<std::uint32_t>(at[0]) << 24) |
                               (static_cast<std::uint32_t>(at[1]) << 16) |
                               (static_cast<std::uint32_t>(at[2]) << 8) | at[3];
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (m_heads[mid] < head) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const auto available = static_cast<std::size_t>(end - at);
    std::int32_t best = -1;
    std::uint32_t bestLength = 0;
    for (std::int32_t i = lo; i < range.end && m_heads[i] == head; ++i) {
        const CPhraseEntry& entry = *m_entries[i];
        if (entry.wordShaped && entry.keyLength > bestLength && entry.keyLength <= available &&
            std::memcmp(entry.key + 4, at + 4, entry.keyLength - 4) == 0) {
            best = i;
            bestLength = entry.keyLength;
        }
    }
    return best;
}

std::int32_t CPhraseTable::Translate(const unsigned char* input, std::int32_t length,
                                     unsigned char* buffer, std::int32_t size) const {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    ConvertStep step;
    step.input = input;
    step.inputLength = input != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
    step.output = buffer;
    step.outputCapacity = static_cast<std::size_t>(size) - 1; // and the NUL
    step.final = true;
    ConvertState state;
    Step(step, state);
    buffer[step.produced] = '\0';
    return static_cast<std::int32_t>(step.produced);
}

} // namespace morvane
