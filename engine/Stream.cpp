#include "engine/Stream.h"

#include <algorithm>
#include <cstring>

namespace morvane {

namespace {

// Room kept in front of a stage's input for the tail the last step left:
// an incomplete character, or the part of a text a longer word could match.
constexpr std::size_t kCarryRoom = 4096;

// A converter whose output is bounded by a small multiple of its input gets
// room for a whole chunk's output, so that a chunk is one step and one write;
// the others get this much and go round.
constexpr std::size_t kLargestBoundedOutput = std::size_t{8} << 20;

std::size_t OutputRoomFor(const CConverter& converter, std::size_t chunk) {
    const std::size_t bound = converter.MaxOutput(chunk + kCarryRoom);
    const std::size_t least = 2 * converter.MaxUnitOutput();
    if (bound == SIZE_MAX || bound > kLargestBoundedOutput) {
        return std::max(chunk, least);
    }
    return std::max(bound, least);
}

} // namespace

struct CConversionStream::Stage {
    const CConverter* converter;
    std::shared_ptr<const CConverter> owned; // when the plan made it for this stream
    ConvertState state;
    // Input waiting for this stage: [begin, end) of buffer. The previous
    // stage (or the reader) writes behind end.
    // Not zeroed: only what was written is ever read, and a stream for a
    // small file should cost little.
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
        unsigned char* data() { return bytes.get(); }
        std::size_t size() const { return capacity; }
    } buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t offset = 0; // of buffer[begin] in this stage's input text
    TextFaults faults;
    bool finished = false;
};

CConversionStream::CConversionStream(std::vector<StreamStage> stages, CByteSink& sink,
                                     std::size_t chunk)
    : m_sink(sink) {
    chunk = std::max<std::size_t>(chunk, 64);
    std::size_t inputRoom = chunk;
    for (const StreamStage& planned : stages) {
        auto stage = std::make_unique<Stage>();
        stage->converter = planned.converter;
        stage->owned = planned.owned;
        stage->state = planned.start;
        stage->buffer.capacity = kCarryRoom + inputRoom;
        stage->buffer.bytes.reset(new unsigned char[stage->buffer.capacity]);
        inputRoom = OutputRoomFor(*planned.converter, inputRoom);
        m_stages.push_back(std::move(stage));
    }
    m_outputSize = inputRoom;
    m_output.resize(m_outputSize);
    if (m_stages.empty()) {
        m_status = Status::kConverterFailed;
    }
}

CConversionStream::~CConversionStream() = default;

unsigned char* CConversionStream::InputSpace(std::size_t* room) {
    if (m_status != Status::kConverting) {
        *room = 0;
        return nullptr;
    }
    Stage& first = *m_stages.front();
    *room = first.buffer.size() - first.end;
    return first.buffer.data() + first.end;
}

bool CConversionStream::Commit(std::size_t length) {
    if (m_status != Status::kConverting) {
        return false;
    }
    Stage& first = *m_stages.front();
    first.end += std::min(length, first.buffer.size() - first.end);
    m_bytesIn += length;
    // What is converted goes out now, through every stage: a reader of a
    // pipe sees each line as soon as it was written.
    return Deliver(0, false);
}

bool CConversionStream::Feed(const unsigned char* data, std::size_t length) {
    while (length > 0) {
        std::size_t room = 0;
        unsigned char* space = InputSpace(&room);
        if (space == nullptr) {
            return false;
        }
        const std::size_t take = std::min(room, length);
        std::memcpy(space, data, take);
        if (!Commit(take)) {
            return false;
        }
        data += take;
        length -= take;
    }
    return m_status == Status::kConverting;
}

bool CConversionStream::Finish() {
    if (m_status != Status::kConverting) {
        return false;
    }
    for (std::size_t index = 0; index < m_stages.size(); ++index) {
        if (!Pump(index, true)) {
            return false;
        }
    }
    if (!Deliver(m_stages.size(), true)) {
        return false;
    }
    m_status = m_withholding ? Status::kFaultFound : Status::kFinished;
    return !m_withholding;
}

// Converts what waits for stage index into the next stage's input or the
// output, making room there by pumping onwards when it runs out. A final pump
// leaves nothing behind.
bool CConversionStream::Pump(std::size_t index, bool final) {
    Stage& stage = *m_stages[index];
    const bool last = index + 1 == m_stages.size();
    for (;;) {
        unsigned char* output;
        std::size_t room;
        if (last) {
            output = m_output.data() + m_outputUsed;
            room = m_output.size() - m_outputUsed;
        } else {
            Stage& next = *m_stages[index + 1];
            output = next.buffer.data() + next.end;
            room = next.buffer.size() - next.end;
        }
        ConvertStep step;
        step.input = stage.buffer.data() + stage.begin;
        step.inputLength = stage.end - stage.begin;
        step.output = output;
        step.outputCapacity = room;
        step.final = final;
        step.inputOffset = stage.offset;
        step.faults = stage.faults;
        if (stage.converter->Step(step, stage.state) < 0) {
            m_status = Status::kConverterFailed;
            return false;
        }
        stage.faults = step.faults;
        if (m_stopAtFault && step.faults.Any() && !m_withholding) {
            if (!m_countAfterFault) {
                m_status = Status::kFaultFound;
                return false;
            }
            m_withholding = true;
        }
        stage.begin += step.consumed;
        stage.offset += step.consumed;
        if (last) {
            m_outputUsed += step.produced;
        } else {
            m_stages[index + 1]->end += step.produced;
        }
        const bool roomRanOut = room - step.produced < stage.converter->MaxUnitOutput();
        if (!roomRanOut) {
            break;
        }
        // Make room downstream, then go on with what is left here.
        if (!Deliver(index + 1, false)) {
            return false;
        }
    }
    // The unconverted tail moves to the front, for the next input to follow.
    const std::size_t tail = stage.end - stage.begin;
    if (tail > kCarryRoom) {
        // A converter must not hold back more than a character or a word.
        m_status = Status::kConverterFailed;
        return false;
    }
    if (final && tail != 0) {
        m_status = Status::kConverterFailed;
        return false;
    }
    std::memmove(stage.buffer.data(), stage.buffer.data() + stage.begin, tail);
    stage.begin = 0;
    stage.end = tail;
    return true;
}

// Hands on everything that waits behind stage index: to the sink when index
// is past the last stage, else through the stages that follow.
bool CConversionStream::Deliver(std::size_t index, bool final) {
    if (index < m_stages.size()) {
        return Pump(index, final) && Deliver(index + 1, final);
    }
    if (m_outputUsed == 0) {
        return true;
    }
    if (m_withholding) {
        m_outputUsed = 0;
        return true;
    }
    if (!m_sink.Hand(m_output, m_outputUsed)) {
        m_status = Status::kSinkFailed;
        return false;
    }
    m_bytesOut += m_outputUsed;
    m_outputUsed = 0;
    if (m_output.size() != m_outputSize) {
        m_output.resize(m_outputSize);
    }
    return true;
}

TextFaults CConversionStream::Faults() const {
    TextFaults total;
    for (std::size_t index = 0; index < m_stages.size(); ++index) {
        const TextFaults& faults = m_stages[index]->faults;
        total.malformed += faults.malformed;
        total.unmappable += faults.unmappable;
        if (faults.orderFromMark != TextFaults::MarkOrder::kAsAsked) {
            total.orderFromMark = faults.orderFromMark;
        }
        if (index == 0) {
            total.firstMalformedAt = faults.firstMalformedAt;
            total.firstUnmappableAt = faults.firstUnmappableAt;
        }
    }
    return total;
}

} // namespace morvane
