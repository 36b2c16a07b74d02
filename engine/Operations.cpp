/*
 * Holds the fixed list of named operations, tying each one's text and short alias to its source
 * encoding, target encoding and byte-order flag. Lookups scan the table in order and return
 * pointers into it, not copies. The table is constant static data, so these pointers stay valid
 * for the whole run and need no lock or release.
 */
#include "engine/Operations.h"
#include "support/AsciiCase.h"

namespace morvane {

namespace {

// Every operation but "UNICODE-little-endian-->GBK" tells the converters the
// UNICODE side is big-endian; only the UNICODE reader looks at it, and the
// UNICODE writers produce little-endian whatever it says.
constexpr OperationInfo kOperations[] = {
    {"GB-->BIG5", "gb2big5", Encoding::kGb, Encoding::kBig5, 1},
    {"GBK-->BIG5", "gbk2big5", Encoding::kGbk, Encoding::kBig5, 1},
    {"GB-->UTF8", "gb2utf8", Encoding::kGb, Encoding::kUtf8, 1},
    {"GBK-->UNICODE-little-endian", "gbk2utf16le", Encoding::kGbk, Encoding::kUnicode, 1},
    {"UNICODE-little-endian-->GBK", "utf16le2gbk", Encoding::kUnicode, Encoding::kGbk, 0},
    {"UNICODE-big-endian-->GBK", "utf16be2gbk", Encoding::kUnicode, Encoding::kGbk, 1},
    {"UTF7-->UNICODE-little-endian", "utf7toutf16le", Encoding::kUtf7, Encoding::kUnicode, 1},
    {"UTF8-->UNICODE-little-endian", "utf8toutf16le", Encoding::kUtf8, Encoding::kUnicode, 1},
    {"HZ-->GB", "hz2gb", Encoding::kHz, Encoding::kGb, 1},
    {"GB-->拼音", "gb2pinyin", Encoding::kGb, Encoding::kPinyin, 1},
    {"GB-->字体拆分", "gb2components", Encoding::kGb, Encoding::kComponents, 1},
    {"BIG5-->GB", "big5togb", Encoding::kBig5, Encoding::kGb, 1},
    {"BIG5-->UTF8", "big5toutf8", Encoding::kBig5, Encoding::kUtf8, 1},
    {"UTF8-->GBK", "utf8togbk", Encoding::kUtf8, Encoding::kGbk, 1},
    {"GB-->HZ", "gb2hz", Encoding::kGb, Encoding::kHz, 1},
    {"GB18030-->UTF8", "gb18030toutf8", Encoding::kGb18030, Encoding::kUtf8, 1},
    {"UTF8-->GB18030", "utf8togb18030", Encoding::kUtf8, Encoding::kGb18030, 1},
};

} // namespace

std::span<const OperationInfo> AllOperations() {
    return kOperations;
}

// An exact match on the full text is tried on every row before any alias. Only aliases ignore
// ASCII case: "GB2BIG5" finds the first row, while "gb-->big5" finds nothing and gives null, which
// callers must check.
const OperationInfo* FindOperation(std::string_view textOrAlias) {
    for (const OperationInfo& operation : kOperations) {
        if (textOrAlias == operation.text) {
            return &operation;
        }
    }
    for (const OperationInfo& operation : kOperations) {
        if (SameIgnoringAsciiCase(textOrAlias, operation.alias)) {
            return &operation;
        }
    }
    return nullptr;
}

} // namespace morvane
