/*
 * Reads text tables of numbers whole into memory, checks them strictly and hands back flat arrays
 * for converting GBK text. Each loader joins folder and file name, reads the bytes through
 * CFileText, walks them with a Scanner and returns 0, or -2 after logging the fault and, if asked,
 * storing it for the caller. The three list forms differ in how completeness is proved: a declared
 * count, coverage of the GBK characters, or a fixed number of slots. The two loaders that allocate
 * pass their array to the caller only once the whole list has passed, so a refused table leaves a
 * null pointer behind.
 */
#include "converters/TableFiles.h"

#include "converters/GbkCodeSpace.h"
#include "support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

namespace morvane {

namespace {

// These formats take their arguments in the order shown, so a call must match its format: kLoaded
// wants an int before the path, kDamaged the path before the fault.
constexpr const char* kCannotOpen = "Can't open the configure file: %s \n";
constexpr const char* kCannotAllocate = "Can't allocate the conversion table for file: %s \n";
constexpr const char* kLoaded = "  ** %d conversion table items loaded from file : %s.\n";
constexpr const char* kDamaged = "Damaged conversion table %s: %s\n";

// Reads numbers the way the C library's formatted input does: conversions
// skip leading white space, a literal character must match exactly, and a
// white-space directive skips any run of white space, including none.
class Scanner {
public:
    // Keeps two pointers into the caller's text and copies nothing, so the text must outlive the
    // scanner.
    Scanner(const char* data, std::size_t size) : m_at(data), m_end(data + size) {}

    bool AtEnd() const { return m_at == m_end; }
    const char* At() const { return m_at; }

    void SkipSpace() {
        while (m_at < m_end && IsSpace(*m_at)) {
            ++m_at;
        }
    }

