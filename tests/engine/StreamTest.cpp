// The streaming driver with the shipped tables: however a text is cut into
// pieces, and however small the chunks the stream works in, every operation
// gives exactly the output of the whole text at once; streams on two threads
// do not disturb each other.
#include "engine/ConverterFactory.h"
#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "engine/Stream.h"
#include "engine/Plan.h"
#include "tests/support/ShippedTables.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

using namespace morvane;

namespace {

// Real Chinese prose with ASCII, in UTF-8; the characters GBK lacks are
// transliterated so every source encoding can hold the text.
Bytes Prose() {
    // Built once, on the first call, and then copied out to each caller, so the corpus is read and
    // converted a single time for all the operations.
    static const Bytes prose = [] {
        Bytes utf8 = ReadFileBytes(VARNISK_TEST_CORPUS);
        // Cutting at 24 KiB can split a line or a character of several bytes. Dropping bytes back
        // to the last newline, which is a single byte in UTF-8, ends the text on a whole
        // character.
        utf8.resize(24 * 1024);
        while (!utf8.empty() && utf8.back() != '\n') {
            utf8.pop_back();
        }
        Bytes gbk;
        EXPECT_TRUE(IconvConvert("UTF-8", "GBK//TRANSLIT", utf8, &gbk));
        Bytes back;
        EXPECT_TRUE(IconvConvert("GBK", "UTF-8", gbk, &back));
        return back;
    }();
    return prose;
}

// The prose in the operation's source encoding, with some bytes that do not
// belong there, so that malformed input meets chunk boundaries too.
Bytes InputFor(const OperationInfo& operation, std::uint32_t seed) {
    const char* encoding = "UTF-8";
    // Source encodings without a case of their own keep the UTF-8 set above. GB and GBK sources
    // both get GBK bytes.
    switch (operation.source) {
    case Encoding::kGb:
    case Encoding::kGbk:
        encoding = "GBK";
        break;
    case Encoding::kUnicode:
        encoding = operation.bigEndian != 0 ? "UTF-16BE" : "UTF-16LE";
        break;
    case Encoding::kUtf7:
        encoding = "UTF-7";
        break;
    case Encoding::kHz:
        encoding = "HZ";
        break;
    default:
        break;
    }
    Bytes input;
    EXPECT_TRUE(IcuConvert("UTF-8", encoding, Prose(), &input)) << encoding;
    std::mt19937 random(seed);
    for (int i = 0; i < 40; ++i) {
        // The upper bound is the present size, inclusive, so a byte can also land after the last
        // one. The size is read anew each time, because every insertion makes the input one byte
        // longer.
        const auto at = std::uniform_int_distribution<std::size_t>(0, input.size())(random);
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                     static_cast<unsigned char>(random()));
    }
    return input;
}

class StreamTest : public ShippedTablesTest {
protected:

    // Uses EXPECT and not ASSERT because the function returns a value, and a fatal assertion can
    // only return from a void function.
    static std::vector<StreamStage> Plan(const OperationInfo& operation) {
        std::string error;
        std::vector<StreamStage> stages = PlanOperation(operation, &error);
        EXPECT_FALSE(stages.empty()) << operation.text << ": " << error;
        return stages;
    }
};

class EveryOperation : public StreamTest,
                       public ::testing::WithParamInterface<OperationInfo> {};

