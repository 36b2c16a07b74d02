/*
 * Turns what a front end asks for into converter stages, or into a refusal with a one-line reason.
 * A request is checked in full first and becomes a plan whose functions build the stages later, so
 * a plan can be used once per text. Requests without an operation go through the encoding-pair
 * path; named ones go through the readings path, which falls back to the plain operation when no
 * option changes it. Both paths end in PlanConversion or in a single converter acquired from the
 * engine. An empty stage list or an empty optional means failure, and callers test that before
 * touching a stage. Plans keep raw pointers to the engine and to table entries, so these must
 * outlive them.
 */
#include "engine/Plan.h"

#include "converters/PhraseTable.h"
#include "converters/Transcoders.h"
#include "engine/ConverterFactory.h"
#include "engine/Engine.h"
#include "engine/Morvane.h"
#include "support/AsciiCase.h"

#include <utility>

namespace morvane {

namespace {

// The empty list is itself the sign of failure. error may be null here, since the public planners
// pass on whatever pointer their caller gave.
std::vector<StreamStage> Refused(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return {};
}

// Ignores ASCII case, so "AUTO" and "Auto" ask for detection as well.
bool IsAuto(const std::string& name) {
    return SameIgnoringAsciiCase(name, kAutoEncodingName);
}

std::string UnknownEncoding(const std::string& name) {
    return "unknown encoding \"" + name + "\"";
}

// Where a request's refusal goes: the reason, and the name when the reason
// is a name that no encoding has, so that a front end can suggest the
// nearest.
struct Refusal {
    // Written without a null check, so whoever builds a Refusal must supply a string; PlanRequest
    // substitutes a local one when its caller passes null.
    std::string* reason;
    // May be null, when the caller wants no suggestion.
    std::string* unknownName;

