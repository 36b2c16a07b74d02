// Phrase tables: GB characters and words mapped to readings (pinyin) or to
// components, and the rewriting of a GB text with them. The file format is
// described in PhraseTable.md beside this header.
#pragma once

#include "converters/TableFiles.h"
#include "converters/Converter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

// One line of a table file. Both strings point into the table's copy of the
// file, each ended by a NUL that replaced the tab or the line's end.
struct CPhraseEntry {
    const char* key = nullptr;
    const char* value = nullptr;
    std::uint32_t keyLength = 0;
    std::uint32_t valueLength = 0;
    // The key's first four bytes, big-endian, zero-padded: orders and matches
    // the beginnings of words without a call to memcmp.
    std::uint32_t head = 0;
    // Even length and a lead byte of 0x80 or above at every character: only
    // such keys can match as words.
    bool wordShaped = false;
};

// One unit of a segment: a character or a single byte of the text, with the
// reading the table gives it. A unit without one (reading null) stands for
// itself; an empty reading (readingLength 0, reading not null) makes the unit
// vanish.
struct PhraseUnit {
    const unsigned char* text;
    std::uint32_t textLength;
    const unsigned char* reading;
    std::uint32_t readingLength;
};

class CPhraseTable {
public:
    // The most units one segment holds: a key of kLineLimit bytes.
    static constexpr std::size_t kMaxUnits = 128;

    static constexpr std::int32_t kCapacity = 65536;
    static constexpr std::size_t kLineLimit = 255;

    // Loads the file at path. A file that cannot be opened or is damaged
    // (empty, cut short, a line that is not an entry, more entries than the
    // table holds) is logged and leaves the table unloaded: Loaded() is false
    // and LoadError() names the file and the fault.
    explicit CPhraseTable(const char* path);
    CPhraseTable(const CPhraseTable&) = delete;
    CPhraseTable& operator=(const CPhraseTable&) = delete;
    virtual ~CPhraseTable();

    bool Loaded() const { return m_loadError.empty(); }
    const std::string& LoadError() const { return m_loadError; }
    std::int32_t Count() const { return m_count; }
    const CPhraseEntry& Entry(std::int32_t index) const { return *m_entries[index]; }

    // Index of the first entry whose key begins with s (or equals it), -1 if
    // none. Binary search over the sorted entries.
    std::int32_t FindPrefix(const char* s) const;

    // Rewrites a whole text into buffer (size bytes, NUL added): each unit
    // gives its first reading, or its own bytes when it has none; the text's
    // line ends stay as they are and nothing is added. A lead byte that has
    // no trail (an invalid pair, the end of the text) becomes the white
    // square A1 F5 on its own, counted as malformed, and the byte after it is
    // read afresh. When the next segment would not fit, the output ends
    // before it. Returns the bytes written, NUL not counted.
    std::int32_t Translate(const unsigned char* input, std::int32_t length, unsigned char* buffer,
                           std::int32_t size) const;

    // Translate's rules for a streamed text (see CConverter::Step): segments
    // are written whole, and a tail that a longer word could still match
    // waits for more input. A text in which no unit has a reading is copied
    // as it stands. Keeps nothing in the state.
    std::int32_t Step(ConvertStep& step, ConvertState& state) const;
    // The most bytes one segment writes, so the least room a step needs.
    std::size_t LongestSegmentOutput() const { return m_longestSegmentOutput; }
    // The longest key in bytes: a text's tail shorter than this may still
    // become a longer word, so a step that is not final leaves it for later.
    std::size_t LongestKey() const { return m_longestKey; }

    // The entries whose key is the character at[0, 2): [*first, *last),
    // empty when it has none (or at[0] is no lead byte).
    void CharacterLines(const unsigned char* at, std::int32_t* first, std::int32_t* last) const {
        const CharRange empty{0, 0, 0};
        const CharRange& range = at[0] >= 0x80 ? m_chars[CharIndex(at)] : empty;
        *first = range.begin;
        *last = range.exactEnd;
    }
    // The first entry whose key is key[0, length), -1 when none is. Finds
    // any key, also those no text matches (a surname's "#" lines).
    std::int32_t FindKey(const unsigned char* key, std::size_t length) const;

    // The segment at [at, end), which must not be empty: its units into
    // units[0, *count) (room for kMaxUnits) and the input bytes it takes.
    // Step writes each unit's reading, or its text when it has none. A lead
    // byte without a trail is one unit, the white square, and *malformed.
    std::size_t Segment(const unsigned char* at, const unsigned char* end, PhraseUnit* units,
                        std::size_t* count, bool* malformed) const;

private:
    // Entries whose key begins with one character, per character code; the
    // keys equal to the character come first.
    struct CharRange {
        std::int32_t begin;
        std::int32_t exactEnd;
        std::int32_t end;
    };
    void LoadEntries();
    std::string ReadEntries(char* text, std::size_t size);
    void Refuse(const std::string& fault);
    const unsigned char* FirstWordField(std::int32_t winnerIndex, std::uint32_t v,
                                        std::uint32_t* length) const;
    std::size_t SegmentOutput(const unsigned char* at, const unsigned char* end,
                              std::size_t* consumed, bool* malformed, unsigned char* out,
                              std::size_t room) const;
    void SortEntries();
    void BuildIndex();
    std::int32_t WordCandidate(const unsigned char* at, const unsigned char* end) const;

    static std::size_t CharIndex(const unsigned char* at) {
        return (static_cast<std::size_t>(at[0] - 0x80) << 8) | at[1];
    }

    std::string m_path;
    std::string m_loadError;
    std::size_t m_longestKey = 2;
    std::size_t m_longestSegmentOutput = 2;
    // The file's bytes, which the entries point into, and the entries in
    // file order; m_entries holds them in key order.
    std::unique_ptr<CFileText> m_text;
    CPhraseEntry* m_storage = nullptr;
    std::size_t m_storageSize = 0;
    CPhraseEntry* m_entries[kCapacity];
    // The entries' heads side by side: word searches stay in one array.
    std::uint32_t m_heads[kCapacity];
    std::int32_t m_count = 0;
    CharRange m_chars[128 * 256];
};

} // namespace morvane
