/*
 * Loads splittable.txt into the inherited phrase table, which does the conversion.
 */
#include "converters/GbSplitter.h"

namespace morvane {

std::int32_t CGbSplitter::Load(const char* folder) {
    return LoadTable(folder, "splittable.txt");
}

} // namespace morvane