    // Returns false in every case, so that a check returning bool can refuse and leave in one
    // statement. PlanPair, which returns an optional, ignores the result and returns nullopt
    // itself.
    bool UnknownEncodingName(const std::string& name) {
        *reason = UnknownEncoding(name);
        if (unknownName != nullptr) {
            *unknownName = name;
        }
        return false;
    }
};

// The target of an operation as a user calls it: what follows its arrow.
std::string TargetName(const OperationInfo& operation) {
    const std::string text = operation.text;
    // For "GB-->BIG5" the arrow is found at 2 and the text from 5 on, "BIG5", is the name. A text
    // without an arrow is returned whole.
    const std::size_t arrow = text.find("-->");
    return arrow == std::string::npos ? text : text.substr(arrow + 3);
}

// The separator as the GBK text the readings write: requests give it in
// UTF-8. False when it is not UTF-8 or GBK cannot hold it.
bool SeparatorInGbk(CEngine& engine, const std::string& utf8, std::string* gbk) {
    // Cleared first, so the result does not depend on what the caller's string held. An empty
    // separator is valid and stays empty without any converter being acquired.
    gbk->clear();
    if (utf8.empty()) {
        return true;
    }
    // Runs the text through the same planner and stream as a real conversion. No error string is
    // passed, because the caller reports one reason for each way this can fail.
    std::vector<StreamStage> stages = PlanConversion(engine, "UTF-8", "GBK", nullptr);
    if (stages.empty()) {
        return false;
    }
    CStringSink sink(gbk);
    CConversionStream stream(std::move(stages), sink);
    // Without this a character that GBK lacks would be replaced by a substitute and the separator
    // silently changed; here it must count as a failure.
    stream.StopAtFirstFault();
    // Finish has to run before the result is judged: an incomplete character at the end of the
    // text shows up only when the final pump converts the tail.
    if (!stream.Feed(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()) ||
        !stream.Finish() || stream.Faults().Any()) {
        // The sink may already have received the part before the fault; a refused separator must
        // not leave that part behind.
        gbk->clear();
        return false;
    }
    return true;
}

// The reading options of a request, checked against the operation: they
// apply to gb2pinyin and gb2components alone, the tone style and the names to
// gb2pinyin alone. from and to name the encodings of their input and result
// (from "auto" leaves options->input to the detection).
bool ReadingOptionsOf(CEngine& engine, const TextRequest& request, const OperationInfo& operation,
                      ReadingOptions* options, Refusal refusal) {
    std::string* error = refusal.reason;
    // Decides most of the checks below. An operation that writes no readings passes only when no
    // reading option is given, and its options then stay at their defaults.
    const bool readings = WritesReadings(operation);
    const std::string name = std::string(operation.text) + " (" + operation.alias + ")";
    // Tests that the option is present, not what it says, so "-f auto" is refused as well for an
    // operation without readings. When both are given, the reason names -f.
    for (const auto& [given, option] :
         {std::pair{request.from, "-f"}, std::pair{request.to, "-t"}}) {
        if (given && !readings) {
            *error = std::string(option) + " is not available for " + name +
                     "; it serves gb2pinyin and gb2components, and -f FROM -t TO without an "
                     "operation";
            return false;
        }
    }
    // With "auto" the input stays null here, and the plan fills it in once the encoding has been
    // decided.
    if (request.from && !IsAuto(*request.from)) {
        options->input = FindEncoding(*request.from);
        if (options->input == nullptr) {
            return refusal.UnknownEncodingName(*request.from);
        }
    }
    if (request.to) {
        const EncodingInfo* to = FindEncoding(*request.to);
        // The lookup comes first and "auto" is recognised only when it fails. It gets its own
        // reason because it is a valid word in the wrong place, not an unknown name to suggest a
        // neighbour for.
        if (to == nullptr && IsAuto(*request.to)) {
            *error = "-t auto: auto names an input's encoding, not a result's";
            return false;
        }
        if (to == nullptr) {
            return refusal.UnknownEncodingName(*request.to);
        }
        // Compares the name of the entry found, not the user's spelling. UTF-8 sets the flag and
        // leaves output null, so the two are not both set; PlanReadings looks at utf8 first.
        if (std::string_view(to->name) == "UTF-8") {
            options->utf8 = true;
        } else {
            options->output = to;
        }
    }
    if (request.pinyin) {
        if (operation.target != Encoding::kPinyin) {
            *error = "--pinyin applies to gb2pinyin only";
            return false;
        }
        static constexpr std::pair<const char*, ToneStyle> kStyles[] = {
            {"numbers", ToneStyle::kNumbers}, {"marks", ToneStyle::kMarks},
            {"plain", ToneStyle::kPlain},     {"first", ToneStyle::kFirstLetters},
            {"zhuyin", ToneStyle::kZhuyin},
        };
        bool known = false;
        for (const auto& [styleName, style] : kStyles) {
            // An exact match: "marks" is known, "Marks" is refused with the list of styles.
            if (*request.pinyin == styleName) {
                options->style.tones = style;
                known = true;
            }
        }
        if (!known) {
            *error = "--pinyin " + *request.pinyin +
                     ": the styles are numbers, marks, plain, first and zhuyin";
            return false;
        }
    }
    // A name column counts as a names option too, so it is refused for components even when
    // --names is absent.
    if ((request.heteronyms || request.sandhi || request.names || request.nameField) &&
        operation.target != Encoding::kPinyin) {
        *error = "--heteronyms, --sandhi, --names and --name-column apply to gb2pinyin only";
        return false;
    }
    options->style.heteronyms = request.heteronyms;
    options->style.sandhi = request.sandhi;
    // A name field implies name readings, so --name-column works without --names.
    options->style.names = request.names || request.nameField;
    if (request.nameField) {
        const std::string& field = *request.nameField;
        // The order of these tests protects std::stoi, which throws on text without a number or on
        // a value out of range. Only one to four digits reach it, at most 9999. "0" fails the last
        // test, "007" gives 7, and "12345" is refused for its length.
        if (field.empty() || field.size() > 4 ||
            field.find_first_not_of("0123456789") != std::string::npos || std::stoi(field) < 1) {
            *error = "--name-column " + field + ": give a field number from 1";
            return false;
        }
        options->style.nameField = static_cast<unsigned>(std::stoi(field));
    }
    // Presence counts here too: a separator given as empty text is still refused for an operation
    // without readings.
    if ((request.separator || request.annotate) && !readings) {
        *error = std::string(request.annotate ? "--annotate" : "--separator") +
                 " applies to gb2pinyin and gb2components only";
        return false;
    }
    // Comes after the applicability check, since converting the separator acquires converters and
    // may load tables. The style holds the GBK form from here on.
    if (request.separator &&
        !SeparatorInGbk(engine, *request.separator, &options->style.separator)) {
        *error = "--separator: the text must be UTF-8 that GBK can hold";
        return false;
    }
    options->style.annotate = request.annotate;
    return true;
}

// Characters that the readings' stages cannot hold: those that GBK lacks when
// the text comes from another encoding, and those the result's encoding
// lacks.
std::string ReadingsTargetName(const OperationInfo& operation, const ReadingOptions& options,
                               bool readsAnotherEncoding) {
    // Holds at most two names, one from each block below, which the last line relies on. Reading
    // BIG5 and writing BIG5 gives "GBK or BIG5"; reading BIG5 and writing UTF-8 gives "GBK".
    std::vector<std::string> names;
    if (readsAnotherEncoding) {
        names.emplace_back("GBK");
    }
    if (options.output != nullptr) {
        const std::string name = options.output->name;
        // Encodings that cover all of Unicode cannot lack a character, so they are not named as a
        // possible cause of a fault.
        const bool holdsEverything = name.rfind("UTF-", 0) == 0 || name == "GB18030";
        // GBK is skipped because the readings are GBK already and no stage follows them. If the
        // input came from another encoding, GBK was named above.
        if (!holdsEverything && name != "GBK") {
            names.push_back(name);
        }
    } else if (!options.utf8 && !readsAnotherEncoding) {
        // No stage before the readings and no result encoding: the operation's own target is the
        // one to name. Plain operations such as "GB-->BIG5" come this way and give "BIG5".
        names.push_back(TargetName(operation));
    }
    // Reached when nothing can be lacking, for example GB input with a UTF-8 result; the fault
    // line still needs a name.
    if (names.empty()) {
        return TargetName(operation);
    }
    return names.size() == 1 ? names[0] : names[0] + " or " + names[1];
}

// The page's way of showing a result in an encoding, or a refusal when the
// request asks for a page the encoding cannot give.
bool PageTargetOf(const TextRequest& request, const EncodingInfo& result, ConversionPlan* plan,
                  std::string* error) {
    // A negative page target marks an encoding the page cannot show. That is a refusal only when a
    // page was asked for; otherwise the plan gets UTF-8 as a valid value.
    if (result.pageTarget < 0) {
        if (request.page) {
            *error = std::string("--page cannot show a result in ") + result.name;
            return false;
        }
        plan->pageTarget = Encoding::kUtf8;
        return true;
    }
    plan->pageTarget = result.pageTarget;
    return true;
}

std::optional<ConversionPlan> PlanPair(CEngine& engine, const TextRequest& request,
                                       Refusal refusal) {
    std::string* error = refusal.reason;
    // Lets each check below refuse in one return statement. It holds the pointer to the reason,
    // not the request's strings.
    auto usage = [error](std::string reason) -> std::optional<ConversionPlan> {
        *error = std::move(reason);
        return std::nullopt;
    };
    if (!request.from) {
        return usage("-t needs -f: the encoding of the input, or an operation");
    }
    if (!request.to) {
        return usage("-f needs -t: the encoding of the result");
    }
    // The optionals are tested for presence, so even an empty separator counts as given.
    if (request.pinyin || request.separator || request.annotate || request.heteronyms ||
        request.sandhi || request.names || request.nameField) {
        return usage("--pinyin, --separator, --annotate and the reading options go with "
                     "gb2pinyin and gb2components");
    }
    // With detection from stays null on purpose, so the test for an unknown name has to exclude
    // that case.
    const bool detect = IsAuto(*request.from);
    const EncodingInfo* from = detect ? nullptr : FindEncoding(*request.from);
    const EncodingInfo* to = FindEncoding(*request.to);
    if (from == nullptr && !detect) {
        refusal.UnknownEncodingName(*request.from);
        return std::nullopt;
    }
    if (to == nullptr && IsAuto(*request.to)) {
        return usage("-t auto: auto names an input's encoding, not a result's");
    }
    if (to == nullptr) {
        refusal.UnknownEncodingName(*request.to);
        return std::nullopt;
    }
    ConversionPlan plan;
    plan.targetName = to->name;
    if (!PageTargetOf(request, *to, &plan, error)) {
        return std::nullopt;
    }
    CEngine* planner = &engine;
    // Captures the engine and target by pointer and the form by value, and nothing of the request,
    // which may be gone when the plan is used. Reasons go to the string given at that later call.
    auto stagesFor = [planner, to, form = request.form](const EncodingInfo& source,
                                                        std::string* stageError) {
        return form ? PlanConversion(*planner, source, *to, *form, stageError)
                    : PlanConversion(*planner, source, *to, stageError);
    };
    // Exactly one of the two functions is set, and Detects() tells them apart by stagesFor.
    // Setting both would make a plan with a known source claim to need detection.
    if (detect) {
        plan.stagesFor = stagesFor;
    } else {
        plan.stages = [from, stagesFor](std::string* stageError) {
            return stagesFor(*from, stageError);
        };
    }
    return plan;
}

std::optional<ConversionPlan> PlanNamedOperation(CEngine& engine, const TextRequest& request,
                                                 const OperationInfo& operation, Refusal refusal) {
    std::string* error = refusal.reason;
    if (request.form) {
        *error = "--to-traditional and --to-simplified go with -f FROM -t TO";
        return std::nullopt;
    }
    ReadingOptions options;
    // Fills options as it checks them, so they are complete only when it returns true.
    if (!ReadingOptionsOf(engine, request, operation, &options, refusal)) {
        return std::nullopt;
    }
    ConversionPlan plan;
    plan.annotates = options.style.annotate;
    const bool detect = request.from && IsAuto(*request.from);
    const EncodingInfo* gbk = FindEncoding("GBK");
    // The name is fixed before any text is seen, so detection counts as another encoding and GBK
    // is named even if the text later proves to be GBK.
    plan.targetName = ReadingsTargetName(
        operation, options, detect || (options.input != nullptr && options.input != gbk));
    if (options.utf8) {
        plan.pageTarget = Encoding::kUtf8;
    } else if (options.output != nullptr) {
        if (!PageTargetOf(request, *options.output, &plan, error)) {
            return std::nullopt;
        }
    } else {
        // No result encoding was asked for, so the page follows the operation's own target.
        plan.pageTarget = operation.target;
    }
    // The plan keeps this address, so the operation must outlive the plan; the options are copied
    // into it.
    const OperationInfo* served = &operation;
    CEngine* planner = &engine;
    if (detect) {
        plan.stagesFor = [planner, served, options](const EncodingInfo& decided,
                                                    std::string* stageError) {
            // Works on a copy, so one plan can serve many texts with different encodings. The
            // pointer to decided is used only during this call. If GBK is decided, PlanReadings
            // adds no stage in front.
            ReadingOptions decidedOptions = options;
            decidedOptions.input = &decided;
            return PlanReadings(*planner, *served, decidedOptions, stageError);
        };
    } else {
        plan.stages = [planner, served, options](std::string* stageError) {
            return PlanReadings(*planner, *served, options, stageError);
        };
    }
    return plan;
}

// The process-wide engine, or a refusal when it cannot be made.
CEngine* DefaultEngine(std::string* error) {
    CEngine* engine = CMorvane::DefaultEngine();
    if (engine == nullptr && error != nullptr) {
        *error = "out of memory";
    }
    return engine;
}

} // namespace

// The overloads without an engine, from here on, fetch the process-wide one and forward. When
// there is none they return an empty result, with the reason already written if error is not null.
std::optional<ConversionPlan> PlanRequest(const TextRequest& request, std::string* error,
                                          std::string* unknownEncoding) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanRequest(*engine, request, error, unknownEncoding) : std::nullopt;
}

