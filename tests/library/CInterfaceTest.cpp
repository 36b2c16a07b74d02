// The C interface as a program in another language sees it: every failure a
// status and a message, streaming cut anywhere equal to one call, faults
// counted, and results equal to iconv's.
#include "morvane/morvane.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the C interface through gtest against an engine opened on the source tree's tables. A
// fixture opens one engine for each test, records the converters opened through its helpers and
// closes them ahead of the engine. Text flows in through feed or buffer calls, comes out through a
// callback that appends to a string, and ends with finish; reset then makes the converter ready
// for the next text. Two fixtures derived from it add parameters, one for opens that must fail and
// one for texts cut into pieces. Expected bytes come from iconv, from literals, or from a run of
// the same converter in one call.
const char* const kTables = VARNISK_TEST_SOURCE_CONF_DIR;

// Takes its bytes from iconv rather than from the library under test, so an input cannot inherit
// an error of the code it checks. A failed conversion is recorded with the text that caused it,
// and the test goes on with whatever bytes came back.
std::string Gbk(const std::string& utf8) {
    Bytes gbk;
    EXPECT_TRUE(IconvConvert("UTF-8", "GBK", ToBytes(utf8), &gbk)) << utf8;
    return std::string(gbk.begin(), gbk.end());
}

// Output callback: user must point to a std::string, and returning 0 accepts the bytes. Some tests
// pass a null user on purpose; there the call has to fail before it hands anything out, because
// Append would dereference the null.
int Append(void* user, const char* data, size_t length) {
    static_cast<std::string*>(user)->append(data, length);
    return 0;
}

// An engine on the source tree's tables and a converter on it, both closed
// at the end.
class CInterface : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, while gtest still runs TearDown, so a handle given
    // by a failed open is closed too.
    void SetUp() override { ASSERT_EQ(morvane_engine_open(kTables, &m_engine), MORVANE_OK); }
    void TearDown() override {
        for (morvane_converter* converter : m_converters) {
            morvane_converter_close(converter);
        }
        morvane_engine_close(m_engine);
    }

    // The handle is recorded before the status is checked, because a failed open also gives a
    // converter, which carries the message and needs closing. The check is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    morvane_converter* Encodings(const char* from, const char* to,
                                 const morvane_options* options = nullptr) {
        morvane_converter* converter = nullptr;
        const int status = morvane_open_encodings(m_engine, from, to, options, &converter);
        m_converters.push_back(converter);
        EXPECT_EQ(status, MORVANE_OK) << morvane_converter_error(converter);
        return converter;
    }

    // Same ownership as Encodings: the fixture closes the result, so a test must not close it
    // itself.
    morvane_converter* Operation(const char* name, const morvane_options* options = nullptr) {
        morvane_converter* converter = nullptr;
        const int status = morvane_open_operation(m_engine, name, options, &converter);
        m_converters.push_back(converter);
        EXPECT_EQ(status, MORVANE_OK) << morvane_converter_error(converter);
        return converter;
    }

    // The text fed in the pieces that cuts give, then finished.
    static std::string Run(morvane_converter* converter, const std::string& text,
                           const std::vector<std::size_t>& cuts = {}) {
        // Cuts are offsets from the start of the text, not lengths, and must ascend and stay
        // within the text, since cut - at is unsigned and would wrap. For 5 bytes and cuts {2, 2}
        // the feeds are bytes 0 to 1, an empty piece, then bytes 2 to 4.
        std::string output;
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            EXPECT_EQ(morvane_feed(converter, text.data() + at, cut - at, Append, &output),
                      MORVANE_OK);
            at = cut;
        }
        EXPECT_EQ(morvane_feed(converter, text.data() + at, text.size() - at, Append, &output),
                  MORVANE_OK)
            << morvane_converter_error(converter);
        EXPECT_EQ(morvane_finish(converter, Append, &output), MORVANE_OK)
            << morvane_converter_error(converter);
        // The reset lets one converter serve many runs. It also clears the fault counts, so a test
        // that wants to read them has to feed and finish by hand.
        EXPECT_EQ(morvane_reset(converter), MORVANE_OK);
        return output;
    }

    // Shared by the converters of a test; null until SetUp has opened it.
    morvane_engine* m_engine = nullptr;
    // Owns the handles, including those of failed opens. An entry may be null, which the close
    // call accepts.
    std::vector<morvane_converter*> m_converters;
};

// ---- Failures ----------------------------------------------------------

