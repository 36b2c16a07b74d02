// Detection on real text: the Simplified and the Traditional translation of a
// Debian guide (bench/data/), cut into samples of a few kilobytes and written
// in each encoding by iconv (HZ by the engine), as a file would come.
#include "detect/Detection.h"
#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Plan.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

using namespace morvane;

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
        // Small chunks: a stream's buffers are sized by them, and these texts are short.
        CConversionStream stream(stages, sink, 4096);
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
}

// An empty file reads the same in any encoding: decided, so that it converts
// to an empty file instead of failing.
TEST_F(Detection_, AnEmptyTextIsDecided) {
    const Bytes empty;
    const Detection detection = DetectEncoding(empty.data(), 0, true);
    EXPECT_TRUE(detection.Decided());
    EXPECT_NE(FindEncoding(detection.encoding), nullptr);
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


// What an encoding reads the bytes as, in UTF-8; nullopt when it cannot read
// them at all.
std::optional<Bytes> ReadAsUtf8(const std::string& encoding, const Bytes& bytes) {
    std::string error;
    const std::vector<StreamStage> stages = PlanConversion(encoding, "UTF-8", &error);
    if (stages.empty()) {
        return std::nullopt;
    }
    return RunStream(stages, bytes, {}, 4096).bytes;
}

// Text that is valid ASCII is ASCII, whatever '+' and '~' it holds: it
// converts to itself in every ASCII-compatible encoding.
TEST_F(Detection_, AsciiWithPlusAndTildeStaysAscii) {
    const char* const texts[] = {
        "x = a+b+c;\n",
        "g++ -O2 -o prog main.cpp && ./prog\n",
        "Write to first.last+lists@mail.example.org or +44 20 7946 0000.\n",
        "if (count+offset > limit) { total+=count; }\n",
        "@@ -1,4 +1,5 @@\n+#include <vector>\n+int main() { return 0; }\n",
        "Math: f(x)=x^2+2x+1, and C+ grades; +Inf and -Inf.\n",
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB+CAYAAAAfFcSJAAAADUlEQVR42mNk"
        "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\n",
        "cp ~/notes.txt ~{backup}/ and ls ~{a,b}\n",
        "We write ~{ and ~} in HZ; a ~~ stays a tilde.\n",
        "old~{~}new\nnext~\nline\n",
        "wave ~{o.o}~ and ~{-_-}~\n",
        "LaTeX: a~{\\bf b}~c, 10~{}km\n",
        "key=+ABC-DEF+GHI/JKL and +abc_def\n",
        "",
    };
    const char* const targets[] = {"GBK", "BIG5", "GB18030", "UTF-8"};
    for (const char* text : texts) {
        const Bytes bytes = ToBytes(text);
        const Detection detection = DetectEncoding(bytes.data(), bytes.size(), true);
        ASSERT_TRUE(detection.Decided()) << text << detection.method;
        for (const char* target : targets) {
            std::string error;
            const std::vector<StreamStage> stages =
                PlanConversion(detection.encoding, target, &error);
            ASSERT_FALSE(stages.empty()) << error;
            EXPECT_EQ(RunStream(stages, bytes, {}, 4096).bytes, bytes)
                << text << " read as " << detection.encoding << " to " << target;
        }
    }
}

// Found by the detection fuzz target: bytes that two encodings read cleanly,
// with too little to tell them apart, are not given to the wrong one.
TEST_F(Detection_, AmbiguousShortTextsAreNotDecidedWrong) {
    const struct {
        const char* name;
        Bytes text;
        const char* truth;
    } cases[] = {
        // UTF-16BE of ASCII: read little-endian, every unit is a Han character.
        {"ascii in UTF-16BE", Written("UTF-16BE", ToBytes("dh_installinfo\ndh_installinit\n")),
         "UTF-16BE"},
        {"ascii in UTF-32LE", Written("UTF-32LE", ToBytes("slifupdown\n")), "UTF-32LE"},
        // Two GBK characters whose bytes are also well-formed UTF-8.
        {"GBK that is UTF-8 too", Written("GBK", ToBytes("gv@gmail.com>\n郑 原")), "GBK"},
        // UTF-7 with two Latin letters and a few Han characters.
        {"UTF-7 with few Han", Written("UTF-7", ToBytes("权 © 2010 Raphaël\n本文件可在 GNU 通")),
         "UTF-7"},
    };
    for (const auto& c : cases) {
        const Detection detection = DetectEncoding(c.text.data(), c.text.size(), true);
        if (detection.Decided()) {
            EXPECT_EQ(ReadAsUtf8(detection.encoding, c.text), ReadAsUtf8(c.truth, c.text))
                << c.name << ": " << detection.encoding << " (" << detection.method << ")";
        }
    }
}

// The paragraphs of tests/detect/data (see make_paragraphs.py there): UTF-8
// records, each cut to 100-400 bytes in its legacy encoding.
struct Paragraph {
    bool traditional;
    Bytes utf8;
};

std::vector<Paragraph> Paragraphs(const std::string& set) {
    const Bytes file =
        ReadFileBytes(std::string(VARNISK_TEST_SOURCE_DIR) + "/tests/detect/data/" + set + ".txt");
    std::vector<Paragraph> paragraphs;
    std::size_t at = 0;
    while (at < file.size()) {
        const auto lineEnd = std::find(file.begin() + static_cast<std::ptrdiff_t>(at), file.end(),
                                       '\n');
        const std::string header(file.begin() + static_cast<std::ptrdiff_t>(at), lineEnd);
        const std::size_t space = header.find(' ');
        const std::size_t size = std::stoul(header.substr(space + 1));
        const auto text = lineEnd + 1;
        paragraphs.push_back({header.substr(0, space) == "tw", Bytes(text, text + static_cast<std::ptrdiff_t>(size))});
        at = static_cast<std::size_t>(text - file.begin()) + size + 1;
    }
    return paragraphs;
}

// The first at most limit bytes of UTF-8, whole characters only.
Bytes Utf8Prefix(const Bytes& utf8, std::size_t limit) {
    std::size_t end = std::min(limit, utf8.size());
    while (end < utf8.size() && end > 0 && (utf8[end] & 0xC0) == 0x80) {
        --end;
    }
    return Bytes(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(end));
}

struct Tally {
    int texts = 0;
    int decided = 0;
    int wrong = 0;
};

class ShortParagraphs : public Detecting {
protected:
    // Every paragraph in each encoding it can be written in; a decision is
    // wrong when the decided encoding reads the bytes otherwise than theirs.
    static std::map<std::string, Tally> Detect(const std::string& set) {
        std::map<std::string, Tally> tallies;
        for (const Paragraph& paragraph : Paragraphs(set)) {
            const char* encodings[] = {paragraph.traditional ? "BIG5" : "GBK", "UTF-8", "UTF-7",
                                       paragraph.traditional ? nullptr : "HZ-GB-2312"};
            for (const char* encoding : encodings) {
                if (encoding == nullptr) {
                    continue;
                }
                const bool utf8 = std::string(encoding) == "UTF-8";
                const Bytes original = utf8 ? Utf8Prefix(paragraph.utf8, 400) : paragraph.utf8;
                const Bytes text = utf8 ? original : Written(encoding, original);
                const Detection detection = DetectEncoding(text.data(), text.size(), true);
                Tally& tally = tallies[encoding];
                ++tally.texts;
                if (detection.Decided()) {
                    ++tally.decided;
                    if (ReadAsUtf8(detection.encoding, text) != ReadAsUtf8(encoding, text)) {
                        ++tally.wrong;
                        ADD_FAILURE() << set << ": " << encoding << " read as "
                                      << detection.encoding << " (" << detection.method
                                      << "): " << std::string(original.begin(), original.end());
                    }
                }
            }
        }
        return tallies;
    }
};

// Short paragraphs of GBK, BIG5 and UTF-8 are decided nine times in ten or
// more (the rest where uchardet names another encoding), and no paragraph in
// any encoding is ever decided wrong; the held-out sets, from sources the
// development set does not share, must do as well.
TEST_F(ShortParagraphs, AreDecidedAndNeverWrong) {
    for (const char* set : {"development", "heldout1", "heldout2"}) {
        const std::map<std::string, Tally> tallies = Detect(set);
        for (const auto& [encoding, tally] : tallies) {
            std::printf("%s %s: %d texts, %d decided, %d wrong\n", set, encoding.c_str(),
                        tally.texts, tally.decided, tally.wrong);
            EXPECT_EQ(tally.wrong, 0) << set << " " << encoding;
            if (encoding == "GBK" || encoding == "BIG5" || encoding == "UTF-8") {
                EXPECT_GE(tally.decided * 100, tally.texts * 90) << set << " " << encoding;
            }
        }
    }
}

} // namespace
