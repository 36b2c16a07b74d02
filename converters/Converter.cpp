/*
 * Supplies the base converter's fallback answers and ConvertWhole, the shared route from a
 * streaming Step to a one-shot conversion. ConvertWhole sizes a heap buffer from MaxOutput and
 * MaxUnitOutput, runs the derived class's Step until nothing is left to do, then lends the result
 * to the callback. Progress is kept in a local copy of the state, so a failed call changes only
 * the caller's pending count.
 */
#include "converters/Converter.h"

#include <cstdlib>
#include <cstring>

namespace morvane {

CConverter::~CConverter() = default;

std::int32_t CConverter::Convert(const unsigned char*, std::int32_t, OutputCallback, void*,
                                 ConvertState*) {
    return 0;
}

std::int32_t CConverter::Load(const char*) {
    return 0;
}

std::int32_t CConverter::GetTypeConstant(std::int32_t, std::int32_t, std::int32_t) {
    return -1;
}

std::int32_t CConverter::Step(ConvertStep&, ConvertState&) const {
    return -1;
}

std::size_t CConverter::MaxUnitOutput() const {
    return 16;
}

// SIZE_MAX sends ConvertWhole down its guess-and-grow path.
std::size_t CConverter::MaxOutput(std::size_t) const {
    return SIZE_MAX;
}

std::int32_t CConverter::ConvertWhole(const unsigned char* input, std::int32_t length,
                                      OutputCallback callback, void* userData, ConvertState* state,
                                      bool final, bool acceptEmpty) {
    // A null input with length 0 passes when acceptEmpty is set, and Step still runs, so an ending
    // can be written.
    if (length < 0 || (length == 0 && !acceptEmpty) || (input == nullptr && length > 0)) {
        state->pending = length;
        return -1;
    }
    constexpr std::size_t kLargestDelivery = 0x7FFFFFFE; // the callback's length, plus one
    const auto inputLength = static_cast<std::size_t>(length);
    const std::size_t bound = MaxOutput(inputLength);
    const std::size_t minimum = MaxUnitOutput() + 1;
    // Unbounded forms start from a guess and grow; the one step then resumes
    // where the output ran out of room.
    std::size_t capacity = bound != SIZE_MAX ? bound + 1 : 2 * inputLength + 64;
    // Guarantees the first step room for one unit plus the closing zero: with the default of 16, a
    // bound of 5 gives 6, raised to 17.
    capacity = capacity < minimum ? minimum : capacity;
    auto* output = static_cast<unsigned char*>(std::malloc(capacity));
    if (output == nullptr) {
        state->pending = length;
        return -1;
    }
    ConvertState working = *state;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    std::int32_t status = 0;
    for (;;) {
        ConvertStep step;
        step.input = input + consumed;
        step.inputLength = inputLength - consumed;
        step.output = output + produced;
        // One byte stays reserved for the zero written after the loop.
        step.outputCapacity = capacity - produced - 1;
        step.final = final;
        step.inputOffset = consumed;
        status = Step(step, working);
        consumed += step.consumed;
        produced += step.produced;
        const bool roomRanOut = capacity - produced - 1 < MaxUnitOutput();
        // A final step that consumed everything but ran short of room goes round again, since its
        // ending may be unwritten. Each step starts with at least MaxUnitOutput() bytes, so one
        // that makes no progress has finished.
        const bool done = status < 0 || !roomRanOut || (consumed == inputLength && !final) ||
                          (step.consumed == 0 && step.produced == 0);
        if (done) {
            break;
        }
        if (capacity > kLargestDelivery) {
            status = -1;
            break;
        }
        // A separate pointer keeps the old block reachable, to be freed below if growing fails.
        auto* grown = static_cast<unsigned char*>(std::realloc(output, capacity * 2));
        if (grown == nullptr) {
            status = -1;
            break;
        }
        output = grown;
        capacity *= 2;
    }
    if (status < 0 || produced > kLargestDelivery) {
        std::free(output);
        state->pending = length;
        return -1;
    }
    output[produced] = 0;
    working.pending = static_cast<std::int32_t>(inputLength - consumed);
    *state = working;
    callback(output, static_cast<std::int32_t>(produced), state->pending, userData);
    std::free(output);
    return 0;
}

} // namespace morvane