TEST(CInterfaceFailures, NullHandleArgumentsAreRefusedWithoutAHandle) {
    // With nowhere to put a handle there is also nowhere to keep a message, so the status alone
    // reports the failure.
    EXPECT_EQ(morvane_engine_open(kTables, nullptr), MORVANE_E_ARGUMENT);
    morvane_engine* engine = nullptr;
    ASSERT_EQ(morvane_engine_open(kTables, &engine), MORVANE_OK);
    EXPECT_EQ(morvane_open_encodings(engine, "GBK", "UTF-8", nullptr, nullptr), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_open_operation(engine, "gb2big5", nullptr, nullptr), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_engine_set_log(nullptr, nullptr, nullptr), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_feed(nullptr, "a", 1, Append, nullptr), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_finish(nullptr, Append, nullptr), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_reset(nullptr), MORVANE_E_ARGUMENT);
    // Left uninitialized because only the status is looked at; the refused call is not expected to
    // fill it.
    morvane_faults faults;
    EXPECT_EQ(morvane_converter_faults(nullptr, &faults), MORVANE_E_ARGUMENT);
    EXPECT_STREQ(morvane_engine_table_folder(nullptr), "");
    // A null converter still yields a message that is not empty, so a caller can print the error
    // without testing the handle first.
    EXPECT_NE(std::string(morvane_converter_error(nullptr)), "");
    // Closing null must simply return, which lets cleanup code run whether or not an open ever
    // happened.
    morvane_engine_close(nullptr);
    morvane_converter_close(nullptr);
    morvane_engine_close(engine);
}

// Covers a path that does not exist and a path that names a plain file. In both cases the open
// fails yet gives an engine, which holds the message and passes its status on to whatever is
// opened on it.
TEST(CInterfaceFailures, AFolderThatIsNotThereFailsTheEngineAndEverythingOpenedOnIt) {
    ScratchFolder scratch;
    scratch.Write("file", "not a folder");
    for (const std::string& folder :
         {std::string("/nonexistent/tables"), (scratch.Path() / "file").string()}) {
        morvane_engine* engine = nullptr;
        EXPECT_EQ(morvane_engine_open(folder.c_str(), &engine), MORVANE_E_NO_TABLES);
        ASSERT_NE(engine, nullptr);
        EXPECT_NE(std::string(morvane_engine_error(engine)).find(folder), std::string::npos)
            << morvane_engine_error(engine);
        EXPECT_EQ(morvane_engine_set_log(engine, nullptr, nullptr), MORVANE_E_NO_TABLES);
        morvane_converter* converter = nullptr;
        EXPECT_EQ(morvane_open_encodings(engine, "GBK", "UTF-8", nullptr, &converter),
                  MORVANE_E_NO_TABLES);
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(morvane_feed(converter, "a", 1, Append, nullptr), MORVANE_E_NO_TABLES);
        // Reset does not clear a failed open: there is no working state to return to, unlike after
        // a callback's refusal.
        EXPECT_EQ(morvane_reset(converter), MORVANE_E_NO_TABLES);
        morvane_converter_close(converter);
        morvane_engine_close(engine);
    }
}

// A folder without the table a conversion needs: the open fails and names
// the file; conversions that need no table still open.
TEST(CInterfaceFailures, AMissingTableFailsTheOpenAndNamesTheFile) {
    ScratchFolder scratch;
    morvane_engine* engine = nullptr;
    // An empty folder is good enough for the engine. A missing table shows only when a conversion
    // that needs it is opened.
    ASSERT_EQ(morvane_engine_open(scratch.Path().c_str(), &engine), MORVANE_OK);
    EXPECT_EQ(std::string(morvane_engine_table_folder(engine)), scratch.Path().string() + "/");
    morvane_converter* converter = nullptr;
    EXPECT_EQ(morvane_open_encodings(engine, "GBK", "UTF-8", nullptr, &converter), MORVANE_E_TABLE);
    const std::string message = morvane_converter_error(converter);
    EXPECT_NE(message.find(scratch.Path().string() + "/"), std::string::npos) << message;
    morvane_converter_close(converter);
    // The variable is reused, so the failed handle is closed first and the pointer cleared before
    // the next open.
    converter = nullptr;
    EXPECT_EQ(morvane_open_encodings(engine, "UTF-8", "UTF-16LE", nullptr, &converter), MORVANE_OK);
    morvane_converter_close(converter);
    morvane_engine_close(engine);
}

// One open that must fail. With operation and from both null the case means an operation whose
// name is null; otherwise a null operation selects the pair from and to.
struct OpenCase {
    const char* name;
    const char* operation; // or null for from/to
    const char* from;
    const char* to;
    morvane_options options;
    int status;
    const char* said; // part of the message
};

// Initializes the record before the change, so a case differs from the defaults in just the field
// it sets. The parameter is a plain function pointer, so the lambdas passed in cannot capture
// anything.
morvane_options With(void (*set)(morvane_options&)) {
    morvane_options options;
    morvane_options_init(&options);
    set(options);
    return options;
}

