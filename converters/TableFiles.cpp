#include "converters/TableFiles.h"

#include "support/Log.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

constexpr const char* kCannotOpen = "Can't open the configure file: %s \n";
constexpr const char* kCannotAllocate = "Can't allocate the conversion table for file: %s \n";
constexpr const char* kLoaded = "  ** %d conversion table items loaded from file : %s.\n";

// The whole file as one buffer (std::malloc'd, owned by the object).
class FileText {
public:
    explicit FileText(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            return;
        }
        m_opened = true;
        std::size_t capacity = 1 << 16;
        m_data = static_cast<char*>(std::malloc(capacity));
        while (m_data != nullptr) {
            m_size += std::fread(m_data + m_size, 1, capacity - m_size, file);
            if (m_size < capacity) {
                break;
            }
            capacity *= 2;
            char* grown = static_cast<char*>(std::realloc(m_data, capacity));
            if (grown == nullptr) {
                std::free(m_data);
            }
            m_data = grown;
        }
        m_readable = m_data != nullptr && std::ferror(file) == 0;
        std::fclose(file);
    }
    ~FileText() { std::free(m_data); }
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    bool Opened() const { return m_opened; }
    bool Readable() const { return m_readable; }
    const char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_opened = false;
    bool m_readable = false;
};

// Reads numbers the way the C library's formatted input does: conversions
// skip leading white space, a literal character must match exactly, and a
// white-space directive skips any run of white space, including none.
class Scanner {
public:
    Scanner(const char* data, std::size_t size) : m_at(data), m_end(data + size) {}

    void SkipSpace() {
        while (m_at < m_end && IsSpace(*m_at)) {
            ++m_at;
        }
    }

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
        const bool negative = Sign();
        if (m_end - m_at >= 3 && m_at[0] == '0' && (m_at[1] == 'x' || m_at[1] == 'X') &&
            DigitValue(m_at[2]) < 16) {
            m_at += 2;
        }
        if (m_at == m_end || DigitValue(*m_at) > 15) {
            return false;
        }
        std::uint32_t number = 0;
        for (; m_at < m_end && DigitValue(*m_at) < 16; ++m_at) {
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
    if (!scanner.Literal('0') || !scanner.Literal('x') || !scanner.Hex(value)) {
        return false;
    }
    scanner.SkipSpace();
    return true;
}

std::int32_t Clamp(std::int64_t value) {
    return value > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(value);
}

// Opens and reads the file, or logs why not.
bool ReadTableFile(const std::string& path, const FileText& text) {
    if (!text.Opened()) {
        WriteLog(kCannotOpen, path.c_str());
        return false;
    }
    if (!text.Readable()) {
        WriteLog(kCannotAllocate, path.c_str());
        return false;
    }
    return true;
}

} // namespace

std::int32_t LoadCountPrefixedList(const char* folder, const char* fileName, std::uint16_t** table,
                                   std::int32_t* count) {
    *table = nullptr;
    *count = 0;
    const std::string path = std::string(folder) + fileName;
    const FileText text(path);
    if (!ReadTableFile(path, text)) {
        return -2;
    }
    Scanner scanner(text.Data(), text.Size());
    std::int64_t declared = 0;
    if (scanner.Decimal(&declared)) {
        scanner.SkipSpace();
    }
    // A negative count means no table rather than a huge one.
    const std::int32_t entries = declared < 0 ? 0 : Clamp(declared);
    std::uint16_t* entryTable = nullptr;
    if (entries > 0) {
        entryTable = static_cast<std::uint16_t*>(
            std::calloc(static_cast<std::size_t>(entries), sizeof(std::uint16_t)));
        if (entryTable == nullptr) {
            WriteLog(kCannotAllocate, path.c_str());
            return -2;
        }
    }
    std::int64_t read = 0;
    std::uint32_t value = 0;
    while (NextPrefixedEntry(scanner, &value)) {
        if (read < entries) {
            entryTable[read] = static_cast<std::uint16_t>(value);
        }
        ++read;
    }
    if (read != entries) {
        std::printf("read file error i %d total %d\n", Clamp(read), entries);
        std::fflush(stdout);
    }
    WriteLog(kLoaded, entries, path.c_str());
    *table = entryTable;
    *count = entries;
    return 0;
}

std::int32_t LoadPairList(const char* folder, const char* fileName, std::uint16_t* slots) {
    const std::string path = std::string(folder) + fileName;
    const FileText text(path);
    if (!ReadTableFile(path, text)) {
        return -2;
    }
    Scanner scanner(text.Data(), text.Size());
    std::int64_t read = 0;
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    while (scanner.Hex(&key)) {
        scanner.SkipSpace();
        if (!scanner.Hex(&value)) {
            break;
        }
        slots[key & 0xFFFF] = static_cast<std::uint16_t>(value);
        ++read;
    }
    WriteLog(kLoaded, Clamp(read), path.c_str());
    return 0;
}

std::int32_t LoadUtf8List(const char* folder, const char* fileName, std::uint32_t** table) {
    *table = nullptr;
    const std::string path = std::string(folder) + fileName;
    const FileText text(path);
    if (!ReadTableFile(path, text)) {
        return -2;
    }
    auto* slots = static_cast<std::uint32_t*>(
        std::calloc(static_cast<std::size_t>(kUtf8ListSlots), sizeof(std::uint32_t)));
    if (slots == nullptr) {
        WriteLog(kCannotAllocate, path.c_str());
        return -2;
    }
    Scanner scanner(text.Data(), text.Size());
    std::int64_t read = 0;
    std::uint32_t value = 0;
    while (NextPrefixedEntry(scanner, &value)) {
        if (read < kUtf8ListSlots) {
            slots[read] = value;
        }
        ++read;
    }
    WriteLog(kLoaded, Clamp(read), path.c_str());
    *table = slots;
    return 0;
}

CountPrefixedTable::~CountPrefixedTable() {
    std::free(entries);
}

std::int32_t CountPrefixedTable::Load(const char* folder, const char* fileName) {
    std::free(entries);
    entries = nullptr;
    count = 0;
    return LoadCountPrefixedList(folder, fileName, &entries, &count);
}
