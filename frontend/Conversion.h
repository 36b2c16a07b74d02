// Converting one input to one output in bounded memory: what every front end
// calls to do a conversion.
#pragma once

#include "engine/Stream.h"
#include "frontend/Files.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ConversionRequest {
    std::vector<morvane::StreamStage> stages;
    // When set, the stages are chosen from the text itself: it is given the
    // first bytes (up to kHeadSize; wholeText when that is all of the text)
    // and returns the stages, or none with *error to refuse the input.
    std::function<std::vector<morvane::StreamStage>(const unsigned char* head, std::size_t length,
                                           bool wholeText, std::string* error)>
        planFromHead;
    static constexpr std::size_t kHeadSize = 64 * 1024;
    std::string input = kStandardStream;  // a path, or "-"
    // The file a listing found at input: it is read only if it is still that
    // file (CInputFile::OpenListed).
    std::optional<FileIdentity> listedInput;
    // A path, "-", or "" when only the observers take the output.
    std::string output = kStandardStream;
    // Malformed or unmappable text fails the conversion: no output file is
    // written (standard output gets what came before the fault's chunk), and
    // the report's faults count the whole text.
    bool strict = false;
    // Called after every chunk with the input read so far and, for a file,
    // its size.
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)> progress;
    // Set from another thread to stop; the output is then not written.
    const std::atomic<bool>* cancel = nullptr;
    // They see every output byte too, in order (a page, a hex view).
    std::vector<morvane::CByteSink*> observers;
    // Files the output must not be, beyond the input: the run's other inputs.
    std::vector<FileIdentity> untouchable;
};

struct ConversionReport {
    enum class Outcome {
        kConverted,
        kInputUnreadable, // the input could not be opened: nothing was written
        kFailed,          // reading, converting or writing failed; the output is as it was
        kRefused,         // malformed or unmappable text with strict set
        kNotPlanned,      // planFromHead found no way to convert the text: nothing was written
        kCancelled,
    };
    Outcome outcome = Outcome::kFailed;
    // What failed, for a message: the file ("" when it is no file) and why.
    std::string failedFile;
    std::string reason;
    // Whether the output was opened: a failure after that is one of writing.
    bool outputOpened = false;
    morvane::TextFaults faults;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    FileIdentity input;
    std::optional<FileIdentity> output;
};

ConversionReport RunConversion(const ConversionRequest& request);

// "3 malformed sequences (first at byte 1042) and 12 characters BIG5 cannot
// hold", or "" when there were none. target names the target as users know
// it; offsets count bytes of the input from 0.
std::string CountFaults(const morvane::TextFaults& faults, const std::string& target);

// CountFaults and "became substitutes" (or "became a substitute"), or "".
std::string DescribeFaults(const morvane::TextFaults& faults, const std::string& target);

// "its byte-order mark says big-endian, so it was read as UNICODE-big-endian"
// when the mark overruled the operation's byte order, else "".
std::string DescribeMarkOrder(const morvane::TextFaults& faults);
