// Every ordered pair of the twelve encodings on real Chinese text (the
// Simplified and the Traditional translation of a Debian guide), planned by
// name through the engine and streamed, against glibc iconv; HZ, which iconv
// lacks, against Python's hz codec and ICU's HZ reader.
#include "engine/ConverterFactory.h"
#include "engine/Encodings.h"
#include "engine/Morvane.h"
#include "engine/Plan.h"
#include "tests/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

using namespace morvane;

namespace {

// Builds a text that both encodings of a pair can hold, has a reference converter write it in the
// source encoding, and checks that the engine's planned stages turn it into the bytes the
// reference gives for the target. The test parameters are indexes into kEncodings. TextFor draws a
// corpus sample, asks Holds what each encoding can write and keeps the common characters, so a
// fault or a differing byte is a failure and not a matter of substitutes. Between the helpers,
// text travels as UTF-32 strings, which iconv takes and gives as UTF-32LE.
struct Named {
    const char* name;
    const char* iconvName; // null for HZ
    // True makes Holds probe the encoding for each character; false lets it accept the whole
    // sample unprobed.
    bool legacy;
};

constexpr Named kEncodings[] = {
    {"GBK", "GBK", true},
    {"GB18030", "GB18030", true},
    {"BIG5", "CP950", true},
    {"HZ-GB-2312", nullptr, true},
    {"UTF-8", "UTF-8", false},
    {"UTF-16", "UTF-16", false},
    {"UTF-16LE", "UTF-16LE", false},
    {"UTF-16BE", "UTF-16BE", false},
    {"UTF-7", "UTF-7", false},
    {"UTF-32", "UTF-32", false},
    {"UTF-32LE", "UTF-32LE", false},
    {"UTF-32BE", "UTF-32BE", false},
};

std::u32string DecodeUtf8(const Bytes& bytes) {
    Iconv toUtf32("UTF-8", "UTF-32LE");
    // Input that iconv refuses becomes an empty text instead of an exception; the size check in
    // the test then catches it.
    return FromUtf32Le(toUtf32.Run(bytes).value_or(Bytes{}));
}

Bytes EncodeUtf8(const std::u32string& text) {
    Iconv fromUtf32("UTF-32LE", "UTF-8");
    return fromUtf32.Run(Utf32Le(text)).value_or(Bytes{});
}

// The first part of a corpus, cut at a line end, and a line of characters
// that the encodings treat specially.
std::u32string Sample(const char* file) {
    Bytes bytes = ReadSourceFile(file);
    std::size_t cut = 48 * 1024;
    // Moves the cut forward until the byte before it is a newline. In UTF-8 that byte never lies
    // inside a longer sequence, so no character is split. A file under 48 KiB skips the loop and
    // is kept whole.
    while (cut < bytes.size() && bytes[cut - 1] != '\n') {
        ++cut;
    }
    bytes.resize(std::min(cut, bytes.size()));
    return DecodeUtf8(bytes) +
           U"~ ~~ +-+ a+b !\"#$%&*;<=>@[]^_`{|}\\ \t\r\n~{ ~} 中~文 ©ë€·—‘’…ゐ 😀𠀀𪚥\n";
}

Bytes PythonHz(const std::u32string& text) {
    return RunPython("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                     ".decode('utf-8').encode('hz'))",
                     EncodeUtf8(text));
}

// The characters of text that the encoding holds: for HZ, those that Python's
// hz writes as GB2312 codes which are also their GBK codes.
std::set<char32_t> Holds(const Named& encoding, const std::u32string& text) {
    const std::set<char32_t> distinct(text.begin(), text.end());
    std::set<char32_t> held;
    if (encoding.iconvName == nullptr) {
        // One string of all distinct characters needs a single Python process instead of one for
        // each character. As an example of the script's test, 中 is D6 D0 in GBK; with the high
        // bits cleared that is 56 50, "VP", so it is held because hz gives "~{VP~}".
        std::u32string all(distinct.begin(), distinct.end());
        const Bytes ok =
            RunPython("import sys\n"
                      "for c in sys.stdin.buffer.read().decode('utf-8'):\n"
                      "    try:\n"
                      "        hz = c.encode('hz'); gbk = c.encode('gbk')\n"
                      "    except UnicodeError:\n"
                      "        continue\n"
                      "    if ord(c) < 128 or hz == b'~{' + bytes(b & 0x7F for b in gbk) + b'~}':\n"
                      "        sys.stdout.buffer.write(c.encode('utf-8'))\n",
                      EncodeUtf8(all));
        const std::u32string okText = DecodeUtf8(ok);
        return {okText.begin(), okText.end()};
    }
    if (!encoding.legacy) {
        return distinct;
    }
    Iconv iconv("UTF-32LE", encoding.iconvName);
    for (char32_t c : distinct) {
        const std::optional<Bytes> bytes = iconv.Run(Utf32Le(c));
        // iconv can succeed and write nothing, as it does when it drops a character; such a
        // character does not count as held.
        if (bytes && !bytes->empty()) {
            held.insert(c);
        }
    }
    return held;
}