    // Consumes the character only on a match, but nothing here rewinds: after a failed sequence of
    // calls the scanner stays behind the parts that did match.
    bool Literal(char c) {
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // A decimal integer with an optional sign, saturated to 64 bits.
    bool Decimal(std::int64_t* value) {
        SkipSpace();
        const bool negative = Sign();
        if (m_at == m_end || DigitValue(*m_at) > 9) {
            return false;
        }
        std::int64_t magnitude = 0;
        // The test comes before the multiplication, because signed overflow would be undefined.
        // With magnitude 922337203685477580, a digit 7 still gives exactly kMax, while a digit 8
        // saturates. Once at kMax the value stays there for all further digits, and its negation
        // still fits.
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        for (; m_at < m_end && DigitValue(*m_at) <= 9; ++m_at) {
            const std::int64_t digit = DigitValue(*m_at);
            magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
        }
        *value = negative ? -magnitude : magnitude;
        return true;
    }

    // A hexadecimal number with an optional sign and "0x"/"0X" prefix, kept
    // modulo 2^32 (only the low bits of an entry matter).
    bool Hex(std::uint32_t* value) {
        SkipSpace();
        // A minus sign wraps modulo 2^32, so "-1" becomes 0xFFFFFFFF. Callers that need 16 bits
        // must check the range themselves.
        const bool negative = Sign();
        // The prefix is skipped only when a digit follows it. "0x1F" gives 0x1F, but "0xZ" is read
        // as the number 0 and the scanner stops at the "x".
        if (m_end - m_at >= 3 && m_at[0] == '0' && (m_at[1] == 'x' || m_at[1] == 'X') &&
            DigitValue(m_at[2]) < 16) {
            m_at += 2;
        }
        if (m_at == m_end || DigitValue(*m_at) > 15) {
            return false;
        }
        std::uint32_t number = 0;
        for (; m_at < m_end && DigitValue(*m_at) < 16; ++m_at) {
            // Digits beyond eight push the earliest ones out at the top: "123456789" leaves
            // 0x23456789.
            number = (number << 4) | DigitValue(*m_at);
        }
        *value = negative ? 0u - number : number;
        return true;
    }

private:
    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    // 0 to 15 for a hexadecimal digit of either case, 16 otherwise.
    static std::uint32_t DigitValue(char c) {
        if (c >= '0' && c <= '9') {
            return static_cast<std::uint32_t>(c - '0');
        }
        if (c >= 'a' && c <= 'f') {
            return static_cast<std::uint32_t>(c - 'a' + 10);
        }
        if (c >= 'A' && c <= 'F') {
            return static_cast<std::uint32_t>(c - 'A' + 10);
        }
        return 16;
    }

    // Steps over either sign but returns true for the minus alone. The sign stays consumed even
    // when no digit follows and the conversion fails.
    bool Sign() {
        if (m_at < m_end && (*m_at == '+' || *m_at == '-')) {
            return *m_at++ == '-';
        }
        return false;
    }

    const char* m_at;
    const char* m_end;
};

// "0x" then a hexadecimal number, then any white space.
bool NextPrefixedEntry(Scanner& scanner, std::uint32_t* value) {
    // The literals match exactly, so "0X" is refused here although Hex would take it as a prefix.
    // On failure the scanner may stand in the middle of the entry.
    if (!scanner.Literal('0') || !scanner.Literal('x') || !scanner.Hex(value)) {
        return false;
    }
    // Eating the white space here makes AtEnd() true right after the last entry, even when the
    // file ends in blank lines; the loaders rely on that to detect leftover text.
    scanner.SkipSpace();
    return true;
}

// Narrows a 64-bit entry count for the int that kLoaded prints. Only the upper bound is checked,
// so the value must not be far below zero; the counts passed here start at 0 and grow.
std::int32_t Clamp(std::int64_t value) {
    return value > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(value);
}

// Logs the fault and tells the caller; always -2, the status of a table that
// cannot be used.
std::int32_t Refuse(const std::string& path, const std::string& fault, std::string* error) {
    WriteLog(kDamaged, path.c_str(), fault.c_str());
    if (error != nullptr) {
        *error = path + ": " + fault;
    }
    return -2;
}

// Opens and reads the file, or logs and says why not.
bool ReadTableFile(const std::string& path, const CFileText& text, std::string* error) {
    // The two failures are kept apart because only a failed open has an errno value worth showing;
    // a file that opened but could not be read or held in memory gets the general message.
    if (!text.Opened()) {
        WriteLog(kCannotOpen, path.c_str());
        if (error != nullptr) {
            *error = path + ": cannot open the table (" + std::strerror(text.OpenError()) + ")";
        }
        return false;
    }
    if (!text.Readable()) {
        WriteLog(kCannotAllocate, path.c_str());
        if (error != nullptr) {
            *error = path + ": cannot read the table";
        }
        return false;
    }
    return true;
}

// Where the scanner stopped, as a line number for the messages.
std::string LineOf(const CFileText& text, const char* at) {
    return std::to_string(1 + std::count(text.Data(), at, '\n'));
}

// Why a list of a fixed number of entries stopped where it did.
std::string ListFault(const CFileText& text, Scanner& scanner, std::int64_t read,
                      std::int64_t expected) {
    // Text that stops inside an entry also lands here, since the scanner has consumed the partial
    // entry: a file ending in "0x" counts as cut short.
    if (scanner.AtEnd()) {
        return read == 0 ? "the table is empty"
                         : "cut short: " + std::to_string(read) + " of " +
                               std::to_string(expected) + " entries";
    }
    // Remembered before the next attempt, because NextPrefixedEntry moves the scanner and the
    // message must name the place where the list stopped.
    const char* stop = scanner.At();
    std::uint32_t value = 0;
    // The loaders' loops stop on the count before trying another entry, so a surplus one is still
    // unread at this point and can be told from stray text.
    if (read == expected && NextPrefixedEntry(scanner, &value)) {
        return "more than " + std::to_string(expected) + " entries";
    }
    return "text that is not an entry on line " + LineOf(text, stop);
}

bool IsBig5Code(unsigned code) {
    const unsigned trail = code & 0xFF;
    // The lead byte runs from 0x81 to 0xFE; the trail has a gap from 0x7F to 0xA0. So 0xA440
    // passes and 0xA480 does not.
    return code >> 8 >= 0x81 && code >> 8 <= 0xFE &&
           ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
}

bool IsUtf16Character(unsigned unit) {
    // Surrogates are refused because a table entry has room for a single unit, and half a pair is
    // no character.
    return unit != 0 && (unit < 0xD800 || unit > 0xDFFF);
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Why the entries of a whole count-prefixed list cannot be what values says,
// or nothing. Only the entries of codes that hold a character are ever
// written, and the substitute, low byte first.
std::string CountListValueFault(const std::uint16_t* entries, CountListValues values) {
    if (values == CountListValues::kAny) {
        return {};
    }
    const bool big5 = values == CountListValues::kBig5;
    // A BIG5 entry is tested as it stands, lead byte on top, whereas a UTF-16 entry holds its unit
    // with the bytes exchanged: 0x004E stands for U+4E00.
    auto valid = [big5](unsigned bytes) {
        return big5 ? IsBig5Code(bytes) : IsUtf16Character(((bytes & 0xFF) << 8) | (bytes >> 8));
    };
    const char* kind = big5 ? "no BIG5 code" : "no UTF-16 character";
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const std::uint16_t entry = entries[GbkPosition(lead, trail)];
            // Entries of codes without a character are passed over, so they may hold anything and
            // do not make a table fail.
            if (GbkCodeSpace::HoldsCharacter(lead, trail) && !valid(entry)) {
                return "the entry of " + Hex((lead << 8) | trail, 4) + " is " + kind + " (0x" +
                       Hex(entry, 4) + ")";
            }
        }
    }
    // The last entry has the opposite byte order from the others, so it is exchanged before the
    // same test. A UTF-16 substitute U+4E00 is stored as 0x4E00, becomes 0x004E here and is turned
    // back inside valid.
    const std::uint16_t substitute = entries[kGbkPositions - 1];
    const auto written = static_cast<unsigned>(((substitute & 0xFF) << 8) | (substitute >> 8));
    if (!valid(written)) {
        return std::string("the substitute (the last entry) is ") + kind + " (0x" +
               Hex(substitute, 4) + ")";
    }
    return {};
}

// One UTF-8 character other than U+0000 from bit 23 down, zero bytes after it.
bool IsPackedUtf8(std::uint32_t value) {
    // Bits 24 to 31 are ignored. U+4E00 is packed as 0xE4B880 and splits into E4, B8 and 80.
    const unsigned char b[3] = {static_cast<unsigned char>(value >> 16),
                                static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value)};
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (b[0] >= 0x01 && b[0] <= 0x7F) {
        return b[1] == 0 && b[2] == 0;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b[0] >= 0xC2 && b[0] <= 0xDF) {
        return continuation(b[1]) && b[2] == 0;
    }
    if (b[0] >= 0xE0 && b[0] <= 0xEF) {
        // The second byte's range is narrower after two leads: below A0 after E0 the form would be
        // overlong, and above 9F after ED it would be a surrogate. So E0 80 80 and ED A0 80 both
        // fail.
        const unsigned low = b[0] == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = b[0] == 0xED ? 0x9F : 0xBF;
        return b[1] >= low && b[1] <= high && continuation(b[2]);
    }
    // Leads from F0 up need four bytes, which do not fit in the three that are packed.
    return false;
}

} // namespace

