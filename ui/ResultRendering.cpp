/*
 * Renders the bytes of a ConvertResult as hex text or as HTML. Body text is made in one place,
 * EmitPageBody, whose sink decides where the pieces go: into a string for BuildPageBody, or
 * straight to disk for the WritePageFile that takes a result. ComposeResultPage supplies the
 * markup around a body, and WritePage splits that same markup at "</body>" to write the body in
 * between.
 */
#include "ui/ResultRendering.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace {

// Visits the first limit bytes of all items in order.
template <typename Visit>
void ForEachByte(const ConvertResult& result, Visit visit, std::size_t limit = SIZE_MAX) {
    // A null array, null data and negative counts or lengths all end up visiting nothing.
    for (std::int32_t i = 0; i < result.count && result.items != nullptr; ++i) {
        const ResultItem& item = result.items[i];
        for (std::int32_t j = 0; j < item.length && item.data != nullptr; ++j) {
            // Tested before the visit, so a limit of 0 visits nothing; the wrapped value left
            // behind is not used, as the function returns at once.
            if (limit-- == 0) {
                return;
            }
            visit(item.data[j]);
        }
    }
}

} // namespace

std::size_t ResultLength(const ConvertResult& result) {
    std::size_t total = 0;
    // Skips the same items as ForEachByte, so the total equals the number of bytes it would visit.
    for (std::int32_t i = 0; i < result.count && result.items != nullptr; ++i) {
        const ResultItem& item = result.items[i];
        if (item.data != nullptr && item.length > 0) {
            total += static_cast<std::size_t>(item.length);
        }
    }
    return total;
}

std::string FormatHexView(const ConvertResult& result, std::size_t maxBytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    const std::size_t total = std::min(ResultLength(result), maxBytes);
    // Exact size: three characters a byte and two for each full line, so 40 bytes take 120 + 4 =
    // 124.
    text.reserve(total * 3 + (total / 20) * 2);
    std::size_t counter = 0;
    ForEachByte(
        result,
        [&](unsigned char b) {
            text += kDigits[b >> 4];
            text += kDigits[b & 0x0F];
            text += ' ';
            // Counted before the test, so the break follows the 20th byte, even when that byte is
            // the last.
            if (++counter % 20 == 0) {
                text += "\r\n";
            }
        },
        total);
    return text;
}

