// The input check and the address under which the result view finds the page.
#include "tests/support/TestSupport.h"
#include "ui/VarniskDlgLogic.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

namespace fs = std::filesystem;

// Exercises two helpers of the dialog logic: one tells whether a path opens for reading, the other
// turns a path into a file URL. The first is tried on real entries in a scratch folder, which is
// also the current folder, so a bare file name resolves there. The second is compared with fixed
// strings, apart from a relative path whose address depends on that folder.
TEST(UiReadableFile, OnlyFilesThatOpenForReading) {
    const ScratchFolder scratch;
    const fs::path file = scratch.Write("file.txt", "abc");
    const fs::path empty = scratch.Write("empty.txt", "");
    fs::create_directory(scratch.Path() / "folder");

    EXPECT_FALSE(IsReadableFile(nullptr));
    EXPECT_FALSE(IsReadableFile(""));
    EXPECT_FALSE(IsReadableFile((scratch.Path() / "missing.txt").c_str()));
    EXPECT_FALSE(IsReadableFile((scratch.Path() / "folder").c_str()));
    EXPECT_FALSE(IsReadableFile((scratch.Path() / "folder/").c_str()));
    EXPECT_FALSE(IsReadableFile((file / "below").c_str()));
    EXPECT_TRUE(IsReadableFile(file.c_str()));
    EXPECT_TRUE(IsReadableFile(empty.c_str()));
    EXPECT_TRUE(IsReadableFile("file.txt")); // relative to the current folder
    const fs::path fifo = scratch.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(IsReadableFile(fifo.c_str())); // without waiting for a writer
}

TEST(UiReadableFile, UnreadableFileIsRefused) {
    // Root passes permission checks, so the file would open and the expectation could not hold.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const ScratchFolder scratch;
    const fs::path file = scratch.Write("locked.txt", "abc");
    // This replaces the whole mode, leaving the owner write access but no read access.
    fs::permissions(file, fs::perms::owner_write);
    EXPECT_FALSE(IsReadableFile(file.c_str()));
}

struct AddressCase {
    std::string path;
    std::string address;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.path;
}

class UiFileAddress : public ::testing::TestWithParam<AddressCase> {};

// The address is computed from the path text, so the files and folders named in the cases need not
// exist.
TEST_P(UiFileAddress, IsAFileUrlOfTheAbsolutePath) {
    EXPECT_EQ(FileAddress(GetParam().path), GetParam().address);
}

// Bytes outside the unreserved set are written as a percent sign and two hex digits, while slashes
// stay. "#1?q=%" becomes "%231%3Fq%3D%25", and "中" becomes three escapes, one for each UTF-8 byte.
INSTANTIATE_TEST_SUITE_P(
    Paths, UiFileAddress,
    ::testing::Values(AddressCase{"/tmp/result.htm", "file:///tmp/result.htm"},
                      AddressCase{"/tmp/a b/result.htm", "file:///tmp/a%20b/result.htm"},
                      AddressCase{"/tmp/中文/result.htm",
                                  "file:///tmp/%E4%B8%AD%E6%96%87/result.htm"},
                      AddressCase{"/tmp/x/../y/./result.htm", "file:///tmp/y/result.htm"},
                      // Characters that would end or change the path part of a URL.
                      AddressCase{"/tmp/#1?q=%/r.htm", "file:///tmp/%231%3Fq%3D%25/r.htm"},
                      AddressCase{"/tmp/a\\b/r.htm", "file:///tmp/a%5Cb/r.htm"},
                      AddressCase{"/tmp/Az09-._~/r.htm", "file:///tmp/Az09-._~/r.htm"}));

TEST(UiFileAddressRelative, ResolvesAgainstCurrentFolder) {
    const ScratchFolder scratch;
    // The scratch folder's path holds no byte that needs escaping.
    EXPECT_EQ(FileAddress("result.htm"), "file://" + (scratch.Path() / "result.htm").string());
}

} // namespace
