// The operation list as a Chinese user sees it: sorted by the GB bytes.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kShownOrder = {
    "GB-->BIG5",
    "GB-->UTF8",
    "GB-->拼音",
    "GB-->字体拆分",
    "GBK-->BIG5",
    "GBK-->UNICODE-little-endian",
    "HZ-->GB",
    "UNICODE-big-endian-->GBK",
    "UNICODE-little-endian-->GBK",
    "UTF7-->UNICODE-little-endian",
    "UTF8-->UNICODE-little-endian",
};