std::vector<StreamStage> PlanOperation(const OperationInfo& operation, std::string* error) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanOperation(*engine, operation, error)
                             : std::vector<StreamStage>{};
}

std::vector<StreamStage> PlanReadings(const OperationInfo& operation, const ReadingOptions& options,
                                      std::string* error) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanReadings(*engine, operation, options, error)
                             : std::vector<StreamStage>{};
}

std::vector<StreamStage> PlanConversion(std::string_view from, std::string_view to,
                                        std::string* error) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanConversion(*engine, from, to, error)
                             : std::vector<StreamStage>{};
}

std::vector<StreamStage> PlanConversion(const EncodingInfo& from, const EncodingInfo& to,
                                        std::string* error) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanConversion(*engine, from, to, error)
                             : std::vector<StreamStage>{};
}

std::vector<StreamStage> PlanConversion(const EncodingInfo& from, const EncodingInfo& to,
                                        TextForm form, std::string* error) {
    CEngine* engine = DefaultEngine(error);
    return engine != nullptr ? PlanConversion(*engine, from, to, form, error)
                             : std::vector<StreamStage>{};
}

std::optional<ConversionPlan> PlanRequest(CEngine& engine, const TextRequest& request,
                                          std::string* error, std::string* unknownEncoding) {
    // Takes the reason when the caller wants none, so the checks can write without testing. It may
    // be local because the plan's functions do not keep the Refusal.
    std::string ignored;
    const Refusal refusal{error != nullptr ? error : &ignored, unknownEncoding};
    // An empty operation selects the pair path, including for a request with nothing set, which is
    // then refused for its missing -f.
    if (request.operation.empty()) {
        return PlanPair(engine, request, refusal);
    }
    const OperationInfo* operation = FindOperation(request.operation);
    if (operation == nullptr) {
        *refusal.reason = "unknown operation \"" + request.operation + "\"";
        return std::nullopt;
    }
    return PlanNamedOperation(engine, request, *operation, refusal);
}