// On success the caller owns *table and must release it with std::free; on failure *table is null
// and *count is 0. The folder is joined to the name as it is, so it has to end with its separator.
std::int32_t LoadCountPrefixedList(const char* folder, const char* fileName, std::uint16_t** table,
                                   std::int32_t* count, std::string* error,
                                   CountListValues values) {
    *table = nullptr;
    *count = 0;
    const std::string path = std::string(folder) + fileName;
    const CFileText text(path);
    if (!ReadTableFile(path, text, error)) {
        return -2;
    }
    Scanner scanner(text.Data(), text.Size());
    scanner.SkipSpace();
    if (scanner.AtEnd()) {
        return Refuse(path, "the table is empty", error);
    }
    std::int64_t declared = 0;
    const char* countEnd = nullptr;
    if (scanner.Decimal(&declared)) {
        countEnd = scanner.At();
        scanner.SkipSpace();
    }
    // The count stands alone: "0x8140" begins with an entry, not a count of 0.
    if (countEnd == nullptr || countEnd == scanner.At()) {
        return Refuse(path, "no entry count on line 1", error);
    }
    // A count that saturated in Decimal, or a negative one, is refused here too, before memory is
    // taken.
    if (declared != kGbkPositions) {
        return Refuse(path,
                      "declares " + std::to_string(declared) + " entries where a GBK table has " +
                          std::to_string(kGbkPositions),
                      error);
    }
    auto* entryTable = static_cast<std::uint16_t*>(
        std::calloc(static_cast<std::size_t>(kGbkPositions), sizeof(std::uint16_t)));
    if (entryTable == nullptr) {
        WriteLog(kCannotAllocate, path.c_str());
        return Refuse(path, "out of memory", error);
    }
    std::int64_t read = 0;
    std::uint32_t value = 0;
    while (read < kGbkPositions && NextPrefixedEntry(scanner, &value)) {
        // Keeps the low 16 bits of the number; higher digits are dropped without a fault.
        entryTable[read++] = static_cast<std::uint16_t>(value);
    }
    // Both conditions are needed: the first catches surplus or stray text, the second a list that
    // ended early.
    if (!scanner.AtEnd() || read != kGbkPositions) {
        std::free(entryTable);
        return Refuse(path, ListFault(text, scanner, read, kGbkPositions), error);
    }
    // Runs after the list is known to be complete, since the substitute it checks is the last
    // entry.
    if (const std::string fault = CountListValueFault(entryTable, values); !fault.empty()) {
        std::free(entryTable);
        return Refuse(path, fault, error);
    }
    WriteLog(kLoaded, kGbkPositions, path.c_str());
    *table = entryTable;
    *count = kGbkPositions;
    return 0;
}

