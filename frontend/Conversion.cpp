/*
 * Runs one conversion from an input file to an output file, to observers, or both, and words its
 * faults for the user. The calling thread reads and converts, while a second thread writes the
 * finished blocks, so a write error reaches the caller only at a later block or at the end. Each
 * way out after the output is opened has to stop that writer before the output is aborted or
 * committed. The outcome, the counts and the reason travel back in one report.
 */
#include "frontend/Conversion.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

using namespace morvane;

namespace {

// Writes the output, and hands it to whoever else watches the bytes, on a
// thread of its own: the kernel's copying of one block overlaps the
// conversion of the next, which is most of a conversion's time. Buffers go
// round between the two threads; at most kDepth wait to be written.
class CBackgroundWriter final : public CByteSink {
public:
    CBackgroundWriter(COutputFile* file, const std::vector<CByteSink*>& observers)
        : m_file(file), m_observers(observers), m_thread([this] { Run(); }) {}

    ~CBackgroundWriter() override { Stop(); }

    // The bytes are only lent for the call, while the queue outlives it, so they are copied first.
    bool Write(const unsigned char* data, std::size_t length) override {
        OutputBuffer copy(data, data + length);
        return Hand(copy, length);
    }

    // Blocks the converting thread while kDepth blocks wait, which bounds the memory a slow disk
    // can cost. After a failed write it returns false, and the stream then ends with kSinkFailed.
    bool Hand(OutputBuffer& buffer, std::size_t used) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_space.wait(lock, [this] { return m_queue.size() < kDepth || m_failed; });
        if (m_failed) {
            return false;
        }
        m_queue.push_back({std::move(buffer), used});
        // A moved-from vector has an unspecified state, so it is emptied before a spare is swapped
        // in. With no spare it stays empty, and the stream resizes it after the call.
        buffer.clear();
        if (!m_spare.empty()) {
            buffer.swap(m_spare.back());
            m_spare.pop_back();
        }
        m_work.notify_one();
        return true;
    }

    // Waits until everything handed over is written; false (with the
    // reason) when a write failed.
    bool Finish(std::string* error) {
        // Joining the thread first makes its last writes visible here, so m_failed and m_error can
        // be read without the lock.
        Stop();
        if (m_failed) {
            *error = m_error;
        }
        return !m_failed;
    }