class CInterfaceOpen : public CInterface, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CInterfaceOpen, FailsWithItsStatusAndSaysWhy) {
    const OpenCase& c = GetParam();
    morvane_converter* converter = nullptr;
    // NullOperation has operation and from null and so calls morvane_open_operation with a null
    // name. NullEncoding has from "GBK" and to null, so it goes to morvane_open_encodings and
    // tests the null target.
    const int status = c.operation != nullptr || c.from == nullptr
                           ? morvane_open_operation(m_engine, c.operation, &c.options, &converter)
                           : morvane_open_encodings(m_engine, c.from, c.to, &c.options, &converter);
    // Recorded ahead of the assertions, so that an ASSERT that leaves the test early still has the
    // handle closed in TearDown.
    m_converters.push_back(converter);
    EXPECT_EQ(status, c.status);
    ASSERT_NE(converter, nullptr);
    EXPECT_NE(std::string(morvane_converter_error(converter)).find(c.said), std::string::npos)
        << morvane_converter_error(converter);
    // A converter whose open failed repeats that same status from feed and finish, and hands out
    // nothing.
    std::string output;
    EXPECT_EQ(morvane_feed(converter, "a", 1, Append, &output), c.status);
    EXPECT_EQ(morvane_finish(converter, Append, &output), c.status);
    EXPECT_EQ(output, "");
}

// The untouched record, for cases whose failure lies in a name rather than in an option.
const morvane_options kDefaults = With([](morvane_options&) {});

// Each case gives a part of the message that must identify the culprit, such as the bad value 7 or
// the name in quotes. The two separators fail for different reasons: F0 9F 98 80 is valid UTF-8
// for U+1F600, which GBK has no code for, while FF cannot occur in UTF-8 at all. The name field
// becomes the test's suffix, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CInterfaceOpen,
    ::testing::Values(
        OpenCase{"UnknownSource", nullptr, "GBX", "UTF-8", kDefaults, MORVANE_E_UNKNOWN_ENCODING,
                 "\"GBX\""},
        OpenCase{"UnknownTarget", nullptr, "GBK", "UTF-9", kDefaults, MORVANE_E_UNKNOWN_ENCODING,
                 "\"UTF-9\""},
        OpenCase{"AutoIsNoEncodingHere", nullptr, "auto", "UTF-8", kDefaults,
                 MORVANE_E_UNKNOWN_ENCODING, "auto"},
        OpenCase{"NullEncoding", nullptr, "GBK", nullptr, kDefaults, MORVANE_E_ARGUMENT,
                 "encoding"},
        OpenCase{"UnknownOperation", "gb2klingon", nullptr, nullptr, kDefaults,
                 MORVANE_E_UNKNOWN_OPERATION, "gb2klingon"},
        OpenCase{"NullOperation", nullptr, nullptr, nullptr, kDefaults, MORVANE_E_ARGUMENT,
                 "operation"},
        OpenCase{"TextFormOnAnOperation", "gb2big5", nullptr, nullptr,
                 With([](morvane_options& o) { o.text_form = MORVANE_FORM_TRADITIONAL; }),
                 MORVANE_E_OPTION, "text form"},
        OpenCase{"NoSuchTextForm", nullptr, "GBK", "BIG5",
                 With([](morvane_options& o) { o.text_form = 7; }), MORVANE_E_OPTION, "7"},
        OpenCase{"ReadingOptionsOnEncodings", nullptr, "GBK", "UTF-8",
                 With([](morvane_options& o) { o.pinyin_style = MORVANE_PINYIN_MARKS; }),
                 MORVANE_E_OPTION, "gb2pinyin"},
        OpenCase{"ReadingOptionsOnAnEncodingOperation", "gb2utf8", nullptr, nullptr,
                 With([](morvane_options& o) { o.separator = " "; }), MORVANE_E_OPTION,
                 "gb2pinyin"},
        OpenCase{"PinyinStyleOnComponents", "gb2components", nullptr, nullptr,
                 With([](morvane_options& o) { o.pinyin_style = MORVANE_PINYIN_MARKS; }),
                 MORVANE_E_OPTION, "gb2pinyin only"},
        OpenCase{"NoSuchPinyinStyle", "gb2pinyin", nullptr, nullptr,
                 With([](morvane_options& o) { o.pinyin_style = 5; }), MORVANE_E_OPTION, "5"},
        OpenCase{"SeparatorGbkCannotHold", "gb2pinyin", nullptr, nullptr,
                 With([](morvane_options& o) { o.separator = "\xF0\x9F\x98\x80"; }),
                 MORVANE_E_OPTION, "separator"},
        OpenCase{"SeparatorNotUtf8", "gb2pinyin", nullptr, nullptr,
                 With([](morvane_options& o) { o.separator = "\xFF"; }), MORVANE_E_OPTION,
                 "separator"},
        OpenCase{"UnknownReadingsEncoding", "gb2pinyin", nullptr, nullptr,
                 With([](morvane_options& o) { o.output_encoding = "EBCDIC"; }),
                 MORVANE_E_UNKNOWN_ENCODING, "EBCDIC"}),
    [](const ::testing::TestParamInfo<OpenCase>& param) { return param.param.name; });

