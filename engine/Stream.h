// The streaming driver: carries one text through one or more converters in
// chunks of bounded size, whatever the text's length, and hands the output to
// a sink. Every front end converts through it.
#pragma once

#include "converters/Converter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

// Grows without initialising what it adds: a converter writes an output
// buffer before anything reads it, and zeroing the whole worst-case room
// would fault in pages (several times what a chunk's output needs) that the
// output never reaches.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <class U, class... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using OutputBuffer = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

// Where a stream's output goes. The bytes are lent for the duration of the
// call.
class CByteSink {
public:
    CByteSink() = default;
    CByteSink(const CByteSink&) = delete;
    CByteSink& operator=(const CByteSink&) = delete;
    virtual ~CByteSink() = default;

    // false stops the stream; the sink keeps the reason.
    virtual bool Write(const unsigned char* data, std::size_t length) = 0;

    // Hands over a whole buffer whose first used bytes are output. A sink that
    // keeps the buffer (to write it on another thread) swaps in another one;
    // the stream makes it the size it needs.
    virtual bool Hand(OutputBuffer& buffer, std::size_t used) { return Write(buffer.data(), used); }
};

// Appends a stream's output to the text it points at; with none, drops it.
class CStringSink final : public CByteSink {
public:
    explicit CStringSink(std::string* target = nullptr) : text(target) {}
    bool Write(const unsigned char* data, std::size_t length) override {
        if (text != nullptr) {
            text->append(reinterpret_cast<const char*>(data), length);
        }
        return true;
    }
    std::string* text;
};

// One converter of a stream with the state it starts the text in. The
// converter is only read; the stream owns a copy of the state. A converter
// the engine shares between streams is owned by the engine; one that a plan
// made for its request alone (a text form in a style) is owned through
// `owned` by the plan and by the streams that run it.
struct StreamStage {
    StreamStage() = default;
    StreamStage(const CConverter* stageConverter, const ConvertState& stageStart,
                std::shared_ptr<const CConverter> stageOwned = nullptr)
        : converter(stageConverter), start(stageStart), owned(std::move(stageOwned)) {}

    const CConverter* converter = nullptr;
    ConvertState start;
    std::shared_ptr<const CConverter> owned;
};

class CConversionStream {
public:
    enum class Status {
        kConverting,
        kFinished,
        kConverterFailed, // a converter refused to go on
        kSinkFailed,      // the sink refused the output
        kFaultFound,      // malformed or unmappable text, with StopAtFirstFault
    };

    // A chunk is the most input converted in one go; buffers are sized from
    // it, so memory stays bounded whatever the text's size.
    static constexpr std::size_t kDefaultChunk = std::size_t{256} << 10;

    CConversionStream(std::vector<StreamStage> stages, CByteSink& sink,
                      std::size_t chunk = kDefaultChunk);
    CConversionStream(const CConversionStream&) = delete;
    CConversionStream& operator=(const CConversionStream&) = delete;
    ~CConversionStream();

    // Room to read the next input into directly, at least one byte while the
    // stream is converting: a reader fills it and calls Commit.
    unsigned char* InputSpace(std::size_t* room);
    bool Commit(std::size_t length);

    // Copies and converts any amount of input.
    bool Feed(const unsigned char* data, std::size_t length);

    // The text has ended: flushes every stage. Returns true when the whole
    // text reached the sink.
    bool Finish();

    // Stops the stream at the first malformed or unmappable text, before the
    // output of the step that met it reaches the sink. With countTheRest the
    // sink still gets nothing more, but the text is converted to its end so
    // that Faults() counts all of it; Finish then returns false with
    // kFaultFound.
    void StopAtFirstFault(bool countTheRest = false) {
        m_stopAtFault = true;
        m_countAfterFault = countTheRest;
    }

    Status State() const { return m_status; }
    std::uint64_t BytesIn() const { return m_bytesIn; }
    std::uint64_t BytesOut() const { return m_bytesOut; }
    // Faults of every stage. Offsets are those of the input text for the
    // first stage; a later stage's faults are counted without an offset.
    TextFaults Faults() const;

private:
    struct Stage;

    bool Pump(std::size_t index, bool final);
    bool Deliver(std::size_t index, bool final);

    std::vector<std::unique_ptr<Stage>> m_stages;
    CByteSink& m_sink;
    OutputBuffer m_output; // the last stage's output
    std::size_t m_outputSize = 0;
    std::size_t m_outputUsed = 0;
    Status m_status = Status::kConverting;
    bool m_stopAtFault = false;
    bool m_countAfterFault = false;
    bool m_withholding = false; // a fault was met: output goes nowhere
    std::uint64_t m_bytesIn = 0;
    std::uint64_t m_bytesOut = 0;
};

} // namespace morvane
