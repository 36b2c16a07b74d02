// The hex view, the page body, the charset label and the page file.
#include "frontend/ResultRendering.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace morvane;

namespace {

namespace fs = std::filesystem;

// A result as the engine's callers see it: items in order, each owning its
// bytes; an empty item has no data, as the engine leaves it.
class MadeResult {
public:
    // An empty list returns before anything is allocated, so m_result stays as ConvertResult
    // itself initialises it. Otherwise the array holds one ResultItem per entry, in the order
    // given.
    explicit MadeResult(const std::vector<Bytes>& items) {
        if (items.empty()) {
            return;
        }
        m_result.count = static_cast<std::int32_t>(items.size());
        m_result.items = new ResultItem[items.size()];
        for (std::size_t i = 0; i < items.size(); ++i) {
            ResultItem& item = m_result.items[i];
            // An empty entry keeps the item's initial length and data but still counts in
            // m_result.count, so the code under test has to step over it.
            if (items[i].empty()) {
                continue;
            }
            // The buffer is exactly as long as the item and has no terminating zero, so a reader
            // must go by length.
            item.length = static_cast<std::int32_t>(items[i].size());
            item.data = new unsigned char[items[i].size()];
            std::memcpy(item.data, items[i].data(), items[i].size());
        }
    }
    const ConvertResult& Get() const { return m_result; }

private:
    ConvertResult m_result;
};

// Makes byte values equal their positions, so the hex text shows where each byte came from:
// Counting(21) ends in 14, which is 20. Values would wrap after 255; the cases here need at most
// 40.
Bytes Counting(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    return bytes;
}

// Builds the string from a range rather than a C string, so zero bytes survive the comparison.
std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The hex text is the exact expectation, including the space after the last byte and a line break
// after each full row.
struct HexCase {
    std::string name;
    std::vector<Bytes> items;
    std::string hex;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of HexCase.
// Failures then show the case name instead of a dump of the object.
void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture holds no state. Its cases run under the prefixed suite name Cases/UiHexView, apart
// from the plain test of the same suite name further down.
class UiHexView : public ::testing::TestWithParam<HexCase> {};

TEST_P(UiHexView, FormatsTwoDigitsAndBreaksEveryTwentyBytes) {
    const MadeResult result(GetParam().items);
    EXPECT_EQ(FormatHexView(result.Get()), GetParam().hex);
}

// Twenty bytes take three characters each, the space after the last one included, and the line
// break adds two: 62 characters in all. The limit test below relies on the same widths.
const std::string kTwenty = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 \r\n";

// Twenty shows that the break comes as soon as a row is full, even with nothing after it.
// AcrossItems splits 21 bytes into 15, 0 and 6 and expects the text of TwentyOne. The names become
// part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiHexView,
    ::testing::Values(
        HexCase{"NoItems", {}, ""}, HexCase{"EmptyItem", {Bytes{}}, ""},
        HexCase{"Edges", {Bytes{0x00, 0x0F, 0x10, 0xFF}}, "00 0f 10 ff "},
        HexCase{"Twenty", {Counting(20)}, kTwenty},
        HexCase{"TwentyOne", {Counting(21)}, kTwenty + "14 "},
        HexCase{"Forty",
                {Counting(40)},
                kTwenty + "14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 \r\n"},
        // The count runs over all items.
        HexCase{"AcrossItems",
                {Bytes(Counting(15)), Bytes{}, Bytes{15, 16, 17, 18, 19, 20}},
                kTwenty + "14 "}),
    [](const ::testing::TestParamInfo<HexCase>& param) { return param.param.name; });

// The same body serves as the expectation for the returned string and, wrapped in the page markup,
// for the file.
struct BodyCase {
    std::string name;
    EncodingCode target;
    std::vector<Bytes> items;
    std::string body;
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

// Instantiated twice, as Unicode and RawBytes; the prefixes keep apart case names that both use,
// such as Nothing.
class UiPageBody : public ::testing::TestWithParam<BodyCase> {};

// Serves the ManyWideReferences case: 4002 bytes of 0xFF are 2001 units, each written as the eight
// characters of &#65535;, so the body grows to 16008 characters.
std::string Repeated(const std::string& text, std::size_t times) {
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// The page file is written as the body is built; it must be the same page.
TEST_P(UiPageBody, BuildsAndWritesTheSamePage) {
    const MadeResult result(GetParam().items);
    EXPECT_EQ(BuildPageBody(result.Get(), GetParam().target), GetParam().body);

    const ScratchFolder scratch;
    const fs::path page = scratch.Path() / "result.htm";
    // A failed write ends the test here, since reading the page back would then say nothing about
    // its content.
    ASSERT_TRUE(WritePageFile(result.Get(), GetParam().target, page));
    // The file is compared with the expected body, not with what BuildPageBody returned, so a
    // mistake shared by both ways of building cannot hide.
    EXPECT_EQ(Text(ReadFileBytes(page)), ComposeResultPage(GetParam().body, GetParam().target));
}

// Code 5 reads two bytes as one unit, low byte first: 2D 4E is 0x4E2D, or 20013. Surrogates stay
// two references and are not joined. A low byte at the end of one item waits for its high byte in
// the next; one still waiting at the very end is dropped.
INSTANTIATE_TEST_SUITE_P(
    Unicode, UiPageBody,
    ::testing::Values(
        BodyCase{"Letter", 5, {Bytes{0x41, 0x00}}, "&#65;"},
        BodyCase{"OddByteDropped", 5, {Bytes{0x41, 0x00, 0x42}}, "&#65;"},
        BodyCase{"SingleByte", 5, {Bytes{0x41}}, ""}, BodyCase{"Nothing", 5, {}, ""},
        BodyCase{"Han", 5, {Bytes{0x2D, 0x4E}}, "&#20013;"},
        BodyCase{"ByteOrderMark", 5, {Bytes{0xFF, 0xFE}}, "&#65279;"},
        BodyCase{"SurrogatePair", 5, {Bytes{0x3D, 0xD8, 0x00, 0xDE}}, "&#55357;&#56832;"},
        BodyCase{"ZeroUnit", 5, {Bytes{0x00, 0x00}}, "&#0;"},
        // References are markup-safe already: nothing more is escaped.
        BodyCase{"Markup", 5, {Bytes{0x3C, 0x00, 0x26, 0x00}}, "&#60;&#38;"},
        BodyCase{"UnitAcrossItems", 5, {Bytes{0x41}, Bytes{0x00, 0x42}, Bytes{0x00}}, "&#65;&#66;"},
        BodyCase{"ManyWideReferences", 5, {Bytes(4002, 0xFF)}, Repeated("&#65535;", 2001)}),
    [](const ::testing::TestParamInfo<BodyCase>& param) { return param.param.name; });

// Byte targets pass text through except that zero becomes a line feed and <, > and & are escaped.
// Existing references get no special treatment, so &amp; becomes &amp;amp;. BIG5 trail bytes such
// as 0x40 and 0x7E must stay with their lead bytes unchanged.
INSTANTIATE_TEST_SUITE_P(
    RawBytes, UiPageBody,
    ::testing::Values(
        BodyCase{"ZeroBecomesLineFeed", 8, {Bytes{0x61, 0x00, 0x62}}, "a\nb"},
        BodyCase{"GbBytesUnchanged", 0, {Bytes{0xD6, 0xD0, 0xCE, 0xC4}}, "\xD6\xD0\xCE\xC4"},
        BodyCase{"ScriptInGb", 0, {ToBytes("<script>&")}, "&lt;script&gt;&amp;"},
        BodyCase{"ScriptInBig5", 1, {ToBytes("<script>&")}, "&lt;script&gt;&amp;"},
        BodyCase{"ScriptInUtf8", 6, {ToBytes("<script>&")}, "&lt;script&gt;&amp;"},
        BodyCase{"ScriptInGbk", 8, {ToBytes("<b>&amp;")}, "&lt;b&gt;&amp;amp;"},
        BodyCase{"ScriptInPinyin", 2, {ToBytes("a<b")}, "a&lt;b"},
        BodyCase{"ZeroAmongMarkup", 0, {Bytes{'<', 0x00, '>'}}, "&lt;\n&gt;"},
        BodyCase{"QuotesStay", 6, {ToBytes("\"'")}, "\"'"},
        BodyCase{"Big5TrailBytesStay", 1, {Bytes{0xA4, 0x40, 0xA4, 0x7E}}, "\xA4\x40\xA4\x7E"},
        BodyCase{"AcrossItems", 8, {ToBytes("a"), Bytes{}, Bytes{0x00}, ToBytes("<")}, "a\n&lt;"},
        BodyCase{"LongRunBetweenMarkup",
                 6,
                 {ToBytes(std::string(10000, 'x') + "<")},
                 std::string(10000, 'x') + "&lt;"},
        BodyCase{"Nothing", 0, {}, ""}),
    [](const ::testing::TestParamInfo<BodyCase>& param) { return param.param.name; });

// Regression: a UTF-7 page wrote '<' as +ADw-, which the browser reads back
// as live markup; the HZ page escaped bytes inside a GB run (贾 is ~{<V~}).
// What the page says, read as its charset says, is the text escaped.
TEST(UiPageBody, SevenBitTargetsAreEscapedAsText) {
    // The config folder is set through a static call and so outlives this test. The instance is
    // therefore dropped before the folder is set, and again before it is put back to null.
    CMorvane::DestroyInstance();
    CMorvane::SetConfigFolder(VARNISK_TEST_SOURCE_CONF_DIR "/");
    // The second and fourth texts contain shift sequences of HZ and UTF-7 as literal characters,
    // which must come back as text. The third is given its length because it holds a zero byte
    // that would otherwise end it.
    const std::string texts[] = {
        "<b>x</b> & y\n",
        "贾<V>~{~}a~~b\r\n贾宝玉&amp;",
        std::string("a\0b<", 4),
        "+ADw-script+AD4- 中文 ~{<V~}\n",
    };
    const struct {
        EncodingCode target;
        const char* icu;
    } targets[] = {{Encoding::kUtf7, "UTF-7"}, {Encoding::kHz, "HZ"}};
    for (const auto& target : targets) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(target.icu) + ": " + text);
            Bytes encoded;
            ASSERT_TRUE(IcuConvert("UTF-8", target.icu, ToBytes(text), &encoded));
            // In pieces of one to seven bytes, as a conversion streams them.
            std::vector<Bytes> items;
            // The comma expression advances by the old size before choosing the next, so pieces
            // run 1, 2, up to 7, then 1 again. The cuts can fall inside shift sequences and
            // characters, and std::min shortens the last piece.
            for (std::size_t at = 0, size = 1; at < encoded.size(); at += size, size = size % 7 + 1) {
                items.emplace_back(encoded.begin() + static_cast<std::ptrdiff_t>(at),
                                   encoded.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(at + size, encoded.size())));
            }
            // The temporary MadeResult lives until the end of this full expression, so the
            // reference from Get stays valid throughout the call.
            const std::string body = BuildPageBody(MadeResult(items).Get(), target.target);
            Bytes read;
            // The body is decoded before it is compared, because the same text can have more than
            // one valid encoded form in these charsets.
            ASSERT_TRUE(IcuConvert(target.icu, "UTF-8", ToBytes(body), &read)) << body;
            std::string escaped;
            for (const char c : text) {
                // Working byte by byte on UTF-8 is sound because bytes below 0x80 never occur
                // inside a multi-byte character. The last branch is a std::string, which makes the
                // literals in the other branches convert to one too.
                escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;"
                           : c == '\0' ? "\n" : std::string(1, c);
            }
            EXPECT_EQ(Text(read), escaped) << body;
        }
    }
    CMorvane::DestroyInstance();
    CMorvane::SetConfigFolder(nullptr);
}