TEST(CInterfaceFailures, EveryStatusHasItsOwnText) {
    std::vector<std::string> texts;
    // Relies on the status values being consecutive between these two ends, both included. A gap
    // would come back as "unknown status" and fail below, and a status added beyond either end
    // needs the bounds moved.
    for (int status = MORVANE_E_STATE; status <= MORVANE_OUTPUT_PENDING; ++status) {
        texts.emplace_back(morvane_status_text(status));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The number printed on failure is an index; the status itself is MORVANE_E_STATE + i.
        EXPECT_NE(texts[i], "unknown status") << i;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(texts[i], texts[j]);
        }
    }
    EXPECT_STREQ(morvane_status_text(-99), "unknown status");
    // Compares the header's number with the one the linked library reports. The braces make it
    // unsigned and reject a value that would not fit.
    EXPECT_EQ(morvane_version_number(), unsigned{MORVANE_VERSION_NUMBER});
}

// Null data is an error only with a length above zero; null with length 0 is an empty piece and is
// accepted. No reset comes before the final Run, so getting exactly "ok" shows that the refused
// calls neither left bytes behind nor ended the text.
TEST_F(CInterface, FeedingWithoutDataOrCallbackIsRefusedAndHarmsNothing) {
    morvane_converter* converter = Encodings("GBK", "UTF-8");
    std::string output;
    EXPECT_EQ(morvane_feed(converter, nullptr, 1, Append, &output), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_feed(converter, "a", 1, nullptr, &output), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_finish(converter, nullptr, &output), MORVANE_E_ARGUMENT);
    EXPECT_EQ(morvane_feed(converter, nullptr, 0, Append, &output), MORVANE_OK);
    EXPECT_EQ(Run(converter, "ok"), "ok");
}

TEST_F(CInterface, AFinishedTextTakesNoMoreInputUntilReset) {
    morvane_converter* converter = Encodings("GBK", "UTF-8");
    std::string output;
    ASSERT_EQ(morvane_feed(converter, "a", 1, Append, &output), MORVANE_OK);
    ASSERT_EQ(morvane_finish(converter, Append, &output), MORVANE_OK);
    // Both feed and a second finish are refused once the text has ended, and the output stays at
    // "a".
    EXPECT_EQ(morvane_feed(converter, "b", 1, Append, &output), MORVANE_E_STATE);
    EXPECT_EQ(morvane_finish(converter, Append, &output), MORVANE_E_STATE);
    EXPECT_EQ(output, "a");
    ASSERT_EQ(morvane_reset(converter), MORVANE_OK);
    EXPECT_EQ(Run(converter, "b"), "b");
}

// A callback that refuses stops the text: the status stays until reset, and
// what the callback refused is not handed out again.
TEST_F(CInterface, ACallbackThatRefusesFailsTheTextUntilReset) {
    morvane_converter* converter = Encodings("GBK", "UTF-8");
    int calls = 0;
    // Counts its calls and returns a nonzero value, which is how a callback refuses.
    auto refuse = [](void* user, const char*, size_t) {
        ++*static_cast<int*>(user);
        return 1;
    };
    EXPECT_EQ(morvane_feed(converter, "abc", 3, refuse, &calls), MORVANE_E_REFUSED);
    // One call only: the refused output is not offered a second time within the same feed.
    EXPECT_EQ(calls, 1);
    EXPECT_NE(std::string(morvane_converter_error(converter)), "");
    std::string output;
    // A callback that would accept changes nothing now. The converter answers with the stored
    // status before it converts, so output stays empty.
    EXPECT_EQ(morvane_feed(converter, "d", 1, Append, &output), MORVANE_E_REFUSED);
    EXPECT_EQ(morvane_finish(converter, Append, &output), MORVANE_E_REFUSED);
    EXPECT_EQ(output, "");
    EXPECT_EQ(morvane_reset(converter), MORVANE_OK);
    // Reset clears the message as well as the status, and the run after it gives "d" with no trace
    // of "abc".
    EXPECT_STREQ(morvane_converter_error(converter), "");
    EXPECT_EQ(Run(converter, "d"), "d");
}

// ---- Streaming ---------------------------------------------------------

struct StreamCase {
    const char* name;
    const char* operation; // or null for from/to
    const char* from;
    const char* to;
    // Used for from/to cases only; Open does not pass it to an operation, where a text form is an
    // option error.
    int form;
    // Bytes in the source encoding, held in a std::string because the UTF-16 text contains zero
    // bytes that would end a C string.
    std::string text;
};

