#include "converters/PhraseTable.h"

#include "converters/TableFiles.h"
#include "support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// GB2312's white square, for a lead byte without its trail.
constexpr unsigned char kWhiteSquare[2] = {0xA1, 0xF5};

char* CopyString(const char* bytes, std::size_t length) {
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, bytes, length);
        copy[length] = '\0';
    }
    return copy;
}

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

CPhraseEntry::CPhraseEntry(const char* keyBytes, std::size_t keyBytesLength, const char* valueBytes,
                           std::size_t valueBytesLength) {
    // Both are NUL-terminated strings: a zero byte ends them.
    keyLength = static_cast<std::uint32_t>(strnlen(keyBytes, keyBytesLength));
    valueLength = static_cast<std::uint32_t>(strnlen(valueBytes, valueBytesLength));
    key = CopyString(keyBytes, keyLength);
    value = CopyString(valueBytes, valueLength);
    for (std::uint32_t i = 0; i < 4; ++i) {
        head = (head << 8) | (i < keyLength ? static_cast<unsigned char>(keyBytes[i]) : 0U);
    }
    wordShaped = keyLength >= 4 && keyLength % 2 == 0;
    for (std::uint32_t i = 0; wordShaped && i < keyLength; i += 2) {
        wordShaped = static_cast<unsigned char>(keyBytes[i]) >= 0x80;
    }
}

CPhraseEntry::~CPhraseEntry() {
    std::free(key);
    std::free(value);
}

CPhraseTable::CPhraseTable(const char* path) : m_path(path != nullptr ? path : "") {
    LoadEntries();
}

CPhraseTable::~CPhraseTable() {
    for (std::int32_t i = 0; i < m_count; ++i) {
        delete m_entries[i];
    }
}

void CPhraseTable::Refuse(const std::string& fault) {
    for (std::int32_t i = 0; i < m_count; ++i) {
        delete m_entries[i];
    }
    m_count = 0;
    BuildIndex();
    m_loadError = m_path + ": " + fault;
    WriteLog("Damaged phrase table %s: %s", m_path.c_str(), fault.c_str());
}

void CPhraseTable::LoadEntries() {
    m_count = 0;
    std::FILE* file = std::fopen(m_path.c_str(), "rb");
    if (file == nullptr) {
        const int cause = errno;
        WriteLog("Error: can't find the config file : %s .", m_path.c_str());
        BuildIndex();
        m_loadError = m_path + ": cannot open the table (" + std::strerror(cause) + ")";
        return;
    }
    std::string line;
    std::string fault;
    std::size_t lineNumber = 0;
    auto takeLine = [&] {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            return;
        }
        const std::size_t tab = line.find('\t');
        if (line.size() > kLineLimit || tab == std::string::npos) {
            fault = "text that is not an entry on line " + std::to_string(lineNumber);
            return;
        }
        if (m_count == kCapacity) {
            fault = "more than " + std::to_string(kCapacity) + " entries";
            return;
        }
        auto* entry = new (std::nothrow)
            CPhraseEntry(line.data(), tab, line.data() + tab + 1, line.size() - tab - 1);
        if (entry == nullptr || !entry->Valid()) {
            delete entry;
            fault = "out of memory";
            return;
        }
        m_entries[m_count++] = entry;
    };
    char chunk[16384];
    std::size_t got = 0;
    bool readFailed = false;
    while (fault.empty() && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (std::size_t i = 0; i < got && fault.empty(); ++i) {
            if (chunk[i] == '\n') {
                takeLine();
                line.clear();
            } else if (line.size() <= kLineLimit + 1) {
                line.push_back(chunk[i]);
            }
        }
    }
    readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (fault.empty() && readFailed) {
        fault = "cannot read the table";
    }
    // Every line of a table ends with LF: a last line without one is what is
    // left of a file cut short.
    if (fault.empty() && !line.empty()) {
        fault = "cut short in line " + std::to_string(lineNumber + 1);
    }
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

void CPhraseTable::SortEntries() {
    std::stable_sort(m_entries, m_entries + m_count, KeyLess);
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

std::int32_t CPhraseTable::Step(ConvertStep& step, ConvertState& state) const {
    constexpr std::int32_t kHadInput = 1;
    constexpr std::int32_t kEnded = 2;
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
        state.mode |= kHadInput;
    }
    if (step.final && at == end && (state.mode & (kHadInput | kEnded)) == kHadInput &&
        out < outEnd) {
        *out++ = '\n';
        state.mode |= kEnded;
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