// Annotated readings as ruby: built from the whole output and from one
// byte at a time alike, the brackets kept in <rp> for copied text.
TEST(UiPageBody, AnnotationsBecomeRuby) {
    const std::string ruby = "<ruby>\xD2\xF8<rp>(</rp><rt>yin2</rt><rp>)</rp></ruby>";
    // Each output is fed twice, once whole and once byte by byte, and both feedings must give this
    // one body.
    struct {
        EncodingCode target;
        std::string output;
        std::string body;
    } cases[] = {
        {0, "\xD2\xF8(yin2)", ruby},
        {0, "a\xD2\xF8(yin2)b\n", "a" + ruby + "b\n"},
        // Brackets the text holds: no ruby without a character before them,
        // nor when they hold nothing or markup; the bracket belongs to the
        // last character.
        {0, "a(b)", "a(b)"},
        {0, "\xD2\xF8()", "\xD2\xF8()"},
        {0, "\xA3\xAC(<b>)", "\xA3\xAC(&lt;b&gt;)"},
        {0, "\xA3\xAC(\xD2\xF8(yin2))", "\xA3\xAC(" + ruby + ")"},
        {0, "\xD2\xF8(" + std::string(200, 'x') + ")", "\xD2\xF8(" + std::string(200, 'x') + ")"},
        // A reading in GBK characters, and a GBK trail byte that is '@'.
        {0, "\xD2\xF8(\xA8\xE5\xA8\x40)",
         "<ruby>\xD2\xF8<rp>(</rp><rt>\xA8\xE5\xA8\x40</rt><rp>)</rp></ruby>"},
        {6, "\xE9\x93\xB6(y\xC3\xADn)",
         "<ruby>\xE9\x93\xB6<rp>(</rp><rt>y\xC3\xADn</rt><rp>)</rp></ruby>"},
        // The text ends in what could have become a ruby.
        {0, "\xD2\xF8(yin", "\xD2\xF8(yin"},
        {0, "\xD2\xF8", "\xD2\xF8"},
    };
    for (const auto& c : cases) {
        CPageBody whole(c.target, true);
        std::string body;
        whole.Add(reinterpret_cast<const unsigned char*>(c.output.data()), c.output.size(), &body);
        // Finish has to follow the last Add: the cases that stop after a character or inside an
        // open bracket expect their text complete in the body once it returns.
        whole.Finish(&body);
        EXPECT_EQ(body, c.body) << c.output;
        // A fresh object is used for the second feeding, since a body carries what it has seen
        // from one Add to the next.
        CPageBody bytes(c.target, true);
        std::string pieces;
        for (const char b : c.output) {
            bytes.Add(reinterpret_cast<const unsigned char*>(&b), 1, &pieces);
        }
        bytes.Finish(&pieces);
        EXPECT_EQ(pieces, c.body) << c.output;
    }
}