class CInterfaceStream : public CInterface, public ::testing::WithParamInterface<StreamCase> {
protected:
    morvane_converter* Open() {
        const StreamCase& c = GetParam();
        morvane_options options;
        morvane_options_init(&options);
        options.text_form = c.form;
        return c.operation != nullptr ? Operation(c.operation) : Encodings(c.from, c.to, &options);
    }
};

// Regression guard for state kept between calls: a character, an escape, a
// phrase or a byte-order mark cut at any byte converts as a whole.
TEST_P(CInterfaceStream, TextCutAtAnyOneOrTwoBytesGivesTheOutputOfOneCall) {
    const std::string& text = GetParam().text;
    morvane_converter* converter = Open();
    const std::string whole = Run(converter, text);
    // Two empty results would compare equal and prove nothing, so the reference has to hold
    // something.
    ASSERT_FALSE(whole.empty());
    // The ends are included, so cuts at 0 and at text.size() also feed an empty first or last
    // piece.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        EXPECT_EQ(Run(converter, text, {i}), whole) << "cut at " << i;
        // The second cut starts at the first and moves on by 3, so the middle piece is 0, 3, 6 and
        // so on bytes long. With 7 bytes and i = 1, j takes 1, 4 and 7. The step keeps the number
        // of runs down.
        for (std::size_t j = i; j <= text.size(); j += 3) {
            EXPECT_EQ(Run(converter, text, {i, j}), whole) << "cut at " << i << ", " << j;
        }
    }
}

// The caller's buffers, down to a byte of room, give what the callback gets.
TEST_P(CInterfaceStream, BuffersOfAnySizeGiveTheOutputOfTheCallback) {
    const std::string& text = GetParam().text;
    morvane_converter* converter = Open();
    const std::string whole = Run(converter, text);
    // A room of 1 is smaller than one multibyte character, so the converter has to hold the rest
    // of it between calls. At 4096 the outputs of these cases fit whole.
    for (const std::size_t room :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096}}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, text.size()}) {
            std::string output;
            std::vector<char> buffer(room);
            // Takes just the out.pos bytes written, then rewinds pos so the next call has the full
            // room again.
            auto drain = [&](morvane_out_buffer& out) {
                output.append(buffer.data(), out.pos);
                out.pos = 0;
            };
            morvane_out_buffer out{buffer.data(), buffer.size(), 0};
            for (std::size_t at = 0; at < text.size(); at += piece) {
                // The last piece may be shorter: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
                morvane_in_buffer in{text.data() + at, std::min(piece, text.size() - at), 0};
                int status;
                // Pending means output is still waiting for room. The same in is passed again,
                // because its pos records how much has been taken; the drain gives the converter
                // the room it needs to get on.
                while ((status = morvane_convert_buffers(converter, &out, &in)) ==
                       MORVANE_OUTPUT_PENDING) {
                    drain(out);
                }
                ASSERT_EQ(status, MORVANE_OK) << morvane_converter_error(converter);
                EXPECT_EQ(in.pos, in.size);
                // An OK may leave bytes in the buffer too, so they are collected before the next
                // piece.
                drain(out);
            }
            int status;
            // Finishing can release output held back until the end of the text, which may again
            // need more room than one buffer has.
            while ((status = morvane_finish_buffers(converter, &out)) == MORVANE_OUTPUT_PENDING) {
                drain(out);
            }
            ASSERT_EQ(status, MORVANE_OK);
            drain(out);
            EXPECT_EQ(output, whole) << "room " << room << ", pieces of " << piece;
            // The counts are in bytes and cover the whole text across its pieces. They are read
            // before the reset, which starts a new text.
            unsigned long long in = 0;
            unsigned long long handed = 0;
            EXPECT_EQ(morvane_converter_counts(converter, &in, &handed), MORVANE_OK);
            EXPECT_EQ(in, text.size());
            EXPECT_EQ(handed, whole.size());
            ASSERT_EQ(morvane_reset(converter), MORVANE_OK);
        }
    }
}

