/*
 * Both entry points only delegate: Convert to ConvertWhole, Step to the shared transcoding
 * template.
 */
#include "converters/Utf8ToUni.h"

#include "converters/Codecs.h"

namespace morvane {

std::int32_t CUtf8ToUni::Convert(const unsigned char* input, std::int32_t length,
                                 OutputCallback callback, void* userData, ConvertState* state) {
    return ConvertWhole(input, length, callback, userData, state, false, false);
}

std::int32_t CUtf8ToUni::Step(ConvertStep& step, ConvertState& state) const {
    // Reader and writer are temporaries, so whatever must outlast this call has to be in step or
    // state.
    codec::TranscodeStep(codec::Utf8Reader(), codec::Utf16Writer<false>(), step, state);
    return 0;
}

} // namespace morvane
