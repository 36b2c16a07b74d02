/*
 * Checks how a message given to WriteLog reaches its destination: a CLogRoute ties the current
 * thread to a sink, and a CLogFile's sink stamps the line and appends it to a file. WriteLog's
 * result tells the outcome, 1 for a line taken and -1 for one lost. Paths are relative, so a
 * ScratchFolder has to be the current folder before the log folder is created or the log is read.
 */
#include "support/Log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

std::string ReadLog() {
    const Bytes bytes = ReadFileBytes("log/Morvane.log");
    return std::string(bytes.begin(), bytes.end());
}

// ctime's text: weekday, month, day padded to two, time, year.
const std::string kStamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})";

// The log the front ends keep, with this thread's messages routed to it.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory("log"); }
    // Members are destroyed in reverse order: the route ends before the log whose sink it uses,
    // and the folder goes last.
    ScratchFolder m_scratch;
    CLogFile m_log{"./log/Morvane.log"};
    CLogRoute m_route{m_log.Sink()};
};

TEST(Log, WithoutLogFolderLineIsLostAndNothingCreated) {
    ScratchFolder scratch;
    CLogFile log("./log/Morvane.log");
    const CLogRoute route(log.Sink());
    EXPECT_EQ(WriteLog("lost %d", 1), -1);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

TEST(Log, WithoutARouteOrWithSinkNoneNothingIsWritten) {
    ScratchFolder scratch;
    std::filesystem::create_directory("log");
    EXPECT_EQ(WriteLog("nowhere"), -1);
    {
        const CLogRoute none(LogSink{});
        EXPECT_EQ(WriteLog("nowhere either"), -1);
    }
    EXPECT_TRUE(std::filesystem::is_empty("log"));
}

// A route holds for its thread until it ends, and the one it covered comes
// back; another thread's messages are not caught.
TEST(Log, RoutesNestPerThreadAndHandOverTheFormattedMessage) {
    struct Kept {
        std::vector<std::string> lines;
        // The context pointer carries the Kept object into a plain function; the 1 returned here
        // is what WriteLog hands back.
        static std::int32_t Write(const char* message, void* context) {
            static_cast<Kept*>(context)->lines.emplace_back(message);
            return 1;
        }
    } outer, inner;
    {
        const CLogRoute first({Kept::Write, &outer});
        EXPECT_EQ(WriteLog("a %d", 1), 1);
        {
            const CLogRoute second({Kept::Write, &inner});
            EXPECT_EQ(WriteLog("b %s", "x"), 1);
            std::thread other([] { EXPECT_EQ(WriteLog("c"), -1); });
            // Joining inside the block makes the other thread log while the second route is still
            // in force here, so its -1 shows that routes are per thread.
            other.join();
        }
        EXPECT_EQ(WriteLog("d"), 1);
    }
    EXPECT_EQ(WriteLog("e"), -1);
    EXPECT_EQ(outer.lines, (std::vector<std::string>{"a 1", "d"}));
    EXPECT_EQ(inner.lines, (std::vector<std::string>{"b x"}));
}

TEST_F(LogTest, LinesAreStampedAndAppended) {
    EXPECT_EQ(WriteLog("first %s %d", "line", 1), 1);
    EXPECT_EQ(WriteLog("  ** %d conversion table items loaded from file : %s.\n", 3, "x.txt"), 1);
    EXPECT_EQ(WriteLog("\n Error:Can not open %s file CTool::BuffReadAllFile", "a b"), 1);
    // Each line is the stamp, one space, the message and an added newline. The second message
    // brings its own newline and so leaves a blank line; its two leading spaces make three after
    // the stamp. regex_match has to cover the whole file, so stray text fails too.
    const std::regex expected(
        kStamp + " first line 1\n" + kStamp +
        "   \\*\\* 3 conversion table items loaded from file : x\\.txt\\.\n\n" + kStamp +
        " \n Error:Can not open a b file CTool::BuffReadAllFile\n");
    EXPECT_TRUE(std::regex_match(ReadLog(), expected)) << ReadLog();
}

TEST_F(LogTest, FileIsEmptiedOnlyWhenPastTheThreshold) {
    // A log of exactly kLogResetSize bytes still grows; one byte more and it is emptied before the
    // new line is written.
    for (const long size : {kLogResetSize, kLogResetSize + 1}) {
        std::filesystem::resize_file(m_scratch.Write("log/Morvane.log", ""),
                                     static_cast<std::uintmax_t>(size));
        EXPECT_EQ(WriteLog("next"), 1);
        const std::uintmax_t after = std::filesystem::file_size("log/Morvane.log");
        if (size == kLogResetSize) {
            EXPECT_GT(after, static_cast<std::uintmax_t>(size)) << "appended";
        } else {
            EXPECT_TRUE(std::regex_match(ReadLog(), std::regex(kStamp + " next\n"))) << "emptied";
        }
    }
}

TEST_F(LogTest, OverlongMessageIsCutToFit) {
    const std::string longText(5000, 'x');
    EXPECT_EQ(WriteLog("%s", longText.c_str()), 1);
    const std::string line = ReadLog();
    // 24 characters of stamp, a space, the cut message and a newline. The message keeps
    // kLogMessageLimit - 1 characters.
    EXPECT_EQ(line.size(), 24u + 1u + static_cast<std::size_t>(kLogMessageLimit - 1) + 1u);
}

// Regression: a link of the log's name had the lines appended to its target,
// and a FIFO of that name made every conversion wait for a reader.
TEST_F(LogTest, OnlyARegularFileIsWrittenNeverALinksTargetOrAFifo) {
    m_scratch.Write("elsewhere.txt", "kept");
    // A relative link target is resolved from the link's own folder, log, so the leading .. leads
    // to the file in the scratch folder.
    std::filesystem::create_symlink("../elsewhere.txt", "log/Morvane.log");
    EXPECT_EQ(WriteLog("through a link"), -1);
    EXPECT_EQ(ReadFileText("elsewhere.txt"), "kept");

    std::filesystem::remove("log/Morvane.log");
    std::filesystem::create_symlink("../missing.txt", "log/Morvane.log");
    EXPECT_EQ(WriteLog("through a dangling link"), -1);
    // Opening a dangling link with permission to create would have made its target.
    EXPECT_FALSE(std::filesystem::exists("missing.txt"));

    std::filesystem::remove("log/Morvane.log");
    ASSERT_EQ(::mkfifo("log/Morvane.log", 0600), 0);
    EXPECT_EQ(WriteLog("into a FIFO nobody reads"), -1);
    // Nor when somebody does: a FIFO is no log.
    const int reader = ::open("log/Morvane.log", O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the read end open without waiting for a writer.
    ASSERT_GE(reader, 0);
    EXPECT_EQ(WriteLog("into a FIFO read"), -1);
    char byte;
    // A read of 0 means that no byte arrived and that no writer still holds the FIFO open; a
    // writer left open would give -1 here.
    EXPECT_EQ(::read(reader, &byte, 1), 0);
    ::close(reader);
}

// Regression: converting a log past the threshold converted the one line
// that emptying it left.
TEST_F(LogTest, ALogThatIsConvertedIsNeitherEmptiedNorWritten) {
    const auto log = m_scratch.Write("log/Morvane.log", "");
    std::filesystem::resize_file(log, kLogResetSize + 1);
    struct stat status {};
    ASSERT_EQ(::stat(log.c_str(), &status), 0);
    // The file is named by device and inode, not by path.
    m_log.SetUntouchable({{status.st_dev, status.st_ino}});
    EXPECT_EQ(WriteLog("while it is read"), -1);
    EXPECT_EQ(std::filesystem::file_size(log), static_cast<std::uintmax_t>(kLogResetSize + 1));
    // With the set empty again the log is still one byte past the threshold, so the next line
    // empties it and stands alone.
    m_log.SetUntouchable({});
    EXPECT_EQ(WriteLog("afterwards"), 1);
    EXPECT_TRUE(std::regex_match(ReadLog(), std::regex(kStamp + " afterwards\n")));
}

} // namespace