// The limit counts bytes over both items, 25 in all, and a limit beyond that shows everything.
TEST(UiHexView, ShowsOnlyTheFirstBytesAskedFor) {
    const MadeResult result({Counting(15), Counting(10)});
    const std::string all = FormatHexView(result.Get());
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{20},
                                    std::size_t{21}, std::size_t{25}, std::size_t{1000}}) {
        const std::size_t shown = std::min<std::size_t>(limit, 25);
        // Each byte shown takes three characters and each full row two more. A limit of 20 gives
        // 62 characters, break included; 21 gives 65.
        EXPECT_EQ(FormatHexView(result.Get(), limit), all.substr(0, shown * 3 + shown / 20 * 2))
            << limit;
    }
}

struct CharsetCase {
    EncodingCode code;
    std::string charset;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.code;
}

class UiCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(UiCharset, LabelsEveryCode) {
    // Codes without a charset must give an empty string; a null pointer would fail this
    // comparison.
    EXPECT_STREQ(CharsetForCode(GetParam().code), GetParam().charset.c_str());
}

// The cases cover 0 to 9 one by one, then -1 and 10 just outside that range and two values far
// from it. Codes 0, 2 and 3 share one label.
INSTANTIATE_TEST_SUITE_P(Codes, UiCharset,
                         ::testing::Values(CharsetCase{INT32_MIN, ""}, CharsetCase{-1, ""},
                                           CharsetCase{0, "gb2312"}, CharsetCase{1, "big5"},
                                           CharsetCase{2, "gb2312"}, CharsetCase{3, "gb2312"},
                                           CharsetCase{4, "hz"}, CharsetCase{5, "unicode"},
                                           CharsetCase{6, "utf-8"}, CharsetCase{7, "utf-7"},
                                           CharsetCase{8, "gbk"}, CharsetCase{9, "gb18030"},
                                           CharsetCase{10, ""},
                                           CharsetCase{100, ""}));

