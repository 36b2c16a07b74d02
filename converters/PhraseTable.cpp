#include "converters/PhraseTable.h"

#include "support/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Units per batch of Translate: the unit list stays small and in cache
// whatever the size of the text.
constexpr std::size_t kBatchUnits = 4096;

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

PhraseOutput::~PhraseOutput() {
    std::free(data);
}

// Where the joined units go: a fixed buffer that stops before the first unit
// that does not fit, or a PhraseOutput that grows.
class CPhraseTable::Sink {
public:
    Sink(unsigned char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}
    explicit Sink(PhraseOutput* output) : m_output(output) {}

    bool anyReading = false;

    void Put(const unsigned char* bytes, std::size_t length) {
        if (m_output != nullptr) {
            if (m_output->length + length >= m_output->capacity && !Reserve(length)) {
                return;
            }
            std::memcpy(m_output->data + m_output->length, bytes, length);
            m_output->length += length;
            return;
        }
        if (m_stopped || m_written + length >= m_size) {
            m_stopped = true;
            return;
        }
        std::memcpy(m_buffer + m_written, bytes, length);
        m_written += length;
    }

    // Adds the final LF and the NUL; a text without any reading gives nothing.
    std::size_t Finish() {
        static const unsigned char kLineEnd = '\n';
        if (m_output != nullptr) {
            if (!anyReading) {
                m_output->length = 0;
            } else {
                Put(&kLineEnd, 1);
            }
            if (Reserve(0)) {
                m_output->data[m_output->length] = '\0';
            }
            return m_output->length;
        }
        if (!anyReading) {
            m_written = 0;
        } else if (!m_stopped && m_written + 1 < m_size) {
            m_buffer[m_written++] = kLineEnd;
        }
        m_buffer[m_written] = '\0';
        return m_written;
    }

private:
    // Room for length more bytes and a NUL.
    bool Reserve(std::size_t length) {
        PhraseOutput& out = *m_output;
        if (out.failed) {
            return false;
        }
        if (out.length + length > out.limit) {
            out.failed = true;
            return false;
        }
        const std::size_t needed = out.length + length + 1;
        if (needed <= out.capacity) {
            return true;
        }
        std::size_t capacity = std::max<std::size_t>({out.capacity, out.expected, 64});
        while (capacity < needed) {
            capacity *= 2;
        }
        capacity = std::min(capacity, out.limit + 1);
        auto* grown = static_cast<unsigned char*>(std::realloc(out.data, capacity));
        if (grown == nullptr) {
            out.failed = true;
            return false;
        }
        out.data = grown;
        out.capacity = capacity;
        return true;
    }

    unsigned char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::size_t m_written = 0;
    bool m_stopped = false;
    PhraseOutput* m_output = nullptr;
};

CPhraseTable::CPhraseTable(const char* path) : m_path(path != nullptr ? path : "") {
    LoadEntries();
}

CPhraseTable::~CPhraseTable() {
    for (std::int32_t i = 0; i < m_count; ++i) {
        delete m_entries[i];
    }
}

void CPhraseTable::LoadEntries() {
    m_count = 0;
    std::FILE* file = std::fopen(m_path.c_str(), "rb");
    if (file == nullptr) {
        WriteLog("Error: can't find the config file : %s .", m_path.c_str());
        std::exit(-1);
    }
    std::string line;
    bool tooLong = false;
    char chunk[16384];
    bool full = false;
    auto takeLine = [&] {
        if (!tooLong && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!tooLong && !line.empty() && line.size() <= kLineLimit) {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos) {
                auto* entry = new (std::nothrow)
                    CPhraseEntry(line.data(), tab, line.data() + tab + 1, line.size() - tab - 1);
                if (entry != nullptr && entry->Valid()) {
                    m_entries[m_count++] = entry;
                } else {
                    delete entry;
                }
            }
        }
        line.clear();
        tooLong = false;
        full = m_count == kCapacity;
    };
    std::size_t got = 0;
    while (!full && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (std::size_t i = 0; i < got && !full; ++i) {
            if (chunk[i] == '\n') {
                takeLine();
            } else if (!tooLong) {
                // One byte of slack for a CR before the LF.
                if (line.size() > kLineLimit) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.push_back(chunk[i]);
                }
            }
        }
    }
    if (!full && (!line.empty() || tooLong)) {
        takeLine();
    }
    std::fclose(file);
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

