// GB text to character components: the pinyin converter with the phrase table
// "splittable.txt".
#pragma once

#include "converters/GbToPinyin.h"

namespace morvane {

class CGbSplitter final : public CGbToPinyin {
public:
    std::int32_t Load(const char* folder) override;
};

} // namespace morvane
