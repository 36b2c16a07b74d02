/*
 * Converted bytes come in here and leave as a hex dump or as an HTML page. The hex functions and
 * the hex sink work on raw bytes. For a page, CPageBody turns each piece into escaped text by one
 * of three paths: direct escaping, ruby markup, or decoding and encoding again. CResultPageWriter
 * gathers that text between a fixed head and end and passes it to its file in large pieces. Pieces
 * may break anywhere, even inside a character, so the classes carry partial state between calls,
 * and Finish must follow the last piece to release it.
 */
#include "frontend/ResultRendering.h"

#include "engine/Encodings.h"
#include "engine/Plan.h"

#include <algorithm>
#include <cstdint>

using namespace morvane;

namespace {

constexpr const char* kPageHead = "<html><head><meta http-equiv=\"content-type\" "
                                  "content=\"text/html;charset=";
// The body is the text itself: its lines and runs of spaces are kept as the
// file holds them, and long lines wrap to the window.
constexpr const char* kPageBodyStart =
    "\"></head><body style=\"white-space: pre-wrap\">";
constexpr const char* kPageEnd = "</body></html>";

// Page text is handed to the file in pieces of about this size.
constexpr std::size_t kPageFlush = 256 * 1024;

// Visits every item's bytes in order, the first limit of them.
template <typename Visit>
void ForEachItem(const ConvertResult& result, Visit visit, std::size_t limit = SIZE_MAX) {
    // The limit counts bytes over all items, not per item: items of 10 and 30 bytes with a limit
    // of 25 give visits of 10 and 15, and then the loop ends.
    for (std::int32_t i = 0; i < result.count && result.items != nullptr && limit > 0; ++i) {
        const ResultItem& item = result.items[i];
        if (item.data == nullptr || item.length <= 0) {
            continue;
        }
        const std::size_t take = std::min(static_cast<std::size_t>(item.length), limit);
        visit(item.data, take);
        limit -= take;
    }
}

// The bytes that follow a character's first byte c: a GBK pair, or a UTF-8
// sequence.
std::size_t TrailBytes(unsigned char c, EncodingCode target) {
    // For UTF-8, E4 gives 2 and F0 gives 3; a stray continuation byte such as 0x85 gives 0 and so
    // stands alone. For other targets any byte from 0x80 up gives 1.
    if (c < 0x80) {
        return 0;
    }
    if (target != Encoding::kUtf8) {
        return 1;
    }
    return c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
}

// Digits come out lowest first and are then appended backwards. Callers pass 16-bit units, so at
// most five of the eight places are used; the do loop makes zero yield one digit.
void AppendReference(unsigned value, std::string* body) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    body->append("&#");
    while (n > 0) {
        body->push_back(digits[--n]);
    }
    body->push_back(';');
}

} // namespace

std::size_t ResultLength(const ConvertResult& result) {
    std::size_t total = 0;
    ForEachItem(result, [&](const unsigned char*, std::size_t length) { total += length; });
    return total;
}

