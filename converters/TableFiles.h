// Readers of the three conversion table formats (TABLE_FORMATS.md). Each
// reads folder + fileName (no separator added), logs one line to the
// diagnostic log and returns 0, or -2 when the file cannot be opened, its
// table cannot be allocated, or it is damaged: empty, cut short, with another
// number of entries than its format holds, or with text that is not an entry.
// A damaged table is refused whole, because converting with part of a table
// would corrupt text without a word; *error (when given) then names the
// file and the fault.
#pragma once

#include "converters/GbkCodeSpace.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace morvane {

// GBK double-byte codes index the count-prefixed lists directly: every trail
// from 0x40 to 0xFE has a position, 0x7F included.
inline constexpr int kGbkRowLength = 191;
inline constexpr std::int32_t kGbkPositions = 126 * kGbkRowLength; // 24066
inline constexpr std::int32_t kUtf8ListSlots = 22046;
inline constexpr std::int32_t kPairListSlots = 65536;

// A pair that is no GBK code: lead 0x80 or 0xFF, trail below 0x40, 0x7F or
// 0xFF. Trail 0x7F has a table position, which holds no character; the
// readers give such a lead a substitute of its own (GbkCodeSpace.h).
inline constexpr bool IsInvalidGbkPair(unsigned lead, unsigned trail) {
    return !GbkCodeSpace::IsCodeShape(lead, trail);
}

inline constexpr std::int32_t GbkPosition(unsigned lead, unsigned trail) {
    return static_cast<std::int32_t>((lead - 0x81) * kGbkRowLength + (trail - 0x40));
}

// What the entries of a count-prefixed list stand for, and so what an entry
// of a code that holds a character, and the substitute, may be.
enum class CountListValues {
    kAny,   // not checked
    kUtf16, // GBK2UNI.txt: a UTF-16 unit, bytes exchanged; not U+0000, no surrogate
    kBig5,  // GBK2BIG5.txt: a BIG5 double-byte code
};

// The count on the first line must be kGbkPositions and the file must hold
// exactly that many entries, each of the kind values names. *table
// (std::calloc'd, owned by the caller) receives them; on -2 *table is null
// and *count 0.
std::int32_t LoadCountPrefixedList(const char* folder, const char* fileName, std::uint16_t** table,
                                   std::int32_t* count, std::string* error = nullptr,
                                   CountListValues values = CountListValues::kAny);

// Fills slots[key & 0xFFFF] = value & 0xFFFF for every "key value" pair, later
// pairs replacing earlier ones; slots must hold kPairListSlots entries and be
// zeroed by the caller. A key must be a UTF-16 unit above ASCII that is no
// surrogate, a value a GBK double-byte code, and every code that holds a
// character (GbkCodeSpace.h) the value of some key: a list without one is cut
// short. On -2 the slots may hold part of the file.
std::int32_t LoadPairList(const char* folder, const char* fileName, std::uint16_t* slots,
                          std::string* error = nullptr);

// *table receives kUtf8ListSlots slots (std::calloc, owned by the caller),
// entry n in slot n; the file must hold exactly that many entries, each 0 or
// one well-formed UTF-8 character other than U+0000, padded with zero bytes.
std::int32_t LoadUtf8List(const char* folder, const char* fileName, std::uint32_t** table,
                          std::string* error = nullptr);

// A count-prefixed list owned by the converter that reads it; reading again
// replaces what an earlier read gave.
struct CountPrefixedTable {
    std::uint16_t* entries = nullptr;
    std::int32_t count = 0;

    CountPrefixedTable() = default;
    CountPrefixedTable(const CountPrefixedTable&) = delete;
    CountPrefixedTable& operator=(const CountPrefixedTable&) = delete;
    ~CountPrefixedTable();

    std::int32_t Load(const char* folder, const char* fileName, CountListValues values,
                      std::string* error = nullptr);

    // Gives every code GBK leaves without a character (GbkCodeSpace.h) the
    // entry mark, so that a converter tells a character from none by its
    // entry alone, and returns what the last position held: the table's
    // substitute, which that position no longer keeps.
    std::uint16_t MarkCodesWithoutCharacter(std::uint16_t mark);
};

// Zeroed memory whose pages are all made present by the one call that maps
// it: a command that converts a small file pays more for page faults than
// for anything else. Null when it cannot be mapped; free with UnmapPopulated.
void* MapPopulated(std::size_t size);
void UnmapPopulated(void* data, std::size_t size);

// The whole file as one buffer, owned by the object. A regular file is read
// into one populated mapping of its size (a buffer grown by doubling would
// fault in about three times the pages, copying as it grows); anything else
// grows as it is read. One byte past the end is always there, for a reader
// that ends the text in place.
class CFileText {
public:
    explicit CFileText(const std::string& path);
    ~CFileText();
    CFileText(const CFileText&) = delete;
    CFileText& operator=(const CFileText&) = delete;

    bool Opened() const { return m_opened; }
    int OpenError() const { return m_openError; }
    bool Readable() const { return m_readable; }
    const char* Data() const { return m_data; }
    char* MutableData() { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    void ReadKnownSize(std::FILE* file, std::size_t size);
    void ReadGrowing(std::FILE* file);

    char* m_data = nullptr;
    std::size_t m_mapped = 0; // the mapping's length; 0 when m_data is malloc'd
    std::size_t m_size = 0;
    bool m_opened = false;
    bool m_readable = false;
    int m_openError = 0;
};

} // namespace morvane
