// The one table of operations: what a user can ask for, by the text the list
// shows or by a short ASCII alias, and the (source, target, byte order) the
// engine serves it with.
#pragma once

#include "converters/Converter.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace morvane {

struct OperationInfo {
    const char* text;  // as the operation list shows it, e.g. "GB-->BIG5"
    const char* alias; // short ASCII name for the command line, e.g. "gb2big5"
    EncodingCode source;
    EncodingCode target;
    // ConvertState::bigEndian at the start of a text: the byte order of the
    // UNICODE side.
    std::int32_t bigEndian;
};

// In the order the dialog adds them to its list.
std::span<const OperationInfo> AllOperations();

// By its text (exactly) or its alias (ignoring ASCII case); null if none.
const OperationInfo* FindOperation(std::string_view textOrAlias);

} // namespace morvane
