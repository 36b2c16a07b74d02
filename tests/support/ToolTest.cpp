/*
 * Checks CTool's whole-file read and the release of its buffer. BuffReadAllFile returns the byte
 * count, 0 for an empty file, and hands over a buffer that the caller gives back through BuffFree.
 * On failure it returns -1, sets the size to 0 and leaves the buffer pointer alone, and the
 * fixture's route lets the tests read the logged reason.
 */
#include "support/Tool.h"
#include "support/Log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace morvane;

namespace {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory("log"); }

    CLogFile m_log{"./log/Morvane.log"};
    CLogRoute m_route{m_log.Sink()};

    std::string LogText() const {
        const Bytes bytes = ReadFileBytes(m_scratch.Path() / "log/Morvane.log");
        return std::string(bytes.begin(), bytes.end());
    }

    ScratchFolder m_scratch;
};

TEST_F(ToolTest, ReadsEveryByteAndAddsZero) {
    // The zeros, the CR LF pair and the high bytes would expose a read that stops at a zero or
    // translates line ends.
    const Bytes content = {'a', 0, '\r', '\n', 0xFF, 0xD6, 0xD0, 0};
    m_scratch.Write("in.bin", content);
    std::int32_t size = -7;
    unsigned char* buffer = nullptr;
    ASSERT_EQ(CTool::BuffReadAllFile("in.bin", &size, &buffer), 8);
    EXPECT_EQ(size, 8);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::memcmp(buffer, content.data(), content.size()), 0);
    // The added zero lies past the reported size: 8 bytes of content, then index 8.
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(CTool::BuffFree(buffer), 1);
}

TEST_F(ToolTest, EmptyFileGivesOneZeroByte) {
    m_scratch.Write("empty", "");
    std::int32_t size = 5;
    unsigned char* buffer = nullptr;
    ASSERT_EQ(CTool::BuffReadAllFile("empty", &size, &buffer), 0);
    EXPECT_EQ(size, 0);
    // Even an empty file yields a buffer, which has to be freed.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
    CTool::BuffFree(buffer);
}

TEST_F(ToolTest, UnopenablePathsFailWithOneLogLine) {
    std::filesystem::create_directory("folder");
    for (const char* path : {"missing.txt", "folder"}) {
        std::int32_t size = 5;
        unsigned char sentinel = 0;
        // Pointing at a local byte makes a change to null as visible as a change to a new buffer.
        unsigned char* buffer = &sentinel;
        EXPECT_EQ(CTool::BuffReadAllFile(path, &size, &buffer), -1) << path;
        EXPECT_EQ(size, 0);
        EXPECT_EQ(buffer, &sentinel) << "buffer must be left as it was";
    }
    const std::string log = LogText();
    // The space before the line break is the one that follows the stamp, as the message itself
    // begins with a newline.
    EXPECT_NE(log.find(" \n Error:Can not open missing.txt file CTool::BuffReadAllFile\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" \n Error:Can not open folder file CTool::BuffReadAllFile\n"),
              std::string::npos)
        << log;
}

// A file past the 32-bit count used to come back with a wrapped size, which
// turned into a short or negative read. It must be refused and logged.
TEST_F(ToolTest, FileTooLargeForTheCountIsRefused) {
    const std::filesystem::path path = m_scratch.Write("huge.bin", "");
    // resize_file sets the length without writing the content. The cast comes before the + 1, so
    // the sum is formed in the wide type.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kLargestReadableFile) + 1);
    std::int32_t size = 5;
    unsigned char* buffer = nullptr;
    EXPECT_EQ(CTool::BuffReadAllFile("huge.bin", &size, &buffer), -1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_NE(LogText().find("huge.bin is too large"), std::string::npos) << LogText();
}

TEST(Tool, FreeingNullIsRefused) {
    EXPECT_EQ(CTool::BuffFree(nullptr), -1);
}

} // namespace
