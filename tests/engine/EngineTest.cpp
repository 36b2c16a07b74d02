/*
 * Checks when the engine loads its converters, what a request leaves in its result, and how far a
 * failure spreads. Most tests go through the process-wide instance behind CMorvane; the last ones
 * build separate CEngine objects on folders of their own. The instance and its folder setting are
 * shared state, so the fixture resets both around each test. Tests then look either at the
 * converter slots, to see what was loaded, or at the bytes, status and count a run returns. For
 * behaviour that is hard to provoke with a real converter, a scripted one is swapped into a slot
 * for a single run.
 */
#include "engine/Engine.h"
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace morvane;

namespace {

// Every test starts without an instance, pointed at a configuration folder of
// its own that holds no conversion table and one-line phrase tables, so no
// shipped table is involved.
class EngineTest : public ::testing::Test {
protected:
    // The old instance goes before the folder changes, so no converter loaded from another folder
    // can serve this test. Each table is one line of key, tab and value: D6 D0 reads as zhong1,
    // and BA C3 splits into C5 AE D7 D3.
    void SetUp() override {
        m_scratch.Write("pinyintable.txt", "\xD6\xD0\tzhong1\n");
        m_scratch.Write("splittable.txt", "\xBA\xC3\t\xC5\xAE\xD7\xD3\n");
        CMorvane::DestroyInstance();
        CMorvane::SetConfigFolder(m_scratch.Path().c_str());
    }
    // The folder setting outlives an instance, so it is reset on its own; otherwise it would still
    // name this test's scratch folder.
    void TearDown() override {
        CMorvane::DestroyInstance();
        CMorvane::SetConfigFolder(nullptr);
    }

    // GoogleTest builds a new fixture object for each test, so a table rewritten by one test is
    // not seen by the next.
    ScratchFolder m_scratch;
};

TEST_F(EngineTest, ConfigFolderAlwaysEndsWithSlashAndDefaultsToConfMorvane) {
    CMorvane::SetConfigFolder("/tmp/tables");
    EXPECT_STREQ(CMorvane::ConfigFolder(), "/tmp/tables/");
    CMorvane::SetConfigFolder("/tmp/tables/");
    EXPECT_STREQ(CMorvane::ConfigFolder(), "/tmp/tables/");
    // Comes after a folder has been set, so it shows that null restores the default, not merely
    // that the default is the starting value.
    CMorvane::SetConfigFolder(nullptr);
    EXPECT_STREQ(CMorvane::ConfigFolder(), "./conf/Morvane/");
}

TEST_F(EngineTest, InstanceIsCreatedOnceAndConvertersWhenFirstNeeded) {
    CMorvane::DestroyInstance(); // nothing to destroy: must be harmless
    CMorvane* first = CMorvane::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CMorvane::GetInstance(), first);
    // A UTF-8 job must not read the phrase tables, nor anything else.
    for (CConverter* slot : LoadedConverters()) {
        EXPECT_EQ(slot, nullptr);
    }
    // One request fills the slot it needs and leaves the pinyin slot empty, which is what loading
    // on first use means here.
    EXPECT_EQ(RunEngine(Encoding::kUtf8, Encoding::kUnicode, ToBytes("a")).status, 0);
    EXPECT_NE(LoadedConverters()[ConverterType::kUtf8ToUni], nullptr);
    EXPECT_EQ(LoadedConverters()[ConverterType::kGbToPinyin], nullptr);

    // The slots can be looked at with no instance alive, and read as empty.
    CMorvane::DestroyInstance();
    for (CConverter* slot : LoadedConverters()) {
        EXPECT_EQ(slot, nullptr);
    }
    // The new instance still finds the folder given in SetUp: destroying the old one did not reset
    // it.
    ASSERT_NE(CMorvane::GetInstance(), nullptr);
    EXPECT_EQ(RunEngine(Encoding::kGb, Encoding::kPinyin, ToBytes("\xD6\xD0")).bytes,
              ToBytes("zhong1"));
}