std::vector<StreamStage> PlanOperation(CEngine& engine, const OperationInfo& operation,
                                       std::string* error) {
    // BIG5 text becomes GB text in simplified characters, phrase by phrase.
    if (operation.source == Encoding::kBig5 && operation.target == Encoding::kGb) {
        const EncodingInfo* big5 = FindEncoding("BIG5");
        const EncodingInfo* gbk = FindEncoding("GBK");
        // If either encoding is not registered, the operation falls through to the ordinary route
        // below.
        if (big5 != nullptr && gbk != nullptr) {
            return PlanConversion(engine, *big5, *gbk, TextForm::kSimplified, error);
        }
    }
    // A negative type means no single converter is routed for this pair of codes.
    const std::int32_t type = RouteConverter(operation.source, operation.target);
    if (type < 0) {
        // Operations between encodings that no routed converter serves.
        const EncodingInfo* from = FindEncoding(operation.source, operation.bigEndian);
        // The table has one byte order per operation, so both lookups get the same one.
        const EncodingInfo* to = FindEncoding(operation.target, operation.bigEndian);
        if (from != nullptr && to != nullptr) {
            return PlanConversion(engine, *from, *to, error);
        }
    }
    std::string reason;
    // Also reached with a negative type when either side has no encoding entry; a null converter
    // then becomes the refusal.
    const CConverter* converter = engine.AcquireConverter(type, &reason);
    if (converter == nullptr) {
        return Refused(error, reason);
    }
    StreamStage stage;
    stage.converter = converter;
    // The byte order travels in the stage's starting state, which the stream copies before its
    // first step.
    stage.start.bigEndian = operation.bigEndian;
    return {stage};
}

