// Planning: the stages that carry a text through what a front end asks for.
// A request names an operation or a pair of encodings, a text form between
// them, the options of the readings, and whether the result is shown as a
// page; PlanRequest checks it whole and says what it needs (the stages, or
// the detection of the input's encoding first) and how the result is named
// and shown. Every front end plans through it; the functions below it are the
// pieces it is made of, for callers that know the stages they want.
#pragma once

#include "converters/PhraseStyle.h"
#include "engine/Encodings.h"
#include "engine/Operations.h"
#include "engine/Stream.h"
#include "engine/TextForms.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class CEngine;

// Each function plans with an engine's tables and converters; without one,
// with the process-wide engine's (CMorvane), which is made when first needed.

// What a request may ask of the two operations that write readings (GB to
// pinyin, GB to components) beyond the operation.
struct ReadingOptions {
    PhraseStyle style;
    // The result in UTF-8 rather than GBK: a second stage converts it.
    bool utf8 = false;
    // The text's encoding when it is not GB: a stage before the readings
    // writes it as GBK (characters GBK cannot hold become substitutes there).
    const EncodingInfo* input = nullptr;
    // The result's encoding when it is neither GBK nor UTF-8 (utf8): a stage
    // after the readings converts it.
    const EncodingInfo* output = nullptr;

    bool IsDefault() const { return style.IsTableOutput() && !utf8 && !input && !output; }
};

// What a front end asks for, as its user gave it. The options' names in the
// reasons PlanRequest gives are the command line's, which the man page and
// the other front ends' documents use too.
struct TextRequest {
    // An operation's text or alias; empty for a pair of encodings (from, to).
    std::string operation;
    // Encoding names as the registry knows them; from may be "auto". With an
    // operation they name the input and the result of the readings.
    std::optional<std::string> from;
    std::optional<std::string> to;
    // Between the encodings of a pair.
    std::optional<TextForm> form;
    // The readings' options: a tone style by name ("numbers", "marks",
    // "plain", "first", "zhuyin"), a separator in UTF-8, a name field from 1.
    std::optional<std::string> pinyin;
    std::optional<std::string> separator;
    bool annotate = false;
    bool heteronyms = false;
    bool sandhi = false;
    bool names = false;
    std::optional<std::string> nameField;
    // The result is also shown as a page: an encoding the page cannot show is
    // refused.
    bool page = false;
};

// A request checked and planned. Stages are made on demand, since they load
// tables: a plan is cheap to make and to copy, and a plan for many files
// makes them once per text.
struct ConversionPlan {
    // The stages for the text; set unless the plan detects.
    std::function<std::vector<StreamStage>(std::string* error)> stages;
    // When the input's encoding is to be decided from the text (from "auto"):
    // the stages for the encoding decided.
    std::function<std::vector<StreamStage>(const EncodingInfo& decided, std::string* error)>
        stagesFor;
    // The result's encoding as users know it, for the fault line ("BIG5",
    // "GBK or BIG5" when two stages can meet characters they cannot hold).
    std::string targetName;
    // How a page shows the result.
    EncodingCode pageTarget = Encoding::kUtf8;
    // Whether the plan writes readings to which annotation applies.
    bool annotates = false;

    bool Detects() const { return static_cast<bool>(stagesFor); }
};

// The plan of a request, or nothing with *error: the one line that says what
// is wrong with it (an unknown name, options that do not go together or do
// not apply to the operation). When the fault is a name no encoding has,
// *unknownEncoding (when given) gets the name, for a suggestion.
std::optional<ConversionPlan> PlanRequest(CEngine& engine, const TextRequest& request,
                                          std::string* error,
                                          std::string* unknownEncoding = nullptr);
std::optional<ConversionPlan> PlanRequest(const TextRequest& request, std::string* error,
                                          std::string* unknownEncoding = nullptr);

// The stages that carry a text through an operation, their converters
// created and loaded on first use. Empty when a converter cannot be loaded or
// nothing serves the operation; *error then says why.
std::vector<StreamStage> PlanOperation(CEngine& engine, const OperationInfo& operation,
                                       std::string* error);
std::vector<StreamStage> PlanOperation(const OperationInfo& operation, std::string* error);

// Whether the operation writes readings, to which ReadingOptions apply.
bool WritesReadings(const OperationInfo& operation);

// PlanOperation with the request's options. Default options give the same
// plan; others make a styled converter over the shared table for this
// request. Empty, with *error, also when the options do not apply to the
// operation (tone styles to anything but pinyin, any option to an encoding).
std::vector<StreamStage> PlanReadings(CEngine& engine, const OperationInfo& operation,
                                      const ReadingOptions& options, std::string* error);
std::vector<StreamStage> PlanReadings(const OperationInfo& operation, const ReadingOptions& options,
                                      std::string* error);

// The stages that carry a text from one encoding to another: one converter
// when a direct one exists (or either side is UTF-32LE), else the source's
// reader and the target's writer through UTF-32LE. Converters are created and
// loaded on first use. Empty when a name is unknown or a table cannot be
// loaded; *error then says which and why.
std::vector<StreamStage> PlanConversion(CEngine& engine, std::string_view from, std::string_view to,
                                        std::string* error);
std::vector<StreamStage> PlanConversion(CEngine& engine, const EncodingInfo& from,
                                        const EncodingInfo& to, std::string* error);
std::vector<StreamStage> PlanConversion(std::string_view from, std::string_view to,
                                        std::string* error);
std::vector<StreamStage> PlanConversion(const EncodingInfo& from, const EncodingInfo& to,
                                        std::string* error);
// Through a text form: the source's reader, the form, the target's writer.
std::vector<StreamStage> PlanConversion(CEngine& engine, const EncodingInfo& from,
                                        const EncodingInfo& to, TextForm form, std::string* error);
std::vector<StreamStage> PlanConversion(const EncodingInfo& from, const EncodingInfo& to,
                                        TextForm form, std::string* error);

} // namespace morvane
