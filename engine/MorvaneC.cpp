// The C interface (include/morvane/morvane.h) over the engine and the
// streaming driver. No exception crosses it: every entry point catches.
#include "morvane/morvane.h"

#include "engine/Encodings.h"
#include "engine/Engine.h"
#include "engine/InstalledTables.h"
#include "engine/Operations.h"
#include "engine/Plan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace morvane;

// The handle is given out even when opening fails. In that case status and error hold the reason
// and engine stays null, so functions that use engine test the status or the pointer first.
struct morvane_engine {
    int status = MORVANE_OK;
    std::string error;
    std::string folder;
    // Shared with the converters opened on it, which keep its tables.
    std::shared_ptr<CEngine> engine;
    // These two belong together: morvane_engine_set_log replaces them while no sink is attached,
    // so a message can't meet a new function with an old user pointer.
    morvane_log_fn log = nullptr;
    void* logUser = nullptr;
};

namespace {

// Output goes either to the caller's callback (morvane_feed) or into a queue
// that morvane_convert_buffers empties into the caller's buffer.
class CApiSink final : public CByteSink {
public:
    // With no callback set, output is queued and accepted. A callback accepts a block by returning
    // 0; any other value makes this return false, which StreamFailure later reports as
    // MORVANE_E_REFUSED.
    bool Write(const unsigned char* data, std::size_t length) override {
        if (write == nullptr) {
            queued.append(reinterpret_cast<const char*>(data), length);
            return true;
        }
        return write(user, reinterpret_cast<const char*>(data), length) == 0;
    }

    morvane_write_fn write = nullptr;
    void* user = nullptr;
    std::string queued;
    // How many bytes at the front of queued have already been handed out. It never exceeds
    // queued.size(), and the two go back to empty and 0 together.
    std::size_t queuedTaken = 0;
};

// The most input morvane_convert_buffers takes while no output waits.
constexpr std::size_t kBufferedInput = std::size_t{64} << 10;

} // namespace

// The state of one conversion. A null stream means that no open has succeeded, a status other than
// MORVANE_OK blocks input until morvane_reset, and finished means the text has ended. The member
// order matters: members are destroyed in reverse, so stream goes before the sink and the stages
// it was built on, and before the reference to engine.
struct morvane_converter {
    int status = MORVANE_OK;
    std::string error;
    std::shared_ptr<CEngine> engine;
    std::vector<StreamStage> stages;
    bool stopAtFault = false;
    CApiSink sink;
    std::unique_ptr<CConversionStream> stream;
    bool finished = false;

    // Starts a new text on the stages already stored, both for a first open and for a reset. The
    // new stream replaces the old one with its counts and faults, and output nobody collected is
    // dropped. Both stages and stopAtFault must be set before the call.
    void Begin() {
        stream = std::make_unique<CConversionStream>(stages, sink);
        if (stopAtFault) {
            stream->StopAtFirstFault();
        }
        sink.queued.clear();
        sink.queuedTaken = 0;
        finished = false;
    }

    // Records the failure and returns its code, so that callers can write "return
    // converter->Fail(...)". The status stays until morvane_reset, and until then feeding and
    // finishing return it without touching the stream.
    int Fail(int failure, std::string why) {
        status = failure;
        error = std::move(why);
        return failure;
    }

    // The status after the stream stopped.
    int StreamFailure() {
        switch (stream->State()) {
        case CConversionStream::Status::kSinkFailed:
            return Fail(MORVANE_E_REFUSED, "the output was refused");
        case CConversionStream::Status::kFaultFound: {
            const TextFaults faults = stream->Faults();
            // Malformed input is reported before unmappable characters when both were counted. The
            // position is added only when the stream knows it: with firstMalformedAt 12 the text
            // is "malformed input at byte 12", with kNone it ends after "input".
            if (faults.malformed != 0) {
                return Fail(MORVANE_E_FAULT, faults.firstMalformedAt != TextFaults::kNone
                                                 ? "malformed input at byte " +
                                                       std::to_string(faults.firstMalformedAt)
                                                 : std::string("malformed input"));
            }
            return Fail(MORVANE_E_FAULT, faults.firstUnmappableAt != TextFaults::kNone
                                             ? "a character the target cannot hold at byte " +
                                                   std::to_string(faults.firstUnmappableAt)
                                             : std::string("a character the target cannot hold"));
        }
        default:
            return Fail(MORVANE_E_CONVERTER, "the conversion could not go on");
        }
    }