    // Ends the thread once the queue is written, or at once after a failure.
    void Stop() {
        {
            // The flag is set under the mutex so that the writer cannot miss it between testing
            // its condition and going to sleep. Later calls, such as the destructor's after
            // Finish, find nothing left to join.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_one();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // Takes no lock, so it is to be called only after Stop, when the writer thread has ended.
    const std::string& Error() const { return m_error; }

private:
    static constexpr std::size_t kDepth = 2;

    struct Block {
        OutputBuffer bytes;
        std::size_t used;
    };

    void Run() {
        for (;;) {
            Block block;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_work.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                // Stopping alone does not end the loop: blocks still queued are written first, and
                // only an empty queue or a failure returns.
                if (m_queue.empty() || m_failed) {
                    return;
                }
                block = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // The write runs without the lock, so Hand can queue the next block meanwhile. One
            // block may thus be in writing besides the kDepth that wait.
            std::string error;
            const bool written =
                m_file == nullptr || m_file->Write(block.bytes.data(), block.used, &error);
            if (written) {
                // Observers run on this thread, in output order, and see a block only after the
                // file took it. Their return value is not looked at.
                for (CByteSink* observer : m_observers) {
                    observer->Write(block.bytes.data(), block.used);
                }
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!written) {
                m_failed = true;
                m_error = error;
                // Blocks after a failed one are dropped, since writing them would leave a gap in
                // the output.
                m_queue.clear();
            }
            m_spare.push_back(std::move(block.bytes));
            m_space.notify_one();
        }
    }

    COutputFile* m_file;
    const std::vector<CByteSink*>& m_observers;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_space;
    std::deque<Block> m_queue;
    std::vector<OutputBuffer> m_spare;
    bool m_stopping = false;
    bool m_failed = false;
    std::string m_error;
    // Declared last because members are initialised in this order: Run must not start before the
    // mutex, the queue and the flags exist.
    std::thread m_thread;
};

ConversionReport Fail(ConversionReport report, ConversionReport::Outcome outcome,
                      const std::string& file, const std::string& reason) {
    report.outcome = outcome;
    report.failedFile = file;
    report.reason = reason;
    return report;
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

ConversionReport RunConversion(const ConversionRequest& request) {
    using Outcome = ConversionReport::Outcome;
    ConversionReport report;
    CInputFile input;
    std::string error;
    if (!(request.listedInput ? input.OpenListed(request.input, *request.listedInput, &error)
                              : input.Open(request.input, &error))) {
        return Fail(report, Outcome::kInputUnreadable, request.input, error);
    }
    report.input = input.Identity();

    std::vector<FileIdentity> untouchable = request.untouchable;
    // The input joins the identities passed to output.Open, in a copy, so the request stays
    // unchanged.
    if (input.Identity().regular) {
        untouchable.push_back(input.Identity());
    }
    // The first bytes decide the stages when the request asks so; they are
    // converted first, then the rest as it comes.
    std::vector<StreamStage> stages = request.stages;
    std::vector<unsigned char> head;
    bool headIsWhole = false;
    if (request.planFromHead) {
        head.resize(ConversionRequest::kHeadSize);
        std::size_t filled = 0;
        // A read may give less than was asked, from a pipe for instance, so only a read of 0 marks
        // the end. An input of exactly kHeadSize bytes leaves headIsWhole false, and the main loop
        // then meets the end.
        while (filled < head.size()) {
            const std::int64_t got = input.Read(head.data() + filled, head.size() - filled, &error);
            if (got < 0) {
                return Fail(report, Outcome::kFailed, request.input, error);
            }
            if (got == 0) {
                headIsWhole = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        head.resize(filled);
        stages = request.planFromHead(head.data(), head.size(), headIsWhole, &error);
        if (stages.empty()) {
            return Fail(report, Outcome::kNotPlanned, request.input, error);
        }
    }

    COutputFile output;
    const bool toFile = !request.output.empty();
    if (toFile && !output.Open(request.output, untouchable, &error)) {
        return Fail(report, Outcome::kFailed, request.output, error);
    }
    report.outputOpened = true;
    // Declared after output and before stream, so that on return the stream goes first, then the
    // sink joins its thread, and only then does the file it writes to go.
    CBackgroundWriter sink(toFile ? &output : nullptr, request.observers);
    // A small file needs no large buffers; its size may still change, so the
    // chunk only starts small.
    std::size_t chunk = CConversionStream::kDefaultChunk;
    if (input.Size() && *input.Size() < chunk) {
        // A 100-byte file gets a chunk of 4096 and a 10000-byte file one of 10000; larger or
        // unknown sizes keep the default.
        chunk = std::max<std::size_t>(static_cast<std::size_t>(*input.Size()), 4096);
    }
    CConversionStream stream(stages, sink, chunk);
    if (request.strict) {
        // Nothing is written after the first fault, but the whole text is
        // read, so that the refusal says how much of it is at fault.
        stream.StopAtFirstFault(true);
    }
    // The writer stops before the output it writes to is removed.
    auto abandon = [&]() {
        sink.Stop();
        output.Abort();
    };
    auto streamFailure = [&]() {
        report.faults = stream.Faults();
        report.bytesIn = stream.BytesIn();
        report.bytesOut = stream.BytesOut();
        // Has to precede the switch: sink.Error() may be read only once the writer has stopped.
        abandon();
        switch (stream.State()) {
        case CConversionStream::Status::kSinkFailed:
            return Fail(report, Outcome::kFailed, request.output, sink.Error());
        case CConversionStream::Status::kFaultFound:
            return Fail(report, Outcome::kRefused, request.input, "");
        default:
            return Fail(report, Outcome::kFailed, request.input, "the conversion failed");
        }
    };

    if (!head.empty() && !stream.Feed(head.data(), head.size())) {
        return streamFailure();
    }
    for (bool ended = headIsWhole; !ended;) {
        // Looked at once before each read, so a read that blocks delays the cancelling. Relaxed
        // order is enough because the flag guards no other data.
        if (request.cancel != nullptr && request.cancel->load(std::memory_order_relaxed)) {
            abandon();
            return Fail(report, Outcome::kCancelled, "", "cancelled");
        }
        std::size_t room = 0;
        unsigned char* space = stream.InputSpace(&room);
        if (space == nullptr) {
            return streamFailure();
        }
        const std::int64_t got = input.Read(space, room, &error);
        if (got < 0) {
            abandon();
            return Fail(report, Outcome::kFailed, request.input, error);
        }
        if (got == 0) {
            ended = true;
            break;
        }
        if (!stream.Commit(static_cast<std::size_t>(got))) {
            return streamFailure();
        }
        if (request.progress) {
            request.progress(stream.BytesIn(), input.Size());
        }
    }
    if (!input.CheckWhole(&error)) {
        abandon();
        return Fail(report, Outcome::kFailed, request.input, error);
    }
    // In strict mode faults surface here: the stream goes on counting to the end, and Finish then
    // fails with kFaultFound, which becomes kRefused.
    if (!stream.Finish()) {
        return streamFailure();
    }
    report.faults = stream.Faults();
    report.bytesIn = stream.BytesIn();
    report.bytesOut = stream.BytesOut();
    // The stream's success means only that the blocks were handed over. The last writes may still
    // fail, so the output is committed only after this wait.
    if (!sink.Finish(&error)) {
        output.Abort();
        return Fail(report, Outcome::kFailed, request.output, error);
    }
    if (toFile) {
        if (!output.Commit(&error)) {
            return Fail(report, Outcome::kFailed, request.output, error);
        }
        report.output = output.TargetIdentity();
    }
    report.outcome = Outcome::kConverted;
    return report;
}

// Two malformed sequences, the first at 5, and one unmappable character without an offset give,
// for GBK, "2 malformed sequences (first at byte 5) and 1 character GBK cannot hold". No faults
// give an empty string.
std::string CountFaults(const TextFaults& faults, const std::string& target) {
    std::string text;
    if (faults.malformed != 0) {
        text = Plural(faults.malformed, "malformed sequence", "malformed sequences");
        if (faults.firstMalformedAt != TextFaults::kNone) {
            text += " (first at byte " + std::to_string(faults.firstMalformedAt) + ")";
        }
    }
    if (faults.unmappable != 0) {
        text += text.empty() ? "" : " and ";
        text += Plural(faults.unmappable, "character ", "characters ") + target + " cannot hold";
        if (faults.firstUnmappableAt != TextFaults::kNone) {
            text += " (first at byte " + std::to_string(faults.firstUnmappableAt) + ")";
        }
    }
    return text;
}

std::string DescribeFaults(const TextFaults& faults, const std::string& target) {
    std::string text = CountFaults(faults, target);
    if (!text.empty()) {
        // The number follows the sum of both kinds, so one of each reads "became substitutes".
        text += faults.malformed + faults.unmappable == 1 ? " became a substitute"
                                                          : " became substitutes";
    }
    return text;
}

std::string DescribeMarkOrder(const TextFaults& faults) {
    switch (faults.orderFromMark) {
    case TextFaults::MarkOrder::kBigEndian:
        return "its byte-order mark says big-endian, so it was read as UNICODE-big-endian";
    case TextFaults::MarkOrder::kLittleEndian:
        return "its byte-order mark says little-endian, so it was read as UNICODE-little-endian";
    // Empty when no mark changed the order, so there is nothing to tell.
    default:
        return "";
    }
}