// Fills an array the caller owns, indexed directly by key, so it needs room for every key up to
// 0xFFFF and must be initialised beforehand. Entries are stored as they are read: after a -2
// return the array may be partly filled. A key that occurs twice keeps its later value.
std::int32_t LoadPairList(const char* folder, const char* fileName, std::uint16_t* slots,
                          std::string* error) {
    const std::string path = std::string(folder) + fileName;
    const CFileText text(path);
    if (!ReadTableFile(path, text, error)) {
        return -2;
    }
    Scanner scanner(text.Data(), text.Size());
    scanner.SkipSpace();
    std::int64_t read = 0;
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    while (!scanner.AtEnd()) {
        const char* entry = scanner.At();
        // Both numbers may come with or without "0x". The range tests also catch negative numbers,
        // which Hex has wrapped to large ones.
        if (!scanner.Hex(&key) || !scanner.Hex(&value) || key > 0xFFFF || value > 0xFFFF) {
            return Refuse(path, "text that is not an entry on line " + LineOf(text, entry), error);
        }
        // The key is the unit with its bytes exchanged.
        const unsigned unit = ((key & 0xFF) << 8) | (key >> 8);
        // Key 0x004E gives unit 0x4E00 and passes; key 0x4100 gives 0x0041, which is ASCII, and is
        // refused. Only the test uses the unit: the slot is still chosen by the key as written.
        if (unit < 0x80 || (unit >= 0xD800 && unit <= 0xDFFF)) {
            return Refuse(path, "a key that is no character above ASCII on line " +
                                    LineOf(text, entry), error);
        }
        // A narrower value would write a zero byte.
        if (!GbkCodeSpace::IsCodeShape(value >> 8, value & 0xFF)) {
            return Refuse(path, "a value that is no GBK code on line " + LineOf(text, entry),
                          error);
        }
        scanner.SkipSpace();
        slots[key] = static_cast<std::uint16_t>(value);
        ++read;
    }
    if (read == 0) {
        return Refuse(path, "the table is empty", error);
    }
    // The list has no count: what tells a whole one from one cut at a line end
    // is that every GBK character can be written.
    std::vector<bool> written(0x10000, false);
    // Looks at the finished array rather than at the entries while reading, so a value overwritten
    // by a later duplicate does not count, while one the caller put there beforehand does.
    for (std::size_t slot = 0; slot < kPairListSlots; ++slot) {
        written[slots[slot]] = true;
    }
    std::size_t characters = 0;
    std::size_t missing = 0;
    unsigned firstMissing = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (GbkCodeSpace::HoldsCharacter(lead, trail)) {
                ++characters;
                if (!written[(lead << 8) | trail]) {
                    // The increment happens on each missing code, but the code is remembered only
                    // while the count was still 0, which leaves the lowest one for the message.
                    firstMissing = missing++ == 0 ? (lead << 8) | trail : firstMissing;
                }
            }
        }
    }
    if (missing != 0) {
        return Refuse(path,
                      "cut short: no entry for " + std::to_string(missing) + " of the " +
                          std::to_string(characters) + " GBK characters (the first " +
                          Hex(firstMissing, 4) + ")",
                      error);
    }
    WriteLog(kLoaded, Clamp(read), path.c_str());
    return 0;
}