namespace {

// Hands the page body of result to sink(data, size) piece by piece, so a large
// body can go to a file without being held whole in memory.
template <typename Sink>
void EmitPageBody(const ConvertResult& result, EncodingCode target, Sink sink) {
    if (target == Encoding::kUnicode) {
        // Formatted by hand: a large result has millions of references.
        char buffer[64 * 1024];
        std::size_t used = 0;
        // Kept outside the visitor because a 16-bit unit may have its low byte at the end of one
        // item and its high byte at the start of the next.
        bool haveLow = false;
        unsigned low = 0;
        ForEachByte(result, [&](unsigned char b) {
            if (!haveLow) {
                low = b;
                haveLow = true;
                return;
            }
            haveLow = false;
            // The longest reference, "&#65535;", takes 8 bytes, so the buffer is emptied while one
            // still fits.
            if (used + 8 > sizeof buffer) {
                sink(buffer, used);
                used = 0;
            }
            // The bytes 2D 4E give 45 + 256 * 78 = 20013, written as "&#20013;".
            unsigned value = low + 256u * b;
            char digits[5];
            int n = 0;
            // Digits come out last first and are copied back in reverse below. The test stands at
            // the end so that a zero unit still yields "0".
            do {
                digits[n++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value != 0);
            buffer[used++] = '&';
            buffer[used++] = '#';
            while (n > 0) {
                buffer[used++] = digits[--n];
            }
            buffer[used++] = ';';
        });
        // Hands over what is left since the last flush, which may be nothing.
        sink(buffer, used);
        return;
    }
    for (std::int32_t i = 0; i < result.count && result.items != nullptr; ++i) {
        const ResultItem& item = result.items[i];
        if (item.data == nullptr || item.length <= 0) {
            continue;
        }
        const char* at = reinterpret_cast<const char*>(item.data);
        const char* const end = at + item.length;
        while (at < end) {
            // Plain bytes go out in whole runs instead of one by one; the run is empty when a
            // special byte comes first.
            const char* markup = std::find_if(
                at, end, [](char c) { return c == '\0' || c == '&' || c == '<' || c == '>'; });
            sink(at, static_cast<std::size_t>(markup - at));
            if (markup == end) {
                break;
            }
            switch (*markup) {
            case '\0':
                sink("\n", 1);
                break;
            case '&':
                sink("&amp;", 5);
                break;
            case '<':
                sink("&lt;", 4);
                break;
            default:
                sink("&gt;", 4);
            }
            at = markup + 1;
        }
    }
}

} // namespace

std::string BuildPageBody(const ConvertResult& result, EncodingCode target) {
    std::string body;
    // Two bytes become at most 8 characters in a UNICODE body, so 4 per byte is enough. For other
    // targets this is a lower bound, and the string grows with each "&amp;" or "&lt;".
    body.reserve(target == Encoding::kUnicode ? ResultLength(result) * 4 : ResultLength(result));
    EmitPageBody(result, target,
                 [&](const char* data, std::size_t size) { body.append(data, size); });
    return body;
}

const char* CharsetForCode(EncodingCode target) {
    switch (target) {
    case Encoding::kGb:
    case Encoding::kPinyin:
    case Encoding::kComponents:
        return "gb2312";
    case Encoding::kBig5:
        return "big5";
    case Encoding::kHz:
        return "hz";
    case Encoding::kUnicode:
        return "unicode";
    case Encoding::kUtf8:
        return "utf-8";
    case Encoding::kUtf7:
        return "utf-7";
    case Encoding::kGbk:
        return "gbk";
    default:
        return "";
    }
}

std::string ComposeResultPage(const std::string& body, EncodingCode target) {
    std::string page = "<html><head><meta http-equiv=\"content-type\" content=\"text/html;charset=";
    page += CharsetForCode(target);
    page += "\"></head><body>";
    page += body;
    page += "</body></html>";
    return page;
}

namespace {

template <typename Body>
bool WritePage(EncodingCode target, const std::filesystem::path& pagePath, Body writeBody) {
    const std::string markup = ComposeResultPage("", target);
    // The body passed above is empty, so the one "</body>" is the page's own.
    const std::size_t split = markup.find("</body>");
    std::ofstream file(pagePath, std::ios::out | std::ios::trunc);
    if (file) {
        file.write(markup.data(), static_cast<std::streamsize>(split));
        writeBody(file);
        file.write(markup.data() + split, static_cast<std::streamsize>(markup.size() - split));
        // Closing flushes the last bytes, and a failure there sets the state tested below. A file
        // that did not open has failed already.
        file.close();
    }
    return !file.fail();
}

} // namespace

bool WritePageFile(const std::string& body, EncodingCode target,
                   const std::filesystem::path& pagePath) {
    return WritePage(target, pagePath, [&](std::ofstream& file) {
        file.write(body.data(), static_cast<std::streamsize>(body.size()));
    });
}

bool WritePageFile(const ConvertResult& result, EncodingCode target,
                   const std::filesystem::path& pagePath) {
    return WritePage(target, pagePath, [&](std::ofstream& file) {
        EmitPageBody(result, target, [&](const char* data, std::size_t size) {
            file.write(data, static_cast<std::streamsize>(size));
        });
    });
}

std::string WriteResultPage(const std::string& body, EncodingCode target,
                            const std::filesystem::path& pagePath, bool* written) {
    const bool ok = WritePageFile(body, target, pagePath);
    if (written != nullptr) {
        *written = ok;
    }
    // The page text is returned even when the file could not be written; *written tells the two
    // cases apart.
    return ComposeResultPage(body, target);
}
