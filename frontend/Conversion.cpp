#include "frontend/Conversion.h"

#include <memory>

namespace {

// The output file and whoever else watches the bytes.
class CTeeSink final : public CByteSink {
public:
    CTeeSink(COutputFile* file, const std::vector<CByteSink*>& observers)
        : m_file(file), m_observers(observers) {}

    bool Write(const unsigned char* data, std::size_t length) override {
        if (m_file != nullptr && !m_file->Write(data, length, &m_error)) {
            return false;
        }
        for (CByteSink* observer : m_observers) {
            observer->Write(data, length);
        }
        return true;
    }

    const std::string& Error() const { return m_error; }

private:
    COutputFile* m_file;
    const std::vector<CByteSink*>& m_observers;
    std::string m_error;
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
    if (!input.Open(request.input, &error)) {
        return Fail(report, Outcome::kInputUnreadable, request.input, error);
    }
    report.input = input.Identity();

    std::vector<FileIdentity> untouchable = request.untouchable;
    if (input.Identity().regular) {
        untouchable.push_back(input.Identity());
    }
    COutputFile output;
    const bool toFile = !request.output.empty();
    if (toFile && !output.Open(request.output, untouchable, &error)) {
        return Fail(report, Outcome::kFailed, request.output, error);
    }
    report.outputOpened = true;
    CTeeSink sink(toFile ? &output : nullptr, request.observers);
    CConversionStream stream(request.stages, sink);
    if (request.strict) {
        stream.StopAtFirstFault();
    }
    auto streamFailure = [&]() {
        report.faults = stream.Faults();
        report.bytesIn = stream.BytesIn();
        report.bytesOut = stream.BytesOut();
        output.Abort();
        switch (stream.State()) {
        case CConversionStream::Status::kSinkFailed:
            return Fail(report, Outcome::kFailed, request.output, sink.Error());
        case CConversionStream::Status::kFaultFound:
            return Fail(report, Outcome::kRefused, request.input, "");
        default:
            return Fail(report, Outcome::kFailed, request.input, "the conversion failed");
        }
    };

    for (;;) {
        if (request.cancel != nullptr && request.cancel->load(std::memory_order_relaxed)) {
            output.Abort();
            return Fail(report, Outcome::kCancelled, "", "cancelled");
        }
        std::size_t room = 0;
        unsigned char* space = stream.InputSpace(&room);
        if (space == nullptr) {
            return streamFailure();
        }
        const std::int64_t got = input.Read(space, room, &error);
        if (got < 0) {
            output.Abort();
            return Fail(report, Outcome::kFailed, request.input, error);
        }
        if (got == 0) {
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
        output.Abort();
        return Fail(report, Outcome::kFailed, request.input, error);
    }
    if (!stream.Finish()) {
        return streamFailure();
    }
    report.faults = stream.Faults();
    report.bytesIn = stream.BytesIn();
    report.bytesOut = stream.BytesOut();
    if (toFile) {
        if (!output.Commit(&error)) {
            return Fail(report, Outcome::kFailed, request.output, error);
        }
        report.output = output.TargetIdentity();
    }
    report.outcome = Outcome::kConverted;
    return report;
}

std::string DescribeFaults(const TextFaults& faults, const std::string& target) {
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
    if (!text.empty()) {
        text += faults.malformed + faults.unmappable == 1 ? " became a substitute"
                                                          : " became substitutes";
    }
    return text;
}