// The texts place something that spans bytes where a cut can split it: surrogate pairs, the HZ
// shifts ~{ and ~}, the doubled ~~, UTF-7 runs such as +AC0- for a hyphen, and phrases whose
// characters convert together. The UTF-16 text states its length, 10, because its zero bytes would
// end the literal early. The operation's name can hold characters that a test name cannot, hence
// the separate name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, CInterfaceStream,
    ::testing::Values(StreamCase{"GbkToUtf8", nullptr, "GBK", "UTF-8", MORVANE_FORM_NONE,
                                 Gbk("a中文b，头发") + "\r\n"},
                      StreamCase{"Utf8ToGb18030", nullptr, "UTF-8", "GB18030", MORVANE_FORM_NONE,
                                 "x\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9"},
                      StreamCase{"Utf16WithMarkToGbk", nullptr, "UTF-16", "GBK", MORVANE_FORM_NONE,
                                 std::string("\xFE\xFF\x4E\x2D\x00\x61\xD8\x3D\xDE\x00", 10)},
                      StreamCase{"HzToUtf8", nullptr, "HZ", "UTF-8", MORVANE_FORM_NONE,
                                 "a~{VP~}b~~c\n~{ND~}"},
                      StreamCase{"Utf7ToUtf8", nullptr, "UTF-7", "UTF-8", MORVANE_FORM_NONE,
                                 "Hi +ThZWyQ- there+AC0-"},
                      StreamCase{"GbkToBig5TraditionalByPhrase", nullptr, "GBK", "BIG5",
                                 MORVANE_FORM_TRADITIONAL, Gbk("头发干燥，老板在后面。")},
                      StreamCase{"Big5ToUtf8Simplified", nullptr, "BIG5", "UTF-8",
                                 MORVANE_FORM_SIMPLIFIED, "\xC0\x59\xBE\x76"},
                      StreamCase{"OperationGbToBig5", "gb2big5", nullptr, nullptr,
                                 MORVANE_FORM_NONE, Gbk("头发干燥，老板")},
                      StreamCase{"OperationGbToPinyin", "GB-->拼音", nullptr, nullptr,
                                 MORVANE_FORM_NONE, Gbk("中国银行行长a")}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

// ---- Against iconv ------------------------------------------------------

TEST_F(CInterface, ConvertsAsIconvDoes) {
    // Mixes two-byte characters, full-width punctuation, ASCII and a line feed, so both the widths
    // and the passage between them are compared.
    const std::string utf8 = "编码转换：GBK、BIG5 与 UTF-8，abc 123。\n头发干燥，老板在后面。";
    struct Pair {
        const char* from;
        const char* to;
    };
    // The UTF-16 and UTF-32 names state their byte order, so neither side has to choose one or
    // write a mark.
    for (const Pair pair :
         {Pair{"UTF-8", "GBK"}, Pair{"UTF-8", "GB18030"}, Pair{"UTF-8", "UTF-16LE"},
          Pair{"UTF-8", "UTF-16BE"}, Pair{"UTF-8", "UTF-32BE"}}) {
        Bytes expected;
        ASSERT_TRUE(IconvConvert(pair.from, pair.to, ToBytes(utf8), &expected));
        const std::string written = Run(Encodings(pair.from, pair.to), utf8);
        EXPECT_EQ(ToBytes(written), expected) << pair.to;
        // The way back is compared with iconv's own way back from the same bytes, not with the
        // text at the start, so the question stays whether the two agree.
        Bytes back;
        ASSERT_TRUE(IconvConvert(pair.to, pair.from, expected, &back));
        EXPECT_EQ(ToBytes(Run(Encodings(pair.to, pair.from), written)), back) << pair.to;
    }
}

// ---- Faults ------------------------------------------------------------

TEST_F(CInterface, FaultsAreCountedWithTheOffsetOfTheFirst) {
    morvane_converter* converter = Encodings("GBK", "UTF-8");
    std::string output;
    // Seven bytes: 81 at offset 2 is a lead byte, but the line feed after it cannot complete it,
    // and FF at offset 6 is malformed too. That makes two faults, with the first at 2. The line
    // feed survives as a character of its own, and D6 D0 between them converts as usual.
    const std::string text = "ab\x81\n\xD6\xD0\xFF";
    ASSERT_EQ(morvane_feed(converter, text.data(), text.size(), Append, &output), MORVANE_OK);
    ASSERT_EQ(morvane_finish(converter, Append, &output), MORVANE_OK);
    morvane_faults faults;
    ASSERT_EQ(morvane_converter_faults(converter, &faults), MORVANE_OK);
    EXPECT_EQ(faults.malformed, 2u);
    EXPECT_EQ(faults.first_malformed_at, 2u);
    EXPECT_EQ(faults.unmappable, 0u);
    // With no such fault the offset holds a marker value, since 0 would be a real position.
    EXPECT_EQ(faults.first_unmappable_at, MORVANE_NO_OFFSET);
    EXPECT_EQ(output, "ab\xEF\xBF\xBD\n\xE4\xB8\xAD\xEF\xBF\xBD");

    ASSERT_EQ(morvane_reset(converter), MORVANE_OK);
    ASSERT_EQ(morvane_converter_faults(converter, &faults), MORVANE_OK);
    EXPECT_EQ(faults.malformed, 0u);

    morvane_converter* toGbk = Encodings("UTF-8", "GBK");
    // The character starts after the three bytes of "ok ", hence offset 3. Its four bytes count as
    // one unmappable character, and not as malformed, because the UTF-8 itself is correct.
    const std::string smile = "ok \xF0\x9F\x98\x80";
    Run(toGbk, smile);
    // Run resets; a second pass counts into a fresh record.
    output.clear();
    ASSERT_EQ(morvane_feed(toGbk, smile.data(), smile.size(), Append, &output), MORVANE_OK);
    ASSERT_EQ(morvane_finish(toGbk, Append, &output), MORVANE_OK);
    ASSERT_EQ(morvane_converter_faults(toGbk, &faults), MORVANE_OK);
    EXPECT_EQ(faults.unmappable, 1u);
    EXPECT_EQ(faults.first_unmappable_at, 3u);
    EXPECT_EQ(faults.malformed, 0u);
}

TEST_F(CInterface, StopAtFaultFailsAtTheFirstAndSaysWhere) {
    morvane_options options;
    morvane_options_init(&options);
    options.flags = MORVANE_STOP_AT_FAULT;
    morvane_converter* converter = Encodings("GBK", "UTF-8", &options);
    std::string output;
    const std::string text = "abc\x81\n";
    int status = morvane_feed(converter, text.data(), text.size(), Append, &output);
    // Either call may report the fault, as the test does not fix how much feed converts at once.
    // Finish is called only after a feed that succeeded, so the status of a failed feed is not
    // overwritten.
    if (status == MORVANE_OK) {
        status = morvane_finish(converter, Append, &output);
    }
    EXPECT_EQ(status, MORVANE_E_FAULT);
    // The lead byte 81 follows the three bytes of "abc", so the offset, counted from 0, is 3.
    EXPECT_NE(std::string(morvane_converter_error(converter)).find("byte 3"), std::string::npos)
        << morvane_converter_error(converter);
    EXPECT_EQ(output.find("\xEF\xBF\xBD"), std::string::npos) << "no substitute handed out";
    // The failure stays with the converter: later input gets the same status until a reset.
    EXPECT_EQ(morvane_feed(converter, "a", 1, Append, &output), MORVANE_E_FAULT);
}

// ---- Options -----------------------------------------------------------

// The readings' options as the command line gives them (checked there).
TEST_F(CInterface, ReadingOptionsWriteAsTheCommandLineDoes) {
    const std::string text = Gbk("中国银行行长");
    morvane_options options;
    morvane_options_init(&options);
    options.pinyin_style = MORVANE_PINYIN_MARKS;
    options.separator = " ";
    options.output_encoding = "UTF-8";
    // The third and fourth of the six characters form the word for bank, and the fifth is read
    // h\xC3\xA1ng as well, then zh\xC7\x8Eng: the readings depend on the phrase, not on the single
    // character.
    EXPECT_EQ(Run(Operation("gb2pinyin", &options), text),
              "zh\xC5\x8Dng gu\xC3\xB3 y\xC3\xADn h\xC3\xA1ng h\xC3\xA1ng zh\xC7\x8Eng");
    // Back to the defaults, which write tone numbers with nothing between the syllables.
    morvane_options_init(&options);
    EXPECT_EQ(Run(Operation("gb2pinyin", &options), text), "zhong1guo2yin2hang2hang2zhang3");
    // Only the input encoding changes here, so the three bytes are read as one UTF-8 character
    // instead of as GBK.
    options.input_encoding = "UTF-8";
    EXPECT_EQ(Run(Operation("gb2pinyin", &options), "\xE4\xB8\xAD"), "zhong1");
}

// A program built against an older header passes a shorter record: the
// fields it does not know keep their defaults.
TEST_F(CInterface, AShorterOptionsRecordLeavesTheRestAtTheirDefaults) {
    morvane_options options;
    // The filler makes a field that is read by mistake hold nonsense instead of a zero that could
    // pass for a default.
    std::memset(&options, 0x7F, sizeof options);
    // Declares that the record ends where flags begins, so flags and whatever follows it must be
    // ignored although the filler is still there. The traditional output below shows that the text
    // form, set in the shorter record, is still used.
    options.size = offsetof(morvane_options, flags);
    options.text_form = MORVANE_FORM_TRADITIONAL;
    options.pinyin_style = MORVANE_PINYIN_NUMBERS;
    EXPECT_EQ(Run(Encodings("GBK", "BIG5", &options), Gbk("头发")), "\xC0\x59\xBE\x76");
}

// ---- Engines -----------------------------------------------------------

TEST_F(CInterface, TheLogGoesToTheEnginesCallbackAndNowhereWithout) {
    std::vector<std::string> lines;
    // The engine gives back the pointer set along with the callback, here the vector, so lines
    // must stay alive while the callback is set.
    auto keep = [](void* user, const char* message) {
        static_cast<std::vector<std::string>*>(user)->emplace_back(message);
    };
    ASSERT_EQ(morvane_engine_set_log(m_engine, keep, &lines), MORVANE_OK);
    // Opening alone has to log; no text is converted. The fixture closes the converter.
    Encodings("GBK", "BIG5");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(kTables), std::string::npos) << lines.front();
    const std::size_t logged = lines.size();
    // A null callback switches the log off. The next open must then leave the number of lines as
    // it was.
    ASSERT_EQ(morvane_engine_set_log(m_engine, nullptr, nullptr), MORVANE_OK);
    Encodings("GBK", "UTF-8");
    EXPECT_EQ(lines.size(), logged);
}