TEST_F(EngineTest, SetDestroyedTwiceIsEmptyAndSlotNineNeverFilled) {
    EXPECT_EQ(CreateAllConverters(), 1);
    EXPECT_NE(LoadedConverters()[ConverterType::kUtf8ToUni], nullptr);
    EXPECT_EQ(LoadedConverters()[9], nullptr);
    EXPECT_EQ(DestroyAllConverters(), 1);
    EXPECT_EQ(DestroyAllConverters(), 1);
    for (CConverter* slot : LoadedConverters()) {
        EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(EngineTest, TableConvertersWithoutTheirFilesLeaveTheirSlotsEmpty) {
    // The scratch configuration folder holds no conversion table.
    EXPECT_EQ(CreateAllConverters(), 1);
    // CreateAllConverters reported 1 all the same, so only a look at the slot tells that a
    // converter is missing.
    for (const std::int32_t type : {ConverterType::kGbkToBig5, ConverterType::kUniToGbk,
                                    ConverterType::kGbkToUni, ConverterType::kGbkToUtf8}) {
        EXPECT_EQ(LoadedConverters()[static_cast<std::size_t>(type)], nullptr) << type;
    }
    EXPECT_NE(LoadedConverters()[ConverterType::kUtf8ToUni], nullptr);
    DestroyAllConverters();
}

struct RequestCase {
    const char* name;
    EncodingCode source;
    EncodingCode target;
    std::string input;
    std::int32_t status;
    std::int32_t count;
    std::string hex; // of the item's bytes
    // Compared only when count is 1; an item without bytes is expected to carry -1.
    EncodingCode encoding;
};

// Each row runs as a test of its own, with the fixture's fresh folder and no instance left from
// the row before.
class EngineRequest : public EngineTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(EngineRequest, ResultRecordIsFilledAsPromised) {
    const RequestCase& c = GetParam();
    const EngineOutput output = RunEngine(c.source, c.target, ToBytes(c.input));
    EXPECT_EQ(output.status, c.status);
    EXPECT_EQ(output.count, c.count);
    EXPECT_EQ(ToHex(output.bytes), c.hex);
    if (c.count == 1) {
        EXPECT_EQ(output.encoding, c.encoding);
        // An item with no bytes must have a null data pointer, not a pointer to an empty buffer.
        EXPECT_EQ(output.dataIsNull, c.hex.empty());
    }
}

// Status and count tell apart two kinds of empty outcome. The lone byte E4 is accepted and gives
// status 0 with one item of no bytes, while empty input to the same pair of codes is refused with
// -1 and no item. The pinyin request accepts empty text.
INSTANTIATE_TEST_SUITE_P(
    Requests, EngineRequest,
    ::testing::Values(RequestCase{"Utf8Abc", 6, 5, "abc", 0, 1, "61 00 62 00 63 00", 5},
                      RequestCase{"NoBytesProduced", 6, 5, "\xE4", 0, 1, "", -1},
                      RequestCase{"EmptyInputRejected", 6, 5, "", -1, 0, "", -1},
                      RequestCase{"UnroutedGbToUnicode", 0, 5, "abc", -1, 0, "", -1},
                      RequestCase{"UnroutedCodes", 42, -7, "abc", -1, 0, "", -1},
                      RequestCase{"RoutedToEmptySlot", 8, 5, "abc", -1, 0, "", -1},
                      RequestCase{"PinyinOfTextWithoutReadings", 0, 2, "abc", 0, 1, "61 62 63", 2},
                      RequestCase{"PinyinOfNothing", 0, 2, "", 0, 1, "", -1}),
    [](const ::testing::TestParamInfo<RequestCase>& caseInfo) { return caseInfo.param.name; });

TEST_F(EngineTest, MissingResultOrStateFailsTheRequest) {
    CMorvane* engine = CMorvane::GetInstance();
    ASSERT_NE(engine, nullptr);
    const unsigned char input[] = {'a'};
    ConvertResult result;
    ConvertState state;
    EXPECT_EQ(engine->Convert(6, 5, input, 1, nullptr, &state), -1);
    EXPECT_EQ(engine->Convert(6, 5, input, 1, &result, nullptr), -1);
    EXPECT_EQ(result.count, 0);
}

// The second line ends without its line feed. The table is refused as a whole: D6 D0 stands on the
// intact first line and still gets no reading, while the other phrase table and the UTF-8 request
// work as before.
TEST_F(EngineTest, DamagedPhraseTableFailsOnlyItsOwnOperation) {
    m_scratch.Write("pinyintable.txt", "\xD6\xD0\tzhong1\n\xB9\xFA\tgu");
    std::string error;
    EXPECT_EQ(AcquireConverter(ConverterType::kGbToPinyin, &error), nullptr);
    EXPECT_EQ(error, m_scratch.Path().string() + "/pinyintable.txt: cut short in line 2");
    EXPECT_EQ(RunEngine(Encoding::kGb, Encoding::kPinyin, ToBytes("\xD6\xD0")).status, -1);
    EXPECT_EQ(RunEngine(Encoding::kGb, Encoding::kComponents, ToBytes("\xBA\xC3")).bytes,
              ToBytes("\xC5\xAE\xD7\xD3"));
    EXPECT_EQ(RunEngine(Encoding::kUtf8, Encoding::kUnicode, ToBytes("a")).status, 0);
}

TEST(CollectOutput, RefusesWithoutRecord) {
    const unsigned char data[] = {1, 2};
    EXPECT_EQ(CollectOutput(data, 2, 0, nullptr), -1);
}

// Stands in a slot to show how the engine treats a converter's misbehaviour.
class ScriptedConverter final : public CConverter {
public:
    ScriptedConverter(int deliveries, std::int32_t status)
        : m_deliveries(deliveries), m_status(status) {}
    // Ignores its input. The last delivery is 09 08 and those before it are 01 02 03 04, so two
    // deliveries can be told apart and zero never calls back. The status is returned after the
    // deliveries, which lets a failure follow output.
    std::int32_t Convert(const unsigned char*, std::int32_t, OutputCallback callback,
                         void* userData, ConvertState* state) override {
        state->pending = 0;
        // Static, so the bytes stay valid after Convert has returned.
        static const unsigned char first[] = {1, 2, 3, 4};
        static const unsigned char last[] = {9, 8};
        for (int i = 0; i < m_deliveries; ++i) {
            callback(i + 1 < m_deliveries ? first : last, i + 1 < m_deliveries ? 4 : 2, 0,
                     userData);
        }
        return m_status;
    }

private:
    int m_deliveries;
    std::int32_t m_status;
};

class EngineWithScriptedConverter : public EngineTest {
protected:
    // The real converter is loaded first, so the exchange hands back something to restore. The
    // scripted one lives on this stack frame: it must leave the slot before the return, or the
    // slot would keep a dangling pointer.
    EngineOutput RunScripted(int deliveries, std::int32_t status) {
        EXPECT_NE(CMorvane::GetInstance(), nullptr);
        EXPECT_NE(AcquireConverter(ConverterType::kUtf8ToUni), nullptr);
        CEngine& engine = *CMorvane::DefaultEngine();
        ScriptedConverter scripted(deliveries, status);
        CConverter* original = engine.ExchangeConverter(ConverterType::kUtf8ToUni, &scripted);
        const EngineOutput output = RunEngine(Encoding::kUtf8, Encoding::kUnicode, ToBytes("x"));
        engine.ExchangeConverter(ConverterType::kUtf8ToUni, original);
        return output;
    }
};

// The converter's own -4 reaches the caller as -1, and the bytes already delivered are not
// reported.
TEST_F(EngineWithScriptedConverter, NegativeStatusAfterDeliveryLeavesResultUntouched) {
    const EngineOutput output = RunScripted(1, -4);
    EXPECT_EQ(output.status, -1);
    EXPECT_EQ(output.count, 0);
}

TEST_F(EngineWithScriptedConverter, SuccessWithoutDeliveryIsAFailure) {
    const EngineOutput output = RunScripted(0, 0);
    EXPECT_EQ(output.status, -1);
    EXPECT_EQ(output.count, 0);
}

// Deliveries are not joined: 01 02 03 04 is lost and only 09 08 remains.
TEST_F(EngineWithScriptedConverter, LaterDeliveryReplacesEarlierOne) {
    const EngineOutput output = RunScripted(2, 0);
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(ToHex(output.bytes), "09 08");
}

// Engines side by side: each reads its own folder and logs to its own
// sink, and the process-wide one is not touched.
TEST_F(EngineTest, EnginesKeepTheirOwnFolderConvertersAndLog) {
    struct Lines {
        std::vector<std::string> kept;
        // Static, to fit a plain function pointer; the object to write to arrives as the context.
        // The message is copied into a string.
        static std::int32_t Keep(const char* message, void* context) {
            static_cast<Lines*>(context)->kept.emplace_back(message);
            return 1;
        }
    } firstLog, secondLog;
    ScratchFolder other;
    other.Write("pinyintable.txt", "\xD6\xD0\tzhong4\n");
    CEngine first(m_scratch.Path().string(), {Lines::Keep, &firstLog});
    CEngine second(other.Path().string(), {Lines::Keep, &secondLog});
    EXPECT_EQ(first.TableFolder(), m_scratch.Path().string() + "/");

    const CConverter* firstPinyin = first.AcquireConverter(ConverterType::kGbToPinyin);
    const CConverter* secondPinyin = second.AcquireConverter(ConverterType::kGbToPinyin);
    ASSERT_NE(firstPinyin, nullptr);
    ASSERT_NE(secondPinyin, nullptr);
    EXPECT_NE(firstPinyin, secondPinyin);
    EXPECT_EQ(first.AcquireConverter(ConverterType::kGbToPinyin), firstPinyin) << "loaded once";
    // Still one line after the second request to the first engine, so the repeat loaded nothing.
    ASSERT_EQ(firstLog.kept.size(), 1u);
    ASSERT_EQ(secondLog.kept.size(), 1u);
    EXPECT_NE(firstLog.kept[0].find(m_scratch.Path().string()), std::string::npos);
    EXPECT_NE(secondLog.kept[0].find(other.Path().string()), std::string::npos);
    EXPECT_EQ(CMorvane::ExistingEngine(), nullptr) << "no process-wide instance was made";

    // The two folders give different readings for D6 D0, so zhong4 proves that the second engine's
    // table was used.
    std::vector<StreamStage> stages{StreamStage(secondPinyin, ConvertState{})};
    EXPECT_EQ(RunStream(stages, ToBytes("\xD6\xD0")).bytes, ToBytes("zhong4"));
}

// A failure is remembered until the converters are destroyed; a new folder
// serves the loads after that.
TEST_F(EngineTest, AFailedLoadIsReadOnceAndANewFolderServesAfterDestroying) {
    std::vector<std::string> lines;
    auto keep = [](const char* message, void* context) -> std::int32_t {
        static_cast<std::vector<std::string>*>(context)->emplace_back(message);
        return 1;
    };
    CEngine engine(m_scratch.Path().string(), {keep, &lines});
    std::string error;
    EXPECT_EQ(engine.AcquireConverter(ConverterType::kGbkToUni, &error), nullptr);
    EXPECT_NE(error.find("GBK2UNI.txt"), std::string::npos) << error;
    // Taken after the first failure: the second request must fail without adding a line.
    const std::size_t logged = lines.size();
    EXPECT_EQ(engine.AcquireConverter(ConverterType::kGbkToUni), nullptr);
    EXPECT_EQ(lines.size(), logged) << "not read again";

    engine.SetTableFolder(VARNISK_TEST_SOURCE_CONF_DIR);
    EXPECT_EQ(engine.AcquireConverter(ConverterType::kGbkToUni), nullptr) << "still remembered";
    // Changing the folder alone does not clear the remembered failure; this call does, and the
    // next request reads from the new folder.
    engine.DestroyAllConverters();
    EXPECT_NE(engine.AcquireConverter(ConverterType::kGbkToUni), nullptr);
}

} // namespace