void CPhraseTable::ReadWord(const CPhraseEntry& winner, std::int32_t winnerIndex) {
    std::int32_t lines = 1;
    while (winnerIndex + lines < m_count) {
        const CPhraseEntry& next = *m_entries[winnerIndex + lines];
        if (next.keyLength != winner.keyLength ||
            std::memcmp(next.key, winner.key, winner.keyLength) != 0) {
            break;
        }
        ++lines;
    }
    const auto* key = reinterpret_cast<const unsigned char*>(winner.key);
    for (std::uint32_t v = 0; v < winner.keyLength / 2; ++v) {
        const Piece self{key + 2 * v, 2};
        const auto first = static_cast<std::uint32_t>(m_readings.size());
        for (std::int32_t line = 0; line < lines; ++line) {
            const auto field = Field(*m_entries[winnerIndex + line], v);
            const Piece reading{field.first, field.second};
            auto same = [&reading](const Piece& piece) {
                return piece.length == reading.length &&
                       std::memcmp(piece.data, reading.data, reading.length) == 0;
            };
            if (same(self) || std::any_of(m_readings.begin() + first, m_readings.end(), same)) {
                continue;
            }
            m_readings.push_back(reading);
        }
        m_units.push_back(
            {self, first, static_cast<std::uint32_t>(m_readings.size()) - first, false});
    }
}

std::int32_t CPhraseTable::ReadSegment(const unsigned char* at, const unsigned char* end) {
    if (at[0] < 0x80) {
        // A zero byte is an empty string and so adds nothing.
        m_units.push_back({{at, at[0] != 0 ? 1U : 0U}, 0, 0, true});
        return 1;
    }
    if (end - at == 1) {
        // A lead byte cut off by the end of the input stands alone.
        const char alone[2] = {static_cast<char>(at[0]), '\0'};
        std::int32_t first = FindPrefix(alone);
        std::int32_t count = 0;
        while (first >= 0 && first + count < m_count &&
               std::strcmp(m_entries[first + count]->key, alone) == 0) {
            ++count;
        }
        m_units.push_back({{at, 1},
                           static_cast<std::uint32_t>(std::max(first, 0)),
                           static_cast<std::uint32_t>(count),
                           true});
        return 1;
    }
    if (end - at > 2 && at[2] >= 0x80) {
        const std::int32_t word = WordCandidate(at, end);
        if (word >= 0) {
            ReadWord(*m_entries[word], word);
            return static_cast<std::int32_t>(m_entries[word]->keyLength);
        }
    }
    const CharRange& range = m_chars[CharIndex(at)];
    m_units.push_back({{at, 2},
                       static_cast<std::uint32_t>(range.begin),
                       static_cast<std::uint32_t>(range.exactEnd - range.begin),
                       true});
    return 2;
}

void CPhraseTable::Emit(Sink& sink) const {
    for (const Unit& unit : m_units) {
        if (unit.readingCount == 0) {
            sink.Put(unit.self.data, unit.self.length);
            continue;
        }
        sink.anyReading = true;
        if (unit.fromEntries) {
            const CPhraseEntry& entry = *m_entries[unit.readingFirst];
            sink.Put(reinterpret_cast<const unsigned char*>(entry.value), entry.valueLength);
        } else {
            const Piece& piece = m_readings[unit.readingFirst];
            sink.Put(piece.data, piece.length);
        }
    }
}

bool CPhraseTable::Run(const unsigned char* input, std::int32_t length, Sink& sink) {
    m_units.clear();
    m_readings.clear();
    if (input == nullptr || length <= 0) {
        return true;
    }
    try {
        m_units.reserve(kBatchUnits + 128);
        const unsigned char* at = input;
        const unsigned char* const end = input + length;
        while (at < end) {
            m_units.clear();
            m_readings.clear();
            while (at < end && m_units.size() < kBatchUnits) {
                at += ReadSegment(at, end);
            }
            Emit(sink);
        }
    } catch (const std::bad_alloc&) {
        m_units.clear();
        m_readings.clear();
        return false;
    }
    return true;
}

std::int32_t CPhraseTable::Translate(const unsigned char* input, std::int32_t length,
                                     unsigned char* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    Sink sink(buffer, static_cast<std::size_t>(size));
    if (!Run(input, length, sink)) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<std::int32_t>(sink.Finish());
}

bool CPhraseTable::Translate(const unsigned char* input, std::int32_t length,
                             PhraseOutput* output) {
    output->length = 0;
    output->failed = false;
    Sink sink(output);
    if (!Run(input, length, sink)) {
        output->failed = true;
    }
    sink.Finish();
    return !output->failed;
}

std::int32_t CPhraseTable::JoinFirstChoices(unsigned char* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    Sink sink(buffer, static_cast<std::size_t>(size));
    Emit(sink);
    return static_cast<std::int32_t>(sink.Finish());
}