// The body goes in exactly as given, so escaping must be done beforehand. An unknown code still
// yields a full page with an empty charset. The pre-wrap style makes the browser keep line feeds
// and runs of spaces.
TEST(UiResultPage, ComposesMarkupAroundBody) {
    EXPECT_EQ(ComposeResultPage("", 0), "<html><head><meta http-equiv=\"content-type\" "
                                        "content=\"text/html;charset=gb2312\"></head>"
                                        "<body style=\"white-space: pre-wrap\"></body></html>");
    EXPECT_EQ(ComposeResultPage("&#65;\n", 5),
              "<html><head><meta http-equiv=\"content-type\" "
              "content=\"text/html;charset=unicode\"></head>"
              "<body style=\"white-space: pre-wrap\">&#65;\n</body></html>");
    EXPECT_EQ(ComposeResultPage("x", 10), "<html><head><meta http-equiv=\"content-type\" "
                                         "content=\"text/html;charset=\"></head>"
                                         "<body style=\"white-space: pre-wrap\">x</body></html>");
}

TEST(UiResultPage, WritesThePageAndReplacesAnOlderOne) {
    const ScratchFolder scratch;
    // The older file is longer than the new page, so a write that failed to truncate would leave a
    // tail of 'o' behind.
    const fs::path page = scratch.Write("result.htm", std::string(4096, 'o'));
    bool written = false;

    const std::string text = WriteResultPage("a\nb", 8, page, &written);

    EXPECT_TRUE(written);
    EXPECT_EQ(text, ComposeResultPage("a\nb", 8));
    EXPECT_EQ(Text(ReadFileBytes(page)), text);
}

TEST(UiResultPage, ReportsAPageThatCannotBeWritten) {
    const ScratchFolder scratch;
    // Starts as true so that only the call itself can turn it false; it is set again before the
    // second attempt for the same reason.
    bool written = true;
    const std::string text =
        WriteResultPage("x", 0, scratch.Path() / "missing" / "result.htm", &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(text, ComposeResultPage("x", 0));

    // A folder already bearing the page's name makes the write fail in another way than the
    // missing parent folder does.
    fs::create_directory(scratch.Path() / "result.htm");
    written = true;
    WriteResultPage("x", 0, scratch.Path() / "result.htm", &written);
    EXPECT_FALSE(written);
    // Without a place for the answer it still returns the page.
    EXPECT_EQ(WriteResultPage("x", 0, scratch.Path() / "result.htm"), text);
}

} // namespace