    // Ready to take input: not failed, not finished.
    int Usable() const {
        // An earlier failure wins over the ended state, so a caller that goes on after an error
        // keeps seeing the original code rather than MORVANE_E_STATE.
        if (status != MORVANE_OK) {
            return status;
        }
        return finished ? MORVANE_E_STATE : MORVANE_OK;
    }

    // Hands queued output to the callback first, so that order is kept when
    // a caller mixes the two ways.
    bool FlushQueue() {
        // If morvane_convert_buffers left 20 bytes waiting and the caller then uses morvane_feed,
        // those 20 bytes reach the callback before the new output. Without a callback, or with
        // nothing waiting, there is nothing to do.
        if (sink.write == nullptr || sink.queuedTaken == sink.queued.size()) {
            return true;
        }
        const bool taken = sink.write(sink.user, sink.queued.data() + sink.queuedTaken,
                                      sink.queued.size() - sink.queuedTaken) == 0;
        // The queue is emptied even when the callback refused the block. The callers then fail the
        // converter, so the text can't continue with a gap in it.
        sink.queued.clear();
        sink.queuedTaken = 0;
        return taken;
    }

    void Drain(morvane_out_buffer& output) {
        // Example: 100 bytes queued with 30 taken leave 70 waiting; a buffer of size 50 at pos 10
        // has room for 40. So 40 bytes are copied, pos becomes 50, queuedTaken becomes 70, and 30
        // bytes wait for the next call. The subtraction for room relies on pos not exceeding size,
        // which the entry points check.
        const std::size_t waiting = sink.queued.size() - sink.queuedTaken;
        const std::size_t room = output.size - output.pos;
        const std::size_t take = std::min(waiting, room);
        // Skipping an empty copy also keeps a null dst, which is allowed when size is 0, away from
        // memcpy.
        if (take > 0) {
            std::memcpy(static_cast<char*>(output.dst) + output.pos,
                        sink.queued.data() + sink.queuedTaken, take);
            output.pos += take;
            sink.queuedTaken += take;
        }
        // Storage is reset only once everything has been handed out; until then the taken bytes
        // stay in front, which avoids moving the rest on every partial read.
        if (sink.queuedTaken == sink.queued.size()) {
            sink.queued.clear();
            sink.queuedTaken = 0;
        }
    }

    bool Waiting() const { return sink.queuedTaken < sink.queued.size(); }
};

