#include "converters/GbSplitter.h"

std::int32_t CGbSplitter::Load(const char* folder) {
    return LoadTable(folder, "splittable.txt");
}