TEST(CInterfaceEngines, AConverterOutlivesItsEngineAndEnginesAreIndependent) {
    ScratchFolder empty;
    morvane_engine* tables = nullptr;
    morvane_engine* none = nullptr;
    ASSERT_EQ(morvane_engine_open(kTables, &tables), MORVANE_OK);
    ASSERT_EQ(morvane_engine_open(empty.Path().c_str(), &none), MORVANE_OK);
    morvane_converter* converter = nullptr;
    ASSERT_EQ(morvane_open_encodings(tables, "GBK", "UTF-8", nullptr, &converter), MORVANE_OK);
    morvane_converter* missing = nullptr;
    // The engine on the empty folder must not find the tables that the other engine has already
    // used for the same conversion.
    EXPECT_EQ(morvane_open_encodings(none, "GBK", "UTF-8", nullptr, &missing), MORVANE_E_TABLE);
    morvane_converter_close(missing);
    // Both engines close while the converter is still open; the conversion below then has to work
    // without them.
    morvane_engine_close(tables);
    morvane_engine_close(none);
    std::string output;
    ASSERT_EQ(morvane_feed(converter, "\xD6\xD0", 2, Append, &output), MORVANE_OK);
    ASSERT_EQ(morvane_finish(converter, Append, &output), MORVANE_OK);
    EXPECT_EQ(output, "\xE4\xB8\xAD");
    morvane_converter_close(converter);
}