// On success the caller owns *table, an array of kUtf8ListSlots values, and releases it with
// std::free; on failure it is null.
std::int32_t LoadUtf8List(const char* folder, const char* fileName, std::uint32_t** table,
                          std::string* error) {
    *table = nullptr;
    const std::string path = std::string(folder) + fileName;
    const CFileText text(path);
    if (!ReadTableFile(path, text, error)) {
        return -2;
    }
    auto* slots = static_cast<std::uint32_t*>(
        std::calloc(static_cast<std::size_t>(kUtf8ListSlots), sizeof(std::uint32_t)));
    if (slots == nullptr) {
        WriteLog(kCannotAllocate, path.c_str());
        return Refuse(path, "out of memory", error);
    }
    Scanner scanner(text.Data(), text.Size());
    scanner.SkipSpace();
    std::int64_t read = 0;
    std::uint32_t value = 0;
    // Holds the start of the entry about to be read. The scanner has already passed an entry when
    // its value is judged, and may then be on a later line.
    const char* entry = scanner.At();
    while (read < kUtf8ListSlots && NextPrefixedEntry(scanner, &value)) {
        // A value that begins with a zero byte, or holds half a character,
        // would write nothing or malformed UTF-8 for a character.
        if ((value & 0xFFFFFF) != 0 && !IsPackedUtf8(value)) {
            std::free(slots);
            return Refuse(path, "a value that is no UTF-8 character on line " + LineOf(text, entry),
                          error);
        }
        slots[read++] = value;
        entry = scanner.At();
    }
    // A value whose low 24 bits are zero was let through as a slot without a character, so a slot
    // may be blank but may not be left out: the position in the list is the index.
    if (!scanner.AtEnd() || read != kUtf8ListSlots) {
        std::free(slots);
        return Refuse(path, ListFault(text, scanner, read, kUtf8ListSlots), error);
    }
    WriteLog(kLoaded, Clamp(read), path.c_str());
    *table = slots;
    return 0;
}

CountPrefixedTable::~CountPrefixedTable() {
    std::free(entries);
}

std::int32_t CountPrefixedTable::Load(const char* folder, const char* fileName,
                                      CountListValues values, std::string* error) {
    // Releasing first lets the same object be loaded again without leaking. A failed load
    // therefore leaves the object empty, not with its former table.
    std::free(entries);
    entries = nullptr;
    count = 0;
    return LoadCountPrefixedList(folder, fileName, &entries, &count, error, values);
}