bool WritesReadings(const OperationInfo& operation) {
    return operation.source == Encoding::kGb &&
           (operation.target == Encoding::kPinyin || operation.target == Encoding::kComponents);
}

std::vector<StreamStage> PlanReadings(CEngine& engine, const OperationInfo& operation,
                                      const ReadingOptions& options, std::string* error) {
    // Comes before the applicability check, so that operations without readings can pass through
    // here with default options, as PlanNamedOperation does for them.
    if (options.IsDefault()) {
        return PlanOperation(engine, operation, error);
    }
    if (!WritesReadings(operation)) {
        return Refused(error, "output styles and encodings apply to the text forms only");
    }
    // Numbers is the default tone style, and so the one value that components may carry.
    if (options.style.tones != ToneStyle::kNumbers && operation.target != Encoding::kPinyin) {
        return Refused(error, "tone styles apply to pinyin only");
    }
    std::vector<StreamStage> stages = PlanOperation(engine, operation, error);
    // The code below takes stages.front(), which needs at least one stage.
    if (stages.empty()) {
        return stages;
    }
    // Must happen before a head is inserted: until then the front stage is the one that writes the
    // readings.
    if (!options.style.IsTableOutput()) {
        // Both text forms read a phrase table; the style reads it too.
        const CPhraseTable* table = stages.front().converter->Phrases();
        if (table == nullptr) {
            return Refused(error, "the text form has no phrase table");
        }
        auto styled = std::make_shared<const CStyledPhrases>(*table, options.style);
        // The raw pointer is taken before the move, which empties styled. The stage's owned
        // pointer then keeps the converter alive for as long as the plan's stages or a stream hold
        // a copy.
        stages.front().converter = styled.get();
        stages.front().owned = std::move(styled);
    }
    const EncodingInfo* gbk = FindEncoding("GBK");
    // Null counts as GBK because it means that no conversion was asked for on that side.
    auto isGbk = [gbk](const EncodingInfo* encoding) {
        return encoding == nullptr || encoding == gbk;
    };
    // With BIG5 on both sides the finished order is BIG5 to GBK, the readings, then GBK to BIG5.
    // The readings work on GBK, so everything else is put around them.
    if (!isGbk(options.input)) {
        std::vector<StreamStage> head = PlanConversion(engine, *options.input, *gbk, error);
        if (head.empty()) {
            return head;
        }
        stages.insert(stages.begin(), head.begin(), head.end());
    }
    if (options.utf8) {
        std::string reason;
        const CConverter* utf8 = engine.AcquireConverter(ConverterType::kGbkToUtf8, &reason);
        if (utf8 == nullptr) {
            return Refused(error, reason);
        }
        StreamStage second;
        second.converter = utf8;
        stages.push_back(second);
    } else if (!isGbk(options.output)) {
        std::vector<StreamStage> tail = PlanConversion(engine, *gbk, *options.output, error);
        if (tail.empty()) {
            return tail;
        }
        stages.insert(stages.end(), tail.begin(), tail.end());
    }
    return stages;
}