namespace {

// Stores the new handle in *out, or null when memory runs out, so the caller's pointer is set
// either way. The parentheses value-initialize the handle, and its member initializers give the
// starting state.
template <class Handle> Handle* NewHandle(Handle** out) {
    *out = new (std::nothrow) Handle();
    return *out;
}

// Uses stat, so a symbolic link to a folder counts as one. A path that can't be examined gives
// false, the same as a missing one.
bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void ForwardLog(const char* message, morvane_engine* handle) {
    // Without a callback the message is dropped. The engine's sink is attached from the start,
    // before the caller has had a chance to set a log.
    if (handle->log != nullptr) {
        handle->log(handle->logUser, message);
    }
}

std::int32_t LogToCallback(const char* message, void* context) {
    ForwardLog(message, static_cast<morvane_engine*>(context));
    return 1;
}

// Fills a complete record with defaults and lays the caller's over it, so the code that follows
// can read every field whatever size the caller passed.
morvane_options Options(const morvane_options* given) {
    morvane_options options;
    morvane_options_init(&options);
    if (given != nullptr) {
        // A program built against an older header passes a shorter record.
        const std::size_t size = std::min(given->size, sizeof options);
        // Copies no more than both sides have. If the caller's record is 16 bytes, only those are
        // replaced and the later fields keep their defaults; a record longer than this one is cut
        // to the fields known here.
        std::memcpy(&options, given, size);
        // The copy also overwrote size with the caller's value, so it is set again to describe the
        // complete record.
        options.size = sizeof options;
    }
    return options;
}

// The request the options make beside the operation or the encodings, or a
// status and *error for a value no request can hold.
int RequestOf(const morvane_options& options, TextRequest* request, std::string* error) {
    switch (options.text_form) {
    case MORVANE_FORM_NONE:
        break;
    case MORVANE_FORM_TRADITIONAL:
        request->form = TextForm::kTraditional;
        break;
    case MORVANE_FORM_SIMPLIFIED:
        request->form = TextForm::kSimplified;
        break;
    default:
        *error = "no such text form: " + std::to_string(options.text_form);
        return MORVANE_E_OPTION;
    }
    static constexpr const char* kStyles[] = {"numbers", "marks", "plain", "first", "zhuyin"};
    // The number is used as an index into kStyles, so it must be checked first: the array has five
    // entries, which makes 0 to 4 valid and refuses -1 and 5.
    if (options.pinyin_style < 0 || options.pinyin_style >= static_cast<int>(std::size(kStyles))) {
        *error = "no such pinyin style: " + std::to_string(options.pinyin_style);
        return MORVANE_E_OPTION;
    }
    // The numbers style is left unset in the request, so a request with default options carries no
    // pinyin choice. The planner therefore sees a style only when the caller asked for another
    // one.
    if (options.pinyin_style != MORVANE_PINYIN_NUMBERS) {
        request->pinyin = kStyles[options.pinyin_style];
    }
    request->annotate = (options.flags & MORVANE_ANNOTATE) != 0;
    request->heteronyms = (options.flags & MORVANE_HETERONYMS) != 0;
    request->sandhi = (options.flags & MORVANE_SANDHI) != 0;
    request->names = (options.flags & MORVANE_NAMES) != 0;
    // 0 means that no field was chosen. Other values go into the request as decimal text, so 3
    // becomes "3"; their range isn't checked here.
    if (options.name_field != 0) {
        request->nameField = std::to_string(options.name_field);
    }
    if (options.separator != nullptr && *options.separator != '\0') {
        request->separator = options.separator;
    }
    return MORVANE_OK;
}

// Opens *out on the stages plan gives, or fails it with the plan's reason.
int Opened(morvane_converter* converter, morvane_engine* engine, const morvane_options& options,
           std::vector<StreamStage> stages, const std::string& error) {
    // An empty list of stages is how a failed load shows. The loader's own reason is preferred,
    // with a general text when it gave none.
    if (stages.empty()) {
        return converter->Fail(MORVANE_E_TABLE, error.empty() ? "cannot load the tables" : error);
    }
    // The shared reference lets this converter go on working after morvane_engine_close has
    // deleted the engine handle.
    converter->engine = engine->engine;
    converter->stages = std::move(stages);
    converter->stopAtFault = (options.flags & MORVANE_STOP_AT_FAULT) != 0;
    // Comes last because it builds the stream from the stages and the stop flag set just above.
    converter->Begin();
    return MORVANE_OK;
}

// Opens the converter on what the engine plans for the request, or fails it
// with the planner's reason.
int OpenPlanned(morvane_converter* converter, morvane_engine* engine,
                const morvane_options& options, const TextRequest& request) {
    std::string error;
    std::string unknownEncoding;
    const std::optional<ConversionPlan> plan =
        PlanRequest(*engine->engine, request, &error, &unknownEncoding);
    // A refused request has two possible codes: when the planner names an encoding it doesn't
    // know, the failure is MORVANE_E_UNKNOWN_ENCODING; otherwise the options don't fit the
    // request.
    if (!plan) {
        return converter->Fail(
            unknownEncoding.empty() ? MORVANE_E_OPTION : MORVANE_E_UNKNOWN_ENCODING, error);
    }
    // A plan that needs the input's encoding detected is refused before any stage is made, since
    // this interface opens the stream before it has seen input.
    if (plan->Detects()) {
        return converter->Fail(MORVANE_E_UNKNOWN_ENCODING,
                               "\"auto\" names no encoding here: the caller decides the input's");
    }
    std::vector<StreamStage> stages = plan->stages(&error);
    return Opened(converter, engine, options, std::move(stages), error);
}

// Checks the arguments every open takes; a failed engine fails the converter.
int StartOpen(morvane_engine* engine, morvane_converter** out) {
    if (out == nullptr) {
        return MORVANE_E_ARGUMENT;
    }
    // From here on the caller receives a converter even when the open fails, so that
    // morvane_converter_error can explain why. Such a converter must still be closed.
    morvane_converter* converter = NewHandle(out);
    if (converter == nullptr) {
        return MORVANE_E_MEMORY;
    }
    if (engine == nullptr) {
        return converter->Fail(MORVANE_E_ARGUMENT, "no engine");
    }
    // The engine's code and message are copied, so the reason stays readable from the converter
    // after the engine handle is closed.
    if (engine->status != MORVANE_OK) {
        return converter->Fail(engine->status, engine->error);
    }
    return MORVANE_OK;
}

// The callback of one call: output goes to the queue again afterwards,
// however the call ends.
class CallbackFor {
public:
    CallbackFor(morvane_converter& converter, morvane_write_fn write, void* user)
        : m_sink(converter.sink) {
        m_sink.write = write;
        m_sink.user = user;
    }
    CallbackFor(const CallbackFor&) = delete;
    CallbackFor& operator=(const CallbackFor&) = delete;
    // Runs on normal return, on failure and when an exception leaves the call. Otherwise a later
    // morvane_convert_buffers would send its output to a callback and user pointer from a finished
    // call instead of the queue.
    ~CallbackFor() {
        m_sink.write = nullptr;
        m_sink.user = nullptr;
    }

private:
    CApiSink& m_sink;
};

// Turns exceptions into status codes, because the callers may be C code. With a converter the
// failure is also stored in it, so a stream interrupted halfway isn't fed again before a reset.
template <class Call> int Guarded(morvane_converter* converter, Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return converter != nullptr ? converter->Fail(MORVANE_E_MEMORY, "out of memory")
                                    : MORVANE_E_MEMORY;
    } catch (...) {
        return converter != nullptr ? converter->Fail(MORVANE_E_CONVERTER, "internal failure")
                                    : MORVANE_E_CONVERTER;
    }
}