TEST_P(EveryOperation, ChunkingNeverChangesTheOutput) {
    const OperationInfo& operation = GetParam();
    const std::vector<StreamStage> stages = Plan(operation);
    for (const std::uint32_t seed : {1u, 2u}) {
        const Bytes input = InputFor(operation, seed);
        // The reference output: the whole input in one call with the default pieces and chunk.
        // Each cutting below must give the same bytes and the same faults.
        const StreamOutput whole = RunStream(stages, input);
        ASSERT_EQ(whole.status, CConversionStream::Status::kFinished);
        ASSERT_FALSE(whole.bytes.empty());
        // Pieces are what the caller feeds, chunks what the stream works in. Pieces of one byte
        // split every character of several bytes; the 64 byte chunk puts many boundaries inside
        // the stream itself.
        const struct {
            std::size_t largestPiece;
            std::size_t chunk;
        } cuttings[] = {{1, CConversionStream::kDefaultChunk}, {7, 64}, {300, 1000},
                        {5000, 4096}, {70000, CConversionStream::kDefaultChunk}};
        for (const auto& cutting : cuttings) {
            const StreamOutput cut = RunStream(stages, input, RandomPieces(seed, cutting.largestPiece),
                                               cutting.chunk);
            ASSERT_EQ(cut.status, CConversionStream::Status::kFinished);
            // The vectors are compared inside ASSERT_TRUE, so a failure prints the operation, seed
            // and cutting and not the contents of both vectors.
            ASSERT_TRUE(cut.bytes == whole.bytes)
                << operation.text << ", seed " << seed << ", pieces up to "
                << cutting.largestPiece << ", chunk " << cutting.chunk;
            // Offsets count from the start of the text, not of a piece, so they too must not
            // depend on the cutting.
            EXPECT_EQ(cut.faults.malformed, whole.faults.malformed);
            EXPECT_EQ(cut.faults.firstMalformedAt, whole.faults.firstMalformedAt);
            EXPECT_EQ(cut.faults.unmappable, whole.faults.unmappable);
            EXPECT_EQ(cut.faults.firstUnmappableAt, whole.faults.firstUnmappableAt);
            EXPECT_EQ(cut.faults.orderFromMark, whole.faults.orderFromMark);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryOperation, ::testing::ValuesIn(AllOperations()),
                         [](const ::testing::TestParamInfo<OperationInfo>& operation) {
                             // GoogleTest takes only letters, digits and underscores in a test's
                             // name, so the alias is used and not a text such as "GB-->BIG5".
                             return std::string(operation.param.alias);
                         });

// Converters are shared: a stream keeps its own state, so two texts
// converting at once on two threads give what each gives alone.
TEST_F(StreamTest, StreamsOnTwoThreadsAgreeWithOneAtATime) {
    const OperationInfo* operations[] = {FindOperation("hz2gb"), FindOperation("gb2pinyin"),
                                         FindOperation("utf7toutf16le"),
                                         FindOperation("utf16be2gbk")};
    std::vector<Bytes> inputs;
    std::vector<Bytes> alone;
    for (const OperationInfo* operation : operations) {
        ASSERT_NE(operation, nullptr);
        inputs.push_back(InputFor(*operation, 3));
        // Made on one thread with the default chunk. The threads below use a chunk of 512 and
        // other pieces, so agreement also means that the cutting made no difference.
        alone.push_back(RunStream(Plan(*operation), inputs.back(), RandomPieces(3, 900)).bytes);
    }
    for (int round = 0; round < 4; ++round) {
        // Sized before the threads start: each thread writes only its own element, so no lock is
        // needed and nothing is moved while they run.
        std::vector<Bytes> together(std::size(operations));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            // The index is captured by value, since the loop changes it while the threads run. The
            // rest is captured by reference and outlives the joins below.
            threads.emplace_back([&, i] {
                together[i] = RunStream(Plan(*operations[i]), inputs[i],
                                        RandomPieces(static_cast<std::uint32_t>(round), 900), 512)
                                  .bytes;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            EXPECT_TRUE(together[i] == alone[i]) << operations[i]->text << ", round " << round;
        }
    }
}

TEST_F(StreamTest, StopsAtTheFirstFaultWhenAsked) {
    const std::vector<StreamStage> stages = Plan(*FindOperation("utf8toutf16le"));
    CCollectingSink sink;
    CConversionStream stream(stages, sink, 64);
    stream.StopAtFirstFault();
    // The numbers below follow from this: 200 letters fill offsets 0 to 199 and give 400 bytes of
    // UTF-16. Then "b" is at 200 and the invalid byte at 201. The "b" is valid but shares a step
    // with the fault, so it is not written either.
    const Bytes good(200, 'a');
    EXPECT_TRUE(stream.Feed(good.data(), good.size()));
    const Bytes bad = ToBytes("b\xFF");
    EXPECT_FALSE(stream.Feed(bad.data(), bad.size()));
    EXPECT_EQ(stream.State(), CConversionStream::Status::kFaultFound);
    EXPECT_EQ(stream.Faults().firstMalformedAt, 201u);
    EXPECT_EQ(sink.bytes.size(), 400u) << "nothing of the step with the fault";
    EXPECT_FALSE(stream.Finish());
}

// Counting to the end: nothing of the fault's step or after reaches the sink,
// and the faults are those of the whole text.
TEST_F(StreamTest, CountsTheWholeTextButWritesNothingAfterTheFirstFault) {
    const std::vector<StreamStage> stages = Plan(*FindOperation("utf8toutf16le"));
    CCollectingSink sink;
    CConversionStream stream(stages, sink, 64);
    // With true the stream goes on reading to count, so Feed still succeeds after the fault and
    // only Finish reports it. The three faults are the 0xFF and then 0xC0 and 0xAF, each counted
    // by itself.
    stream.StopAtFirstFault(true);
    const Bytes good(200, 'a');
    EXPECT_TRUE(stream.Feed(good.data(), good.size()));
    const Bytes bad = ToBytes("b\xFF" + std::string(300, 'c') + "\xC0\xAF");
    EXPECT_TRUE(stream.Feed(bad.data(), bad.size()));
    EXPECT_FALSE(stream.Finish());
    EXPECT_EQ(stream.State(), CConversionStream::Status::kFaultFound);
    EXPECT_EQ(stream.Faults().malformed, 3u);
    EXPECT_EQ(stream.Faults().firstMalformedAt, 201u);
    EXPECT_EQ(sink.bytes.size(), 400u) << "nothing of the step with the fault";
}

// Fails at the first write, so the stream meets a failed output without a full disk or a closed
// file.
class RefusingSink final : public CByteSink {
public:
    bool Write(const unsigned char*, std::size_t) override { return false; }
};

TEST_F(StreamTest, ASinkThatRefusesStopsTheStream) {
    RefusingSink sink;
    CConversionStream stream(Plan(*FindOperation("gb2utf8")), sink, 64);
    // The text is far longer than the chunk of 64, so output reaches the sink during Feed and the
    // refusal shows there, before any Finish.
    const Bytes text(1000, 'a');
    EXPECT_FALSE(stream.Feed(text.data(), text.size()));
    EXPECT_EQ(stream.State(), CConversionStream::Status::kSinkFailed);
}

// An operation may not write a mark or a closing sequence of its own when there was no text.
TEST_F(StreamTest, EmptyTextGivesNothingForEveryOperation) {
    for (const OperationInfo& operation : AllOperations()) {
        const StreamOutput output = RunStream(Plan(operation), {});
        EXPECT_EQ(output.status, CConversionStream::Status::kFinished) << operation.text;
        EXPECT_TRUE(output.bytes.empty()) << operation.text;
    }
}

} // namespace