class PairTest : public testing::TestWithParam<std::pair<int, int>> {
protected:
    static void SetUpTestSuite() {
        CMorvane::SetConfigFolder(kSourceConf);
        DestroyAllConverters();
    }
    static void TearDownTestSuite() { DestroyAllConverters(); }

    // The text both encodings hold, from the corpus of the pair's script.
    static std::u32string TextFor(const Named& source, const Named& target) {
        // The choice is the same in either direction, and one BIG5 side is enough: Simplified text
        // would lose many characters to the filter.
        const bool traditional =
            std::string(source.name) == "BIG5" || std::string(target.name) == "BIG5";
        static std::map<std::string, std::u32string> cache;
        // The key keeps the direction, so "GBK>UTF-8" and "UTF-8>GBK" are two entries, though
        // their texts are equal.
        const std::string key = std::string(source.name) + ">" + target.name;
        if (auto found = cache.find(key); found != cache.end()) {
            return found->second;
        }
        const std::u32string sample = Sample(traditional ? "bench/data/maint-guide.zh-tw.txt"
                                                         : "bench/data/maint-guide.zh-cn.txt");
        const std::set<char32_t> a = Holds(source, sample);
        const std::set<char32_t> b = Holds(target, sample);
        std::u32string text;
        // Walks the sample and not the sets, so that order and repetition stay those of real text.
        for (char32_t c : sample) {
            if (a.count(c) != 0 && b.count(c) != 0) {
                text += c;
            }
        }
        return cache[key] = text;
    }
};

TEST_P(PairTest, GivesWhatTheReferenceGives) {
    const Named& source = kEncodings[GetParam().first];
    const Named& target = kEncodings[GetParam().second];
    const std::u32string text = TextFor(source, target);
    // A corpus that failed to decode, or a Python run that gave nothing, would leave a short text
    // on which the comparisons below prove little.
    ASSERT_GT(text.size(), 20000u);

    Bytes input;
    if (source.iconvName == nullptr) {
        input = PythonHz(text);
        Bytes icuReading;
        // A second reader must get the text back from Python's HZ before the engine is judged on
        // that input.
        ASSERT_TRUE(IcuConvert("HZ", "UTF-8", input, &icuReading));
        ASSERT_TRUE(icuReading == EncodeUtf8(text)) << "ICU and Python disagree on the HZ text";
    } else {
        Iconv toSource("UTF-32LE", source.iconvName);
        input = toSource.Run(Utf32Le(text)).value();
    }
    Bytes expected;
    // The HZ target is tested first, so HZ to HZ expects Python's output again. With HZ only as
    // the source, iconv cannot read the input and starts from the text; otherwise it converts the
    // same input bytes as the engine.
    if (target.iconvName == nullptr) {
        expected = PythonHz(text);
    } else if (source.iconvName == nullptr) {
        expected = Iconv("UTF-32LE", target.iconvName).Run(Utf32Le(text)).value();
    } else {
        const std::optional<Bytes> converted = Iconv(source.iconvName, target.iconvName).Run(input);
        ASSERT_TRUE(converted.has_value());
        expected = *converted;
    }

    std::string error;
    const std::vector<StreamStage> stages = PlanConversion(source.name, target.name, &error);
    ASSERT_FALSE(stages.empty()) << error;
    const Converted whole = Stream(stages, input);
    EXPECT_TRUE(whole.ok);
    EXPECT_FALSE(whole.faults.Any());
    ASSERT_EQ(whole.bytes.size(), expected.size());
    EXPECT_TRUE(whole.bytes == expected);
    // Small chunks fed in odd pieces cut every kind of sequence somewhere.
    const Converted pieces = Stream(stages, input, 64, 7);
    // Seven is no multiple of 2 or 4: the first piece of a UTF-32 input holds one unit and three
    // bytes of the next, which must be kept until the second piece arrives.
    EXPECT_TRUE(pieces.bytes == expected);
}

// Includes each encoding paired with itself, 144 pairs in all.
std::vector<std::pair<int, int>> AllPairs() {
    std::vector<std::pair<int, int>> pairs;
    for (int s = 0; s < static_cast<int>(std::size(kEncodings)); ++s) {
        for (int t = 0; t < static_cast<int>(std::size(kEncodings)); ++t) {
            pairs.emplace_back(s, t);
        }
    }
    return pairs;
}

std::string PairName(const testing::TestParamInfo<std::pair<int, int>>& pair) {
    std::string name = std::string(kEncodings[pair.param.first].name) + "_to_" +
                       kEncodings[pair.param.second].name;
    // GoogleTest accepts only letters, digits and underscores here, so a name becomes, for
    // example, "HZ_GB_2312_to_UTF_8". Names must also stay unique after the replacement.
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Encodings, PairTest, testing::ValuesIn(AllPairs()), PairName);

} // namespace
