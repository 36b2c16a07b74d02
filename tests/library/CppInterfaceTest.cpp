/*
 * Runs the C++ interface end to end on the source tree's tables: an Engine is opened on a table
 * folder, Converters are made from it, and errors arrive as morvane::Error.
 */
#include "morvane/morvane.hpp"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CppInterface, ConvertsWholeTextsAndPiecesAlike) {
    const morvane::Engine engine(VARNISK_TEST_SOURCE_CONF_DIR);
    morvane::Converter converter(engine, "GBK", "UTF-8");
    EXPECT_EQ(converter.Convert("a\xD6\xD0"), "a\xE4\xB8\xAD");
    std::string output;
    // D6 is only the lead of a two-byte GBK character, so it has to be kept between calls until D0
    // completes it as U+4E2D, which is E4 B8 AD in UTF-8.
    converter.Feed("\xD6", &output);
    converter.Feed("\xD0", &output);
    converter.Finish(&output);
    EXPECT_EQ(output, "\xE4\xB8\xAD");
    morvane::Converter operation(engine, "gb2pinyin");
    EXPECT_EQ(operation.Convert("\xD6\xD0"), "zhong1");
}

TEST(CppInterface, FailuresAreExceptionsWithTheStatusAndMessage) {
    try {
        const morvane::Engine engine("/nonexistent/tables");
        // FAIL() returns from the test, so a constructor that does not throw cannot pass
        // unnoticed.
        FAIL() << "opened";
    } catch (const morvane::Error& error) {
        EXPECT_EQ(error.Status(), MORVANE_E_NO_TABLES);
        EXPECT_NE(std::string(error.what()).find("/nonexistent/tables"), std::string::npos);
    }
    const morvane::Engine engine(VARNISK_TEST_SOURCE_CONF_DIR);
    try {
        morvane::Converter converter(engine, "GBK", "EBCDIC");
        FAIL() << "opened";
    } catch (const morvane::Error& error) {
        EXPECT_EQ(error.Status(), MORVANE_E_UNKNOWN_ENCODING);
        EXPECT_NE(std::string(error.what()).find("EBCDIC"), std::string::npos);
    }
}

} // namespace