// The build tree's library has no installed tables beside it: it falls
// back on the source tree's.
TEST(CInterfaceEngines, WithoutAFolderTheTablesAreFoundForTheLibrary) {
    morvane_engine* engine = nullptr;
    ASSERT_EQ(morvane_engine_open(nullptr, &engine), MORVANE_OK) << morvane_engine_error(engine);
    // The reported folder ends in a slash, so one is added only where the configured path lacks
    // it: "/a/conf" is expected as "/a/conf/", and "/a/conf/" as it is.
    EXPECT_EQ(std::string(morvane_engine_table_folder(engine)),
              std::string(kTables) + (std::string(kTables).back() == '/' ? "" : "/"));
    morvane_engine_close(engine);
}

TEST_F(CInterface, ConvertersOfOneEngineRunOnSeveralThreads) {
    const std::string text = Gbk("头发干燥，老板在后面。") + "abc";
    // The same text without a text form, kept for the comparison at the end.
    const std::string expected = Run(Encodings("GBK", "BIG5", nullptr), text);
    // Sized before the threads start and not resized after, so the reference each thread holds to
    // its own string stays valid.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        // Threads share the engine but each opens its own converter. They call the interface
        // directly instead of through Encodings, which appends to m_converters without a lock.
        threads.emplace_back([this, &text, &result] {
            morvane_options options;
            morvane_options_init(&options);
            options.text_form = MORVANE_FORM_TRADITIONAL;
            morvane_converter* converter = nullptr;
            if (morvane_open_encodings(m_engine, "GBK", "BIG5", &options, &converter) ==
                MORVANE_OK) {
                for (int round = 0; round < 20; ++round) {
                    // Only the last of the 20 rounds is kept, and a round that fails or mixes in
                    // foreign state shows in the comparison only if it is that one or carries over
                    // into it. A failed open leaves the string empty, which the comparison also
                    // catches.
                    result.clear();
                    morvane_feed(converter, text.data(), text.size(), Append, &result);
                    morvane_finish(converter, Append, &result);
                    morvane_reset(converter);
                }
            }
            morvane_converter_close(converter);
        });
    }
    // The results and the shared text are locals, so the threads must end before the strings are
    // read or go out of scope.
    for (std::thread& thread : threads) {
        thread.join();
    }
    morvane_options options;
    morvane_options_init(&options);
    options.text_form = MORVANE_FORM_TRADITIONAL;
    const std::string traditional = Run(Encodings("GBK", "BIG5", &options), text);
    for (const std::string& result : results) {
        EXPECT_EQ(result, traditional);
    }
    // If both outputs were equal, the threads could ignore the text form and the test would still
    // pass.
    EXPECT_NE(traditional, expected) << "the text form changed something";
}

} // namespace