std::vector<StreamStage> PlanConversion(CEngine& engine, std::string_view from, std::string_view to,
                                        std::string* error) {
    const EncodingInfo* source = FindEncoding(from);
    const EncodingInfo* target = FindEncoding(to);
    // Checks the source first, so when both names are unknown the reason names from. "auto" gets
    // its own text, since no text is at hand here to detect from.
    for (const auto& [info, name] : {std::pair{source, from}, std::pair{target, to}}) {
        if (info == nullptr) {
            return Refused(error, IsAuto(std::string(name))
                                      ? "\"auto\" must be resolved by detection before planning"
                                      : UnknownEncoding(std::string(name)));
        }
    }
    return PlanConversion(engine, *source, *target, error);
}

std::vector<StreamStage> PlanConversion(CEngine& engine, const EncodingInfo& from,
                                        const EncodingInfo& to, std::string* error) {
    const auto source = static_cast<Codec>(from.codec);
    const auto target = static_cast<Codec>(to.codec);
    std::vector<const CConverter*> converters;
    std::string reason;
    // UTF-32LE is the pivot, so a side that already is UTF-32LE needs only the other side's writer
    // or reader.
    if (source == Codec::kUtf32Le) {
        converters.push_back(engine.AcquireConverter(to.writerType, &reason));
    } else if (target == Codec::kUtf32Le) {
        // The direct path needs two different codecs. Equal ones, such as GBK to GBK, take the
        // reader and the writer below, so the text is still decoded and encoded again.
        converters.push_back(engine.AcquireConverter(from.readerType, &reason));
    } else if (source != target && HasDirectPath(source) && HasDirectPath(target)) {
        converters.push_back(engine.AcquireDirectConverter(from.codec, to.codec, &reason));
    } else {
        converters.push_back(engine.AcquireConverter(from.readerType, &reason));
        // A failed reader leaves a null at the end and the writer is not tried, so reason still
        // tells why the reader failed.
        if (converters.back() != nullptr) {
            converters.push_back(engine.AcquireConverter(to.writerType, &reason));
        }
    }
    std::vector<StreamStage> stages;
    // One null refuses the whole plan: a list with a gap would hand the next converter text in the
    // wrong encoding.
    for (const CConverter* converter : converters) {
        if (converter == nullptr) {
            return Refused(error, reason);
        }
        StreamStage stage;
        stage.converter = converter;
        stages.push_back(stage);
    }
    return stages;
}

std::vector<StreamStage> PlanConversion(CEngine& engine, const EncodingInfo& from,
                                        const EncodingInfo& to, TextForm form, std::string* error) {
    const EncodingInfo* pivot = FindEncoding("UTF-32LE");
    std::optional<StreamStage> middle = TextFormStage(engine, form, error);
    // When the form's stage is missing, TextFormStage was given error for the reason.
    if (pivot == nullptr || !middle) {
        return {};
    }
    // Planning to and from the pivot yields just the reader and just the writer. BIG5 to GBK in
    // simplified characters becomes three stages: the BIG5 reader, the form, the GBK writer. No
    // direct converter can be used, since the form works on UTF-32LE.
    std::vector<StreamStage> stages = PlanConversion(engine, from, *pivot, error);
    std::vector<StreamStage> writer = PlanConversion(engine, *pivot, to, error);
    if (stages.empty() || writer.empty()) {
        return {};
    }
    stages.push_back(*middle);
    stages.insert(stages.end(), writer.begin(), writer.end());
    return stages;
}

} // namespace morvane
