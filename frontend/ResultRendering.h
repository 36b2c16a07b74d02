// The converted bytes as a hex dump, as an HTML page body and as the page file
// "result.htm". All texts are byte strings. The whole-result functions take
// every item of a result in order as one stream of bytes; the sinks take the
// bytes as a conversion streams them.
#pragma once

#include "engine/Morvane.h"
#include "engine/Stream.h"
#include "frontend/Files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Two lower-case hex digits and a space per byte, "\r\n" after every 20th.
std::string FormatHexView(const unsigned char* data, std::size_t length);
// Of a whole result; only the first maxBytes bytes when given.
std::string FormatHexView(const morvane::ConvertResult& result, std::size_t maxBytes = SIZE_MAX);

// The number of bytes in all items.
std::size_t ResultLength(const morvane::ConvertResult& result);

// Turns converted bytes into a page body piece by piece. A UNICODE target
// (5) gives one decimal numeric reference per little-endian 16-bit unit (a
// last odd byte is dropped). Every other target gives the text with each zero
// turned into a line feed and '&', '<' and '>' written as references, so
// converted text never becomes live markup. For the byte encodings (GB, GBK,
// GB18030, BIG5, UTF-8) the bytes themselves are escaped: those three bytes
// are never part of another character there. UTF-7 and HZ write '<' inside
// their encoded runs, and their runs hold those bytes as parts of other
// characters, so their text is read back, escaped and written again.
//
// With ruby (the byte encodings), a character followed by its reading in
// brackets, as --annotate writes it (银(yin2)), becomes ruby markup with the
// reading above it; the brackets stay for readers without ruby and for copied
// text. A bracket that follows a character in the text itself is read the
// same way.
class CPageBody {
public:
    explicit CPageBody(morvane::EncodingCode target, bool ruby = false);
    ~CPageBody();
    CPageBody(const CPageBody&) = delete;
    CPageBody& operator=(const CPageBody&) = delete;

    // False, with *error, when the page of this target cannot be made (the
    // converters that read and write it again cannot be loaded).
    bool Ready(std::string* error) const;

    // Appends the body text of the next bytes to *body.
    void Add(const unsigned char* data, std::size_t length, std::string* body);
    // The text has ended: appends what an encoded run or a possible ruby
    // still holds.
    void Finish(std::string* body);

private:
    class CRecoder;

    void AddText(const unsigned char* data, std::size_t length, std::string* body);
    void AddRuby(const unsigned char* data, std::size_t length, std::string* body);

    morvane::EncodingCode m_target;
    bool m_ruby;
    bool m_haveLow = false; // a UNICODE unit's first byte waits for its second
    unsigned char m_low = 0;
    std::unique_ptr<CRecoder> m_recoder; // for UTF-7 and HZ
    // A character and what follows it while it may still become a ruby.
    std::string m_held;
    std::size_t m_charLeft = 0; // bytes of the held character still to come
    std::size_t m_lastChar = 0; // where the last character of a reading begins
};

std::string BuildPageBody(const morvane::ConvertResult& result, morvane::EncodingCode target);

// The page's charset label for a target code; "" for codes without one.
const char* CharsetForCode(morvane::EncodingCode target);

// The whole page: markup declaring the charset around the body.
std::string ComposeResultPage(const std::string& body, morvane::EncodingCode target);

// Writes a page file as the bytes of a conversion arrive. The file is
// replaced whole at Finish (a temporary file renamed over it), whatever stood
// under its name: a link of that name is replaced, never followed, and a page
// whose name is one of the untouchable files (the conversion's input and
// output) is refused.
class CResultPageWriter final : public morvane::CByteSink {
public:
    explicit CResultPageWriter(morvane::EncodingCode target, bool ruby = false)
        : m_body(target, ruby), m_target(target) {}

    bool Open(const std::filesystem::path& pagePath, const std::vector<FileIdentity>& untouchable,
              std::string* error);
    bool Write(const unsigned char* data, std::size_t length) override;
    // Body text that is page text already, taken as it is.
    void WriteText(const std::string& text);
    bool Finish(std::string* error);
    // A conversion that failed leaves no page behind.
    void Abort() { m_file.Abort(); }

private:
    bool Flush();

    COutputFile m_file;
    CPageBody m_body;
    morvane::EncodingCode m_target;
    std::string m_pending;
    std::string m_error;
};

// Keeps the first bytes of a conversion's output for a hex view and counts
// them all.
class CHexViewSink final : public morvane::CByteSink {
public:
    explicit CHexViewSink(std::size_t limit) : m_limit(limit) {}

    bool Write(const unsigned char* data, std::size_t length) override;
    const std::vector<unsigned char>& Kept() const { return m_kept; }
    std::uint64_t Total() const { return m_total; }

private:
    std::size_t m_limit;
    std::vector<unsigned char> m_kept;
    std::uint64_t m_total = 0;
};

// Writes ComposeResultPage(body, target) to pagePath as CResultPageWriter
// does; false when the file was not written in full.
bool WritePageFile(const std::string& body, morvane::EncodingCode target,
                   const std::filesystem::path& pagePath);
// The same page for BuildPageBody(result, target), written as it is built.
bool WritePageFile(const morvane::ConvertResult& result, morvane::EncodingCode target,
                   const std::filesystem::path& pagePath);

// Writes ComposeResultPage(body, target) to pagePath and returns the page text.
// *written (when given) tells whether the file was written in full.
std::string WriteResultPage(const std::string& body, morvane::EncodingCode target,
                            const std::filesystem::path& pagePath, bool* written = nullptr);
