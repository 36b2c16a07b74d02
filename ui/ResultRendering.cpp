#include "ui/ResultRendering.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

template <typename Visit> void ForEachByte(const ConvertResult& result, Visit visit) {
    for (std::int32_t i = 0; i < result.count && result.items != nullptr; ++i) {
        const ResultItem& item = result.items[i];
        for (std::int32_t j = 0; j < item.length && item.data != nullptr; ++j) {
            visit(item.data[j]);
        }
    }
}

} // namespace

std::size_t ResultLength(const ConvertResult& result) {
    std::size_t total = 0;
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
    text.reserve(total * 3 + (total / 20) * 2);
    std::size_t counter = 0;
    ForEachByte(result, [&](unsigned char b) {
        if (counter == total) {
            return;
        }
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
        text += ' ';
        if (++counter % 20 == 0) {
            text += "\r\n";
        }
    });
    return text;
}

std::string BuildPageBody(const ConvertResult& result, EncodingCode target) {
    std::string body;
    if (target == Encoding::kUnicode) {
        body.reserve(ResultLength(result) * 4);
        bool haveLow = false;
        unsigned low = 0;
        char reference[16];
        ForEachByte(result, [&](unsigned char b) {
            if (!haveLow) {
                low = b;
                haveLow = true;
                return;
            }
            const int n = std::snprintf(reference, sizeof reference, "&#%u;", low + 256u * b);
            body.append(reference, static_cast<std::size_t>(n));
            haveLow = false;
        });
        return body;
    }
    body.reserve(ResultLength(result));
    ForEachByte(result, [&](unsigned char b) {
        switch (b) {
        case 0:
            body += '\n';
            break;
        case '&':
            body += "&amp;";
            break;
        case '<':
            body += "&lt;";
            break;
        case '>':
            body += "&gt;";
            break;
        default:
            body += static_cast<char>(b);
        }
    });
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

std::string WriteResultPage(const std::string& body, EncodingCode target,
                            const std::filesystem::path& pagePath, bool* written) {
    std::string page = ComposeResultPage(body, target);
    std::ofstream file(pagePath, std::ios::out | std::ios::trunc);
    if (file) {
        file.write(page.data(), static_cast<std::streamsize>(page.size()));
        file.close();
    }
    if (written != nullptr) {
        *written = !file.fail();
    }
    return page;
}