// An open: the arguments every open takes checked, then body on the new
// converter, guarded.
template <class Body> int OpenWith(morvane_engine* engine, morvane_converter** out, Body body) {
    const int started = StartOpen(engine, out);
    // The tests run in this order so that *out is read only when out is valid. If either pointer
    // is null there is no converter to hold a message, and the code alone is returned.
    if (out == nullptr || *out == nullptr || started != MORVANE_OK) {
        return started;
    }
    morvane_converter* converter = *out;
    return Guarded(converter, [&] { return body(converter); });
}

} // namespace

extern "C" {

// Gives the number compiled into the library, which a program can compare with the macro in the
// header it was built with.
unsigned morvane_version_number(void) {
    return MORVANE_VERSION_NUMBER;
}

// The texts are string literals, so the caller must not free them. A code outside the list gets a
// general text rather than null.
const char* morvane_status_text(int status) {
    switch (status) {
    case MORVANE_OK:
        return "success";
    case MORVANE_OUTPUT_PENDING:
        return "output waits for room";
    case MORVANE_E_ARGUMENT:
        return "a required argument is missing";
    case MORVANE_E_MEMORY:
        return "out of memory";
    case MORVANE_E_NO_TABLES:
        return "no table folder";
    case MORVANE_E_TABLE:
        return "a table is missing or damaged";
    case MORVANE_E_UNKNOWN_ENCODING:
        return "unknown encoding";
    case MORVANE_E_UNKNOWN_OPERATION:
        return "unknown operation";
    case MORVANE_E_OPTION:
        return "an option does not apply";
    case MORVANE_E_REFUSED:
        return "the output was refused";
    case MORVANE_E_FAULT:
        return "malformed or unmappable text";
    case MORVANE_E_CONVERTER:
        return "the conversion could not go on";
    case MORVANE_E_STATE:
        return "the text has ended or the conversion failed";
    default:
        return "unknown status";
    }
}

int morvane_engine_open(const char* table_folder, morvane_engine** out) {
    if (out == nullptr) {
        return MORVANE_E_ARGUMENT;
    }
    morvane_engine* handle = NewHandle(out);
    if (handle == nullptr) {
        return MORVANE_E_MEMORY;
    }
    try {
        std::string folder;
        // A folder the caller names is used or refused, with no fallback, so a mistyped path
        // doesn't silently load other tables. Null or an empty name selects the installed folder,
        // and then the source folder if that isn't there.
        if (table_folder != nullptr && *table_folder != '\0') {
            folder = table_folder;
            if (!IsFolder(folder)) {
                handle->status = MORVANE_E_NO_TABLES;
                handle->error = folder + ": no such folder";
                return handle->status;
            }
        } else {
            folder = InstalledTableFolder();
            if (!IsFolder(folder)) {
                const std::string source = SourceTableFolder();
                if (source.empty() || !IsFolder(source)) {
                    handle->status = MORVANE_E_NO_TABLES;
                    handle->error = "no tables installed at " +
                                    (folder.empty() ? std::string("the library's folder") : folder);
                    return handle->status;
                }
                folder = source;
            }
        }
        // The stored folder ends with a slash: "tables" becomes "tables/", while "tables/" stays
        // as it is.
        if (folder.back() != '/') {
            folder += '/';
        }
        handle->folder = folder;
        // The handle itself is the log context, so the sink must be detached before the handle is
        // deleted; morvane_engine_close does that. This step creates the engine object last, so on
        // an earlier failure engine is still null.
        handle->engine =
            std::make_shared<CEngine>(folder, LogSink{LogToCallback, static_cast<void*>(handle)});
        return MORVANE_OK;
    } catch (const std::bad_alloc&) {
        handle->status = MORVANE_E_MEMORY;
        handle->error = "out of memory";
        return handle->status;
    }
}

// The pointer refers to the handle's own string and ends with the handle. It is empty after a
// successful open.
const char* morvane_engine_error(const morvane_engine* engine) {
    return engine != nullptr ? engine->error.c_str() : morvane_status_text(MORVANE_E_ARGUMENT);
}

const char* morvane_engine_table_folder(const morvane_engine* engine) {
    return engine != nullptr ? engine->folder.c_str() : "";
}

int morvane_engine_set_log(morvane_engine* engine, morvane_log_fn log, void* user) {
    if (engine == nullptr) {
        return MORVANE_E_ARGUMENT;
    }
    if (engine->status != MORVANE_OK) {
        return engine->status;
    }
    // The engine's sink reads these under its lock, when a table loads.
    engine->engine->SetLogSink({});
    // A null log is accepted: the sink is attached again below, and ForwardLog drops the messages.
    engine->log = log;
    engine->logUser = user;
    engine->engine->SetLogSink({LogToCallback, static_cast<void*>(engine)});
    return MORVANE_OK;
}

void morvane_engine_close(morvane_engine* engine) {
    if (engine != nullptr && engine->engine != nullptr) {
        // Converters that outlive the handle keep the tables but log nowhere.
        engine->engine->SetLogSink({});
    }
    delete engine;
}

void morvane_options_init(morvane_options* options) {
    if (options == nullptr) {
        return;
    }
    *options = morvane_options{};
    // Options copies as many bytes as this field says, so a caller's record whose size is left at
    // 0 has no effect at all.
    options->size = sizeof *options;
}

int morvane_open_operation(morvane_engine* engine, const char* operation,
                           const morvane_options* given, morvane_converter** out) {
    return OpenWith(engine, out, [&](morvane_converter* converter) {
        if (operation == nullptr) {
            return converter->Fail(MORVANE_E_ARGUMENT, "no operation");
        }
        // Checked before the options, so a wrong name is reported as such even when the options
        // are wrong too. The long text and the short alias are both accepted.
        if (FindOperation(operation) == nullptr) {
            return converter->Fail(MORVANE_E_UNKNOWN_OPERATION,
                                   "unknown operation \"" + std::string(operation) + "\"");
        }
        const morvane_options options = Options(given);
        if (options.text_form != MORVANE_FORM_NONE) {
            return converter->Fail(MORVANE_E_OPTION,
                                   "a text form applies to a conversion between two encodings");
        }
        TextRequest request;
        request.operation = operation;
        // A null encoding leaves the request's field at its default, and the planner decides
        // whether the given ones fit the operation.
        if (options.input_encoding != nullptr) {
            request.from = options.input_encoding;
        }
        if (options.output_encoding != nullptr) {
            request.to = options.output_encoding;
        }
        std::string error;
        if (const int status = RequestOf(options, &request, &error); status != MORVANE_OK) {
            return converter->Fail(status, error);
        }
        return OpenPlanned(converter, engine, options, request);
    });
}

int morvane_open_encodings(morvane_engine* engine, const char* from, const char* to,
                           const morvane_options* given, morvane_converter** out) {
    return OpenWith(engine, out, [&](morvane_converter* converter) {
        if (from == nullptr || to == nullptr) {
            return converter->Fail(MORVANE_E_ARGUMENT, "no encoding");
        }
        const EncodingInfo* source = FindEncoding(from);
        const EncodingInfo* target = FindEncoding(to);
        // The source is checked first, so when both names are unknown the message names the
        // source.
        for (const auto& [info, name] : {std::pair{source, from}, std::pair{target, to}}) {
            if (info == nullptr) {
                return converter->Fail(MORVANE_E_UNKNOWN_ENCODING,
                                       "unknown encoding \"" + std::string(name) + "\"");
            }
        }
        const morvane_options options = Options(given);
        // These two options belong to operations that produce readings. Here from and to already
        // name both sides, so a second pair is refused rather than ignored.
        if (options.input_encoding != nullptr || options.output_encoding != nullptr) {
            return converter->Fail(MORVANE_E_OPTION,
                                   "the input and output encodings of the "
                                   "readings apply to gb2pinyin and gb2components");
        }
        TextRequest request;
        request.from = from;
        request.to = to;
        std::string error;
        if (const int status = RequestOf(options, &request, &error); status != MORVANE_OK) {
            return converter->Fail(status, error);
        }
        return OpenPlanned(converter, engine, options, request);
    });
}

const char* morvane_converter_error(const morvane_converter* converter) {
    return converter != nullptr ? converter->error.c_str()
                                : morvane_status_text(MORVANE_E_ARGUMENT);
}

int morvane_feed(morvane_converter* converter, const void* data, size_t length,
                 morvane_write_fn write, void* user) {
    // Null data is fine with length 0. A missing callback is refused because output would then go
    // to the queue, which this function's caller isn't reading.
    if (converter == nullptr || write == nullptr || (data == nullptr && length > 0)) {
        return MORVANE_E_ARGUMENT;
    }
    if (const int usable = converter->Usable(); usable != MORVANE_OK) {
        return usable;
    }
    return Guarded(converter, [&] {
        const CallbackFor call(*converter, write, user);
        // Older queued output goes out before Feed can produce more; in the other order the text
        // would arrive out of sequence.
        if (!converter->FlushQueue()) {
            return converter->Fail(MORVANE_E_REFUSED, "the output was refused");
        }
        const bool fed = converter->stream->Feed(static_cast<const unsigned char*>(data), length);
        return fed ? MORVANE_OK : converter->StreamFailure();
    });
}

int morvane_finish(morvane_converter* converter, morvane_write_fn write, void* user) {
    if (converter == nullptr || write == nullptr) {
        return MORVANE_E_ARGUMENT;
    }
    if (const int usable = converter->Usable(); usable != MORVANE_OK) {
        return usable;
    }
    return Guarded(converter, [&] {
        const CallbackFor call(*converter, write, user);
        // Set before the stream is finished, so that Finish can't run twice on one text, whether
        // this call succeeds or fails.
        converter->finished = true;
        if (!converter->FlushQueue()) {
            return converter->Fail(MORVANE_E_REFUSED, "the output was refused");
        }
        const bool done = converter->stream->Finish();
        return done ? MORVANE_OK : converter->StreamFailure();
    });
}

int morvane_convert_buffers(morvane_converter* converter, morvane_out_buffer* output,
                            morvane_in_buffer* input) {
    if (converter == nullptr || output == nullptr || input == nullptr ||
        (output->dst == nullptr && output->size > 0) ||
        (input->src == nullptr && input->size > 0) || output->pos > output->size ||
        input->pos > input->size) {
        return MORVANE_E_ARGUMENT;
    }
    if (const int usable = converter->Usable(); usable != MORVANE_OK) {
        return usable;
    }
    return Guarded(converter, [&] {
        for (;;) {
            // Draining comes before feeding, so new input is taken only when no output waits. That
            // limits the queue to what one block of input can produce, however small the caller's
            // buffer is.
            converter->Drain(*output);
            if (converter->Waiting()) {
                return MORVANE_OUTPUT_PENDING;
            }
            // Reached only with an empty queue, so MORVANE_OK means that the input is used up and
            // the output so far is delivered. The end of the text still needs
            // morvane_finish_buffers.
            if (input->pos == input->size) {
                return MORVANE_OK;
            }
            // An input of 150 KiB is fed as 64, 64 and 22 KiB, with a drain after each block.
            const std::size_t take = std::min(input->size - input->pos, kBufferedInput);
            const auto* at = static_cast<const unsigned char*>(input->src) + input->pos;
            if (!converter->stream->Feed(at, take)) {
                return converter->StreamFailure();
            }
            // Moved only after the block was accepted. After a failure pos marks the start of the
            // failing block, not the fault itself.
            input->pos += take;
        }
    });
}

int morvane_finish_buffers(morvane_converter* converter, morvane_out_buffer* output) {
    if (converter == nullptr || output == nullptr || (output->dst == nullptr && output->size > 0) ||
        output->pos > output->size) {
        return MORVANE_E_ARGUMENT;
    }
    // Unlike the other calls this one doesn't refuse a finished converter: the caller repeats it
    // with more room for as long as it returns MORVANE_OUTPUT_PENDING.
    if (converter->status != MORVANE_OK) {
        return converter->status;
    }
    return Guarded(converter, [&] {
        // The stream is finished on the first call; repeated calls only drain what is left in the
        // queue.
        if (!converter->finished) {
            converter->finished = true;
            if (!converter->stream->Finish()) {
                return converter->StreamFailure();
            }
        }
        converter->Drain(*output);
        return converter->Waiting() ? MORVANE_OUTPUT_PENDING : MORVANE_OK;
    });
}

int morvane_converter_faults(const morvane_converter* converter, morvane_faults* faults) {
    if (converter == nullptr || faults == nullptr) {
        return MORVANE_E_ARGUMENT;
    }
    *faults = morvane_faults{0, 0, MORVANE_NO_OFFSET, MORVANE_NO_OFFSET};
    // The record has been filled with zero counts and no offsets by now, so a converter that never
    // opened still gives defined values. After a failed conversion the stream is kept and its
    // faults can be read.
    if (converter->stream == nullptr) {
        return converter->status;
    }
    const TextFaults counted = converter->stream->Faults();
    faults->malformed = counted.malformed;
    faults->unmappable = counted.unmappable;
    faults->first_malformed_at = counted.firstMalformedAt;
    faults->first_unmappable_at = counted.firstUnmappableAt;
    return MORVANE_OK;
}

int morvane_converter_counts(const morvane_converter* converter, unsigned long long* bytes_in,
                             unsigned long long* bytes_out) {
    // Either count pointer may be null when the caller wants only the other.
    if (converter == nullptr) {
        return MORVANE_E_ARGUMENT;
    }
    const bool open = converter->stream != nullptr;
    if (bytes_in != nullptr) {
        *bytes_in = open ? converter->stream->BytesIn() : 0;
    }
    if (bytes_out != nullptr) {
        // What waits in the queue has not been handed out yet.
        const std::size_t waiting = converter->sink.queued.size() - converter->sink.queuedTaken;
        *bytes_out = open ? converter->stream->BytesOut() - waiting : 0;
    }
    // If the stream wrote 100 bytes and 70 still wait, bytes_out is 30.
    return open ? MORVANE_OK : converter->status;
}

int morvane_reset(morvane_converter* converter) {
    if (converter == nullptr) {
        return MORVANE_E_ARGUMENT;
    }
    if (converter->stream == nullptr) {
        return converter->status; // never opened
    }
    // Reuses the stages of the open, so no new plan is made. The status is cleared first; if
    // building the stream then throws, Guarded records a failure again.
    return Guarded(converter, [&] {
        converter->status = MORVANE_OK;
        converter->error.clear();
        converter->Begin();
        return MORVANE_OK;
    });
}

// Accepts null. Output still queued is lost, and the engine's tables are released if this was the
// last reference to them.
void morvane_converter_close(morvane_converter* converter) {
    delete converter;
}

} // extern "C"