std::string FormatHexView(const unsigned char* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The size must match what the loop writes, since out is not checked against an end: 41 bytes
    // take 41 * 3 + 2 * 2 = 127 characters, the two line ends falling after bytes 20 and 40.
    std::string text(length * 3 + (length / 20) * 2, '\0');
    char* out = text.data();
    for (std::size_t i = 0; i < length; ++i) {
        *out++ = kDigits[data[i] >> 4];
        *out++ = kDigits[data[i] & 0x0F];
        *out++ = ' ';
        if ((i + 1) % 20 == 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    return text;
}

std::string FormatHexView(const ConvertResult& result, std::size_t maxBytes) {
    std::vector<unsigned char> bytes;
    // Items are joined first so that the count of 20 per line runs on across item borders.
    ForEachItem(
        result,
        [&](const unsigned char* data, std::size_t length) {
            bytes.insert(bytes.end(), data, data + length);
        },
        maxBytes);
    return FormatHexView(bytes.data(), bytes.size());
}

namespace {

// '&', '<' and '>' as references and a zero as a line feed: the body text of
// bytes in an encoding where those never belong to another character.
void EscapeBytes(const unsigned char* data, std::size_t length, std::string* body) {
    const unsigned char* const end = data + length;
    const unsigned char* at = data;
    while (at < end) {
        // Stretches without a special byte are copied in one append; only the byte found is
        // replaced, and the search resumes right behind it.
        const unsigned char* markup = std::find_if(at, end, [](unsigned char c) {
            return c == '\0' || c == '&' || c == '<' || c == '>';
        });
        body->append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(markup - at));
        if (markup == end) {
            break;
        }
        switch (*markup) {
        case '\0':
            body->push_back('\n');
            break;
        case '&':
            body->append("&amp;");
            break;
        case '<':
            body->append("&lt;");
            break;
        default:
            body->append("&gt;");
        }
        at = markup + 1;
    }
}

// Escapes UTF-32LE text as EscapeBytes escapes bytes, and hands it on.
class CEscapeSink final : public CByteSink {
public:
    // Takes a reference to the pointer, not its value, because the stream behind it is created
    // after this sink. It must be set before the first Write.
    explicit CEscapeSink(CConversionStream*& next) : m_next(next) {}

    bool Write(const unsigned char* data, std::size_t length) override {
        m_escaped.clear();
        for (std::size_t i = 0; i < length; ++i) {
            // A character may be split between two calls, so its bytes collect in a member; with 3
            // bytes at hand, the first byte of the next call completes it.
            m_unit[m_have++] = data[i];
            if (m_have < 4) {
                continue;
            }
            m_have = 0;
            const std::uint32_t c = static_cast<std::uint32_t>(m_unit[0]) |
                                    static_cast<std::uint32_t>(m_unit[1]) << 8 |
                                    static_cast<std::uint32_t>(m_unit[2]) << 16 |
                                    static_cast<std::uint32_t>(m_unit[3]) << 24;
            const char* reference = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
            if (reference != nullptr) {
                for (const char* r = reference; *r != '\0'; ++r) {
                    Unit(static_cast<unsigned char>(*r));
                }
            } else if (c == 0) {
                Unit('\n');
            } else {
                m_escaped.insert(m_escaped.end(), m_unit, m_unit + 4);
            }
        }
        return m_next->Feed(m_escaped.data(), m_escaped.size());
    }

private:
    // An ASCII character as one UTF-32LE unit: its value in the first byte, then three zeros.
    void Unit(unsigned char ascii) { m_escaped.insert(m_escaped.end(), {ascii, 0, 0, 0}); }

    CConversionStream*& m_next;
    unsigned char m_unit[4] = {};
    std::size_t m_have = 0;
    std::vector<unsigned char> m_escaped;
};

} // namespace

// Reads the target's text back to UTF-32LE, escapes it there, and writes it
// in the target again.
class CPageBody::CRecoder {
public:
    // Bytes flow from m_decode through m_escape into m_encode and then m_append. If either plan is
    // empty the constructor leaves m_decode null, which is the mark of failure the other methods
    // test.
    explicit CRecoder(const char* encoding) : m_escape(m_encodeStream) {
        const EncodingInfo* target = FindEncoding(encoding);
        const EncodingInfo* text = FindEncoding("UTF-32LE");
        if (target == nullptr || text == nullptr) {
            m_error = "no converter serves the page";
            return;
        }
        std::vector<StreamStage> decode = PlanConversion(*target, *text, &m_error);
        std::vector<StreamStage> encode = PlanConversion(*text, *target, &m_error);
        if (decode.empty() || encode.empty()) {
            return;
        }
        // The encoder is made first and its pointer published before a decoder exists that could
        // push text into it.
        m_encode = std::make_unique<CConversionStream>(encode, m_append, kChunk);
        m_encodeStream = m_encode.get();
        m_decode = std::make_unique<CConversionStream>(decode, m_escape, kChunk);
    }

    bool Ready(std::string* error) const {
        if (!m_decode) {
            *error = m_error;
        }
        return m_decode != nullptr;
    }

    void Add(const unsigned char* data, std::size_t length, std::string* body) {
        if (m_decode) {
            // The target string is set anew on each call, as the caller may pass a different one.
            // Without a decoder nothing is appended.
            m_append.text = body;
            m_decode->Feed(data, length);
        }
    }

    void Finish(std::string* body) {
        if (m_decode) {
            m_append.text = body;
            // The decoder ends first: what it still holds passes through the escape sink into the
            // encoder, which must be open to take it.
            m_decode->Finish();
            m_encode->Finish();
        }
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;

    // Members are destroyed in reverse order, so both streams go before the sinks they refer to.
    CStringSink m_append;
    CConversionStream* m_encodeStream = nullptr;
    CEscapeSink m_escape;
    std::unique_ptr<CConversionStream> m_encode;
    std::unique_ptr<CConversionStream> m_decode;
    std::string m_error;
};

// Only these two targets get a recoder. With one present Add never looks at the ruby flag, so ruby
// has no effect for them.
CPageBody::CPageBody(EncodingCode target, bool ruby) : m_target(target), m_ruby(ruby) {
    if (target == Encoding::kUtf7) {
        m_recoder = std::make_unique<CRecoder>("UTF-7");
    } else if (target == Encoding::kHz) {
        m_recoder = std::make_unique<CRecoder>("HZ-GB-2312");
    }
}

// Defined here, where CRecoder is a complete type, because unique_ptr needs that to delete it.
CPageBody::~CPageBody() = default;

bool CPageBody::Ready(std::string* error) const {
    return !m_recoder || m_recoder->Ready(error);
}

void CPageBody::Add(const unsigned char* data, std::size_t length, std::string* body) {
    if (m_recoder) {
        m_recoder->Add(data, length, body);
    } else if (m_ruby && m_target != Encoding::kUnicode) {
        AddRuby(data, length, body);
    } else {
        AddText(data, length, body);
    }
}

// m_held tells the state: empty means nothing waits, without '(' it is a character that may get a
// reading, with '(' the reading is being collected. Bytes stay there across calls until they
// become ruby or are released as plain text.
void CPageBody::AddRuby(const unsigned char* data, std::size_t length, std::string* body) {
    // A reading is short; anything longer in brackets is text.
    constexpr std::size_t kLongestReading = 96;
    auto release = [&] {
        AddText(reinterpret_cast<const unsigned char*>(m_held.data()), m_held.size(), body);
        m_held.clear();
    };
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = data[i];
        // Trail bytes are taken unseen, since in GBK one can equal an ASCII character. None equals
        // '(', so the search for the bracket below cannot hit inside a character.
        if (m_charLeft > 0) {
            m_held.push_back(static_cast<char>(c));
            --m_charLeft;
            continue;
        }
        const std::size_t open = m_held.find('(');
        if (!m_held.empty() && open == std::string::npos) {
            if (c == '(') {
                m_held.push_back('(');
                continue;
            }
            release(); // a character without a reading
        } else if (!m_held.empty()) {
            // For a three-byte character with the reading yin2, open is 3 and m_held has 8 bytes,
            // so the reading is 8 - 3 - 1 = 4 long. Empty brackets fail the size test and come out
            // as plain text.
            if (c == ')' && m_held.size() > open + 1) {
                const auto* held = reinterpret_cast<const unsigned char*>(m_held.data());
                body->append("<ruby>");
                AddText(held, open, body);
                body->append("<rp>(</rp><rt>");
                AddText(held + open + 1, m_held.size() - open - 1, body);
                body->append("</rt><rp>)</rp></ruby>");
                m_held.clear();
                continue;
            }
            // m_lastChar is 0 after an ASCII byte, so this holds only when a multi-byte character
            // stands directly before the new bracket.
            if (c == '(' && m_lastChar > open) {
                // 注 of "，(注(zhu4))": the bracket belongs to the last character.
                AddText(reinterpret_cast<const unsigned char*>(m_held.data()), m_lastChar, body);
                m_held.erase(0, m_lastChar);
                m_held.push_back('(');
                m_lastChar = 0;
                continue;
            }
            // The difference counts the bracket too: a reading of 96 bytes can still be closed,
            // but any other byte after it releases everything. The current byte then goes on below
            // as if nothing had been held.
            if (m_held.size() - open > kLongestReading ||
                (c < 0x80 &&
                 (c == '(' || c == ')' || c < 0x20 || c == '<' || c == '>' || c == '&'))) {
                release();
            } else {
                // A GBK or UTF-8 character of the reading is taken whole.
                m_lastChar = c >= 0x80 ? m_held.size() : 0;
                m_held.push_back(static_cast<char>(c));
                m_charLeft = TrailBytes(c, m_target);
                continue;
            }
        }
        if (c >= 0x80) {
            // A character that may be followed by its reading.
            m_lastChar = 0;
            m_held.push_back(static_cast<char>(c));
            m_charLeft = TrailBytes(c, m_target);
        } else {
            AddText(&c, 1, body);
        }
    }
}

void CPageBody::AddText(const unsigned char* data, std::size_t length, std::string* body) {
    if (m_target != Encoding::kUnicode) {
        EscapeBytes(data, length, body);
        return;
    }
    for (const unsigned char* at = data; at < data + length; ++at) {
        // The low byte waits in a member, so a unit may span two calls. The bytes 2D 4E give 45 +
        // 256 * 78 = 20013.
        if (!m_haveLow) {
            m_low = *at;
            m_haveLow = true;
            continue;
        }
        m_haveLow = false;
        AppendReference(m_low + 256u * *at, body);
    }
}

void CPageBody::Finish(std::string* body) {
    if (m_recoder) {
        m_recoder->Finish(body);
        return;
    }
    // A character still waiting for a bracket, or a reading never closed, is written as ordinary
    // text.
    AddText(reinterpret_cast<const unsigned char*>(m_held.data()), m_held.size(), body);
    m_held.clear();
    m_charLeft = 0;
}

std::string BuildPageBody(const ConvertResult& result, EncodingCode target) {
    std::string body;
    // Two UNICODE bytes become at most eight characters, as for 65535, hence the factor 4. For
    // other targets the size is a starting guess that escapes can exceed.
    body.reserve(target == Encoding::kUnicode ? ResultLength(result) * 4 : ResultLength(result));
    CPageBody page(target);
    ForEachItem(result,
                [&](const unsigned char* data, std::size_t length) { page.Add(data, length, &body); });
    page.Finish(&body);
    return body;
}

const char* CharsetForCode(EncodingCode target) {
    // GB text, and the readings written in it, are labelled as GB2312 pages
    // always were.
    if (target == Encoding::kGb || target == Encoding::kPinyin ||
        target == Encoding::kComponents) {
        return "gb2312";
    }
    // The first table entry with this target and a label wins, so the table's order matters where
    // several share a target.
    for (const EncodingInfo& encoding : AllEncodings()) {
        if (encoding.pageTarget == target && encoding.pageCharset != nullptr) {
            return encoding.pageCharset;
        }
    }
    return "";
}

std::string ComposeResultPage(const std::string& body, EncodingCode target) {
    return std::string(kPageHead) + CharsetForCode(target) + kPageBodyStart + body + kPageEnd;
}

bool CResultPageWriter::Open(const std::filesystem::path& pagePath,
                             const std::vector<FileIdentity>& untouchable, std::string* error) {
    // The body is asked first, so a page that cannot be made never gets as far as opening the
    // file.
    if (!m_body.Ready(error) ||
        !m_file.Open(pagePath.string(), untouchable, error, COutputFile::Links::kReplace)) {
        return false;
    }
    m_pending = std::string(kPageHead) + CharsetForCode(m_target) + kPageBodyStart;
    return true;
}

// The first error sticks: while m_error is set, nothing more is written and each flush returns
// false. The pending text is dropped either way, so it does not pile up after a failure.
bool CResultPageWriter::Flush() {
    const bool ok = m_error.empty() &&
                    m_file.Write(reinterpret_cast<const unsigned char*>(m_pending.data()),
                                 m_pending.size(), &m_error);
    m_pending.clear();
    return ok;
}

bool CResultPageWriter::Write(const unsigned char* data, std::size_t length) {
    m_body.Add(data, length, &m_pending);
    // True may only mean that the text is still waiting in memory.
    return m_pending.size() < kPageFlush || Flush();
}

void CResultPageWriter::WriteText(const std::string& text) {
    m_pending += text;
    if (m_pending.size() >= kPageFlush) {
        // The result can be dropped here because the error stays in m_error and makes Finish fail.
        Flush();
    }
}

bool CResultPageWriter::Finish(std::string* error) {
    // The body's held text has to come before the closing markup. Commit is reached only when the
    // last flush succeeded; otherwise the file is aborted.
    m_body.Finish(&m_pending);
    m_pending += kPageEnd;
    if (!Flush() || !m_file.Commit(&m_error)) {
        *error = m_error;
        m_file.Abort();
        return false;
    }
    return true;
}

bool CHexViewSink::Write(const unsigned char* data, std::size_t length) {
    // m_kept never outgrows m_limit, so the subtraction cannot wrap. With a limit of 100 and 90
    // kept, 30 new bytes add 10 to m_kept and 30 to m_total.
    const std::size_t keep = std::min(length, m_limit - m_kept.size());
    m_kept.insert(m_kept.end(), data, data + keep);
    m_total += length;
    // Stays true past the limit so that the conversion runs on and the total covers all of it.
    return true;
}

namespace {

// Runs the order the writer needs: Open, the caller's text, Finish. No file is named as
// untouchable, and the error text is dropped, so callers learn only whether it worked.
template <typename Body>
bool WritePage(EncodingCode target, const std::filesystem::path& pagePath, Body writeBody) {
    CResultPageWriter writer(target);
    std::string error;
    if (!writer.Open(pagePath, {}, &error)) {
        return false;
    }
    writeBody(writer);
    return writer.Finish(&error);
}

} // namespace

bool WritePageFile(const std::string& body, EncodingCode target,
                   const std::filesystem::path& pagePath) {
    // The body is page text already: it goes in as it is, not as a result.
    return WritePage(target, pagePath, [&](CResultPageWriter& writer) {
        writer.WriteText(body);
    });
}

bool WritePageFile(const ConvertResult& result, EncodingCode target,
                   const std::filesystem::path& pagePath) {
    return WritePage(target, pagePath, [&](CResultPageWriter& writer) {
        ForEachItem(result, [&](const unsigned char* data, std::size_t length) {
            // A failed write does not stop the visits; Finish reports it at the end.
            writer.Write(data, length);
        });
    });
}

std::string WriteResultPage(const std::string& body, EncodingCode target,
                            const std::filesystem::path& pagePath, bool* written) {
    const bool ok = WritePageFile(body, target, pagePath);
    if (written != nullptr) {
        *written = ok;
    }
    // The page text is returned even if the file could not be written; only *written tells the two
    // cases apart.
    return ComposeResultPage(body, target);
}