// Needs a successfully loaded table, as it reads and writes entries without a null check. It must
// follow the value check in Load, which reads the entries as they came from the file.
std::uint16_t CountPrefixedTable::MarkCodesWithoutCharacter(std::uint16_t mark) {
    // Taken before any mark is written, so the result is the substitute as loaded.
    const std::uint16_t substitute = entries[count - 1];
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!GbkCodeSpace::HoldsCharacter(lead, trail)) {
                entries[GbkPosition(lead, trail)] = mark;
            }
        }
    }
    return substitute;
}

void* MapPopulated(std::size_t size) {
    // The pages arrive zeroed, and MAP_POPULATE asks for them to be faulted in at once instead of
    // on first touch. A failure is turned from MAP_FAILED into null so that callers can test it as
    // they would malloc's result.
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

// The size must be the one given to MapPopulated, since the mapping carries no record of it for
// munmap. Null is ignored.
void UnmapPopulated(void* data, std::size_t size) {
    if (data != nullptr) {
        munmap(data, size);
    }
}

CFileText::CFileText(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        // Saved at once, because a later library call may change errno.
        m_openError = errno;
        return;
    }
    m_opened = true;
    struct stat status {};
    // The size is trusted only for a regular file that reports more than zero bytes. Pipes have no
    // useful size, and some special files report 0 yet have content, so these are read until they
    // end.
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        ReadKnownSize(file, static_cast<std::size_t>(status.st_size));
    } else {
        ReadGrowing(file);
    }
    // A short read looks the same at the end of the file and on an error, so the stream's error
    // flag decides, and it must be asked before fclose.
    m_readable = m_data != nullptr && std::ferror(file) == 0;
    std::fclose(file);
}

CFileText::~CFileText() {
    // The data comes either from a mapping or from malloc, and a nonzero m_mapped is what tells
    // them apart; releasing it the wrong way would be undefined.
    if (m_mapped != 0) {
        UnmapPopulated(m_data, m_mapped);
    } else {
        std::free(m_data);
    }
}

void CFileText::ReadKnownSize(std::FILE* file, std::size_t size) {
    // One byte more than the file holds, so that a file grown since fstat
    // shows as such: it is then read as one of unknown size.
    const std::size_t capacity = size + 1;
    m_data = static_cast<char*>(MapPopulated(capacity));
    if (m_data == nullptr) {
        ReadGrowing(file);
        return;
    }
    m_mapped = capacity;
    m_size = std::fread(m_data, 1, capacity, file);
    // For a file of 100 bytes, 101 are requested and 100 arrive. If 101 do arrive, the file has
    // grown and there may be more, so everything is read again. A full buffer is never kept, which
    // leaves at least one zero byte after the text.
    if (m_size == capacity) {
        UnmapPopulated(m_data, m_mapped);
        m_data = nullptr;
        m_mapped = 0;
        // ReadGrowing appends at m_size, so the size has to return to 0 together with the file
        // position; clearing m_mapped makes the destructor use free.
        m_size = 0;
        std::rewind(file);
        ReadGrowing(file);
    }
}

void CFileText::ReadGrowing(std::FILE* file) {
    std::size_t capacity = 1 << 16;
    // One byte beyond the capacity is reserved, so here too the buffer extends past the last byte
    // of text, though that byte is not set.
    m_data = static_cast<char*>(std::malloc(capacity + 1));
    while (m_data != nullptr) {
        m_size += std::fread(m_data + m_size, 1, capacity - m_size, file);
        // Only a short read ends the loop. A file of exactly 65536 bytes fills the first buffer,
        // which is doubled, and the next read brings 0 bytes and stops.
        if (m_size < capacity) {
            break;
        }
        capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(m_data, capacity + 1));
        // A failed realloc keeps the old block alive, so it is freed here. The null then stored in
        // m_data ends the loop and makes the constructor report the file as unreadable.
        if (grown == nullptr) {
            std::free(m_data);
        }
        m_data = grown;
    }
}

} // namespace morvane
