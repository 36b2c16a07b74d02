// Detection on real text: the Simplified and the Traditional translation of a
// Debian guide (bench/data/), cut into samples of a few kilobytes and written
// in each encoding by iconv (HZ by the engine), as a file would come.
#include "detect/Detection.h"
#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

Bytes Corpus(const char* name) {
    std::ifstream file(std::string(VARNISK_TEST_SOURCE_DIR) + "/bench/data/" + name,
                       std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// size bytes of UTF-8 from offset on, whole characters only.
Bytes Slice(const Bytes& utf8, std::size_t offset, std::size_t size) {
    while (offset < utf8.size() && (utf8[offset] & 0xC0) == 0x80) {
        ++offset;
    }
    std::size_t end = std::min(utf8.size(), offset + size);
    while (end < utf8.size() && (utf8[end] & 0xC0) == 0x80) {
        ++end;
    }
    return Bytes(utf8.begin() + static_cast<std::ptrdiff_t>(offset),
                 utf8.begin() + static_cast<std::ptrdiff_t>(end));
}

Bytes Written(const char* encoding, const Bytes& utf8) {
    Bytes out;
    // The engine writes the 7-bit forms (the same bytes as iconv's UTF-7, as
    // the codec tests show, and iconv has no HZ).
    if (std::string(encoding) == "HZ-GB-2312" || std::string(encoding) == "UTF-7") {
        std::string error;
        const std::vector<StreamStage> stages = PlanConversion("UTF-8", encoding, &error);
        EXPECT_FALSE(stages.empty()) << error;
        struct Sink final : CByteSink {
            Bytes* bytes;
            bool Write(const unsigned char* data, std::size_t length) override {
                bytes->insert(bytes->end(), data, data + length);
                return true;
            }
        } sink;
        sink.bytes = &out;
        CConversionStream stream(stages, sink);
        EXPECT_TRUE(stream.Feed(utf8.data(), utf8.size()) && stream.Finish());
        return out;
    }
    const std::string iconvName = std::string(encoding) == "BIG5" ? "CP950//TRANSLIT" : encoding;
    // Characters the encoding lacks are left out, as a file in it would lack them.
    EXPECT_TRUE(IconvConvert(
        "UTF-8",
        (iconvName.find("//") == std::string::npos ? iconvName + "//TRANSLIT" : iconvName).c_str(),
        utf8, &out))
        << encoding;
    return out;
}

struct Sample {
    const char* corpus;
    const char* encoding;
    std::size_t size;
    const char* expected; // the encoding detection must decide
    const char* method;
};

std::ostream& operator<<(std::ostream& out, const Sample& sample) {
    return out << sample.encoding << " " << sample.size;
}

class Detecting : public testing::TestWithParam<Sample> {
protected:
    static void SetUpTestSuite() {
        CMorvane::SetConfigFolder(VARNISK_TEST_SOURCE_CONF_DIR);
        DestroyAllConverters();
    }
    static void TearDownTestSuite() { DestroyAllConverters(); }
};

// Several parts of each corpus, so that no lucky passage decides.
TEST_P(Detecting, DecidesTheEncodingOfRealText) {
    const Sample& sample = GetParam();
    const Bytes corpus = Corpus(sample.corpus);
    for (std::size_t offset : {std::size_t{0}, corpus.size() / 3, corpus.size() * 2 / 3}) {
        const Bytes text = Written(sample.encoding, Slice(corpus, offset, sample.size));
        const Detection detection = DetectEncoding(text.data(), text.size(), true);
        EXPECT_EQ(detection.encoding, sample.expected)
            << "at " << offset << ": " << detection.method;
        EXPECT_EQ(detection.method, sample.method) << "at " << offset;
        EXPECT_GE(detection.confidence, 0.8) << "at " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Detecting,
    testing::Values(Sample{"maint-guide.zh-cn.txt", "GBK", 4096, "GBK", "statistics"},
                    Sample{"maint-guide.zh-cn.txt", "GBK", 16384, "GBK", "statistics"},
                    Sample{"maint-guide.zh-tw.txt", "BIG5", 4096, "BIG5", "statistics"},
                    Sample{"maint-guide.zh-tw.txt", "BIG5", 16384, "BIG5", "statistics"},
                    Sample{"maint-guide.zh-cn.txt", "UTF-8", 4096, "UTF-8", "UTF-8"},
                    Sample{"maint-guide.zh-tw.txt", "UTF-8", 4096, "UTF-8", "UTF-8"},
                    Sample{"maint-guide.zh-cn.txt", "UTF-16", 4096, "UTF-16", "byte-order mark"},
                    Sample{"maint-guide.zh-cn.txt", "UTF-32", 4096, "UTF-32", "byte-order mark"},
                    Sample{"maint-guide.zh-cn.txt", "UTF-16LE", 4096, "UTF-16LE", "zero bytes"},
                    Sample{"maint-guide.zh-tw.txt", "UTF-16BE", 4096, "UTF-16BE", "zero bytes"},
                    Sample{"maint-guide.zh-cn.txt", "UTF-32BE", 4096, "UTF-32BE", "zero bytes"},
                    Sample{"maint-guide.zh-cn.txt", "HZ-GB-2312", 4096, "HZ-GB-2312", "HZ escapes"},
                    Sample{"maint-guide.zh-cn.txt", "UTF-7", 4096, "UTF-7", "UTF-7 runs"}));

class Detection_ : public Detecting {};

// GBK text with characters GBK lacks (written as GB18030 four-byte codes).
TEST_F(Detection_, FourByteCodesMakeGb18030) {
    Bytes text = Written("GB18030", Slice(Corpus("maint-guide.zh-cn.txt"), 0, 4096));
    const Bytes extra = Written("GB18030", ToBytes("© Raphaël Hertzog, 𠀀"));
    text.insert(text.end(), extra.begin(), extra.end());
    const Detection detection = DetectEncoding(text.data(), text.size(), true);
    EXPECT_EQ(detection.encoding, "GB18030") << detection.method;
}

// A sample cut inside a character is not held against its encoding, unless
// it is the whole text.
TEST_F(Detection_, ACutAtTheEndOfASampleIsForgiven) {
    Bytes text = Slice(Corpus("maint-guide.zh-cn.txt"), 0, 100000);
    while ((text[kDetectionSampleSize] & 0xC0) != 0x80) {
        text.erase(text.begin());
    }
    EXPECT_EQ(DetectEncoding(text.data(), text.size(), true).encoding, "UTF-8");
    Bytes cut(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kDetectionSampleSize));
    EXPECT_EQ(DetectEncoding(cut.data(), cut.size(), false).encoding, "UTF-8");
}

TEST_F(Detection_, TooLittleTextLeavesItUndecidedWithCandidates) {
    const Bytes text = ToBytes("\xB0\xA1\xB0\xA2");
    const Detection detection = DetectEncoding(text.data(), text.size(), true);
    EXPECT_FALSE(detection.Decided()) << detection.encoding;
    EXPECT_GE(detection.candidates.size(), 2u);
    for (const EncodingGuess& guess : detection.candidates) {
        EXPECT_NE(FindEncoding(guess.encoding), nullptr) << guess.encoding;
        EXPECT_LT(guess.confidence, 0.8);
    }
}

TEST_F(Detection_, TextInNoChineseEncodingIsUndecided) {
    const Bytes latin1 = ToBytes("Le caf\xE9 est na\xEFve, tr\xE8s cher \xE0 Paris.\n");
    EXPECT_FALSE(DetectEncoding(latin1.data(), latin1.size(), true).Decided());
    const Bytes empty;
    EXPECT_FALSE(DetectEncoding(empty.data(), 0, true).Decided());
}

TEST_F(Detection_, AsciiIsUtf8AndAUtf8MarkIsReported) {
    const Bytes ascii = ToBytes("plain text, 1 + 1 = 2\n");
    const Detection plain = DetectEncoding(ascii.data(), ascii.size(), true);
    EXPECT_EQ(plain.encoding, "UTF-8");
    EXPECT_EQ(plain.markLength, 0u);
    const Bytes marked = ToBytes("\xEF\xBB\xBF中文");
    const Detection withMark = DetectEncoding(marked.data(), marked.size(), true);
    EXPECT_EQ(withMark.encoding, "UTF-8");
    EXPECT_EQ(withMark.markLength, 3u);
}

} // namespace
