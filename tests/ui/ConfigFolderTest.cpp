// Where the front ends look for the engine's tables, in a scratch layout of
// every candidate folder.
#include "frontend/ConfigFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace morvane;

namespace {

namespace fs = std::filesystem;

// The candidate a layout must lead to. Error stands for a search that gives no folder at all and
// explains why.
enum class Found { Explicit, Environment, Current, Installed, Default, Error };

// Being given and existing are separate flags for the first two places, because a folder that was
// asked for but is missing must stop the search, while a missing table folder in the later places
// is passed over.
struct SearchCase {
    std::string name;
    bool explicitGiven;
    bool explicitExists;
    bool environmentGiven;
    bool environmentExists;
    bool currentHasTables;
    bool installedTables;
    Found found;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class UiConfigFolder : public ::testing::TestWithParam<SearchCase> {
protected:
    // The path comes back whether or not the folder was made, so a case can pass a missing folder
    // to the search and still look for its name in the error.
    fs::path Folder(const fs::path& relative, bool exists) const {
        const fs::path path = m_scratch.Path() / relative;
        if (exists) {
            fs::create_directories(path);
        }
        return path;
    }

    ScratchFolder m_scratch;
};

TEST_P(UiConfigFolder, TakesTheFirstCandidateThatIsThere) {
    const SearchCase& c = GetParam();
    const fs::path explicitFolder = Folder("asked", c.explicitExists);
    const fs::path environmentFolder = Folder("environment", c.environmentExists);
    const fs::path current = Folder("start", true);
    const fs::path currentTables = Folder("start/conf/Morvane", c.currentHasTables);
    const fs::path program = Folder("prefix/bin", true);
    // The program's own folder is made just before this, so a relative path that climbs out of it
    // with ".." can be resolved on disk.
    const fs::path installed =
        Folder(fs::path("prefix/bin") / VARNISK_TEST_INSTALL_CONF_RELATIVE, c.installedTables);

    ConfigSearch search;
    search.explicitFolder = c.explicitGiven ? explicitFolder.string() : "";
    search.environmentFolder = c.environmentGiven ? environmentFolder.string() : "";
    search.currentFolder = current;
    search.executableFolder = program;
    std::string error;
    const std::optional<std::string> folder = FindConfigFolder(search, &error);

    switch (c.found) {
    case Found::Explicit:
        EXPECT_EQ(folder, explicitFolder.string() + "/");
        break;
    case Found::Environment:
        EXPECT_EQ(folder, environmentFolder.string() + "/");
        break;
    case Found::Current:
        EXPECT_EQ(folder, currentTables.string() + "/");
        break;
    case Found::Installed:
        // The expected path is normalised, so the search has to return it without leftover ".."
        // steps.
        EXPECT_EQ(folder, installed.lexically_normal().string() + "/");
        break;
    case Found::Default: {
        // The source tree's tables when that folder exists, else the
        // engine's own default.
        const std::string source = VARNISK_TEST_SOURCE_CONF_DIR;
        // No slash is added here, unlike in the cases above. The check after the switch therefore
        // needs the source path to end in one itself, and lexically_normal keeps it.
        EXPECT_EQ(folder, fs::is_directory(source) ? fs::path(source).lexically_normal().string()
                                                   : std::string("./conf/Morvane/"));
        break;
    }
    case Found::Error:
        EXPECT_EQ(folder, std::nullopt);
        // The reason must name the folder that was asked for. With both given, as in
        // MissingExplicitIsAnError, that is the explicit one, even though the environment folder
        // exists.
        EXPECT_NE(
            error.find(c.explicitGiven ? explicitFolder.string() : environmentFolder.string()),
            std::string::npos)
            << error;
        break;
    }
    if (folder) {
        // One slash at the end and no second one before it: "conf/" passes, "conf//" does not.
        EXPECT_EQ(folder->back(), '/');
        EXPECT_NE(folder->substr(0, folder->size() - 1).back(), '/') << *folder;
    }
}

// Going down the table, the leading candidates drop out one after another while later ones stay
// available, which proves the order. The two error rows leave later candidates in place to show
// that the search doesn't fall through to them. GoogleTest needs the names to be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Layouts, UiConfigFolder,
    ::testing::Values(
        SearchCase{"ExplicitFirst", true, true, true, true, true, true, Found::Explicit},
        SearchCase{"ExplicitOverMissingEnvironment", true, true, true, false, true, true,
                   Found::Explicit},
        SearchCase{"EnvironmentNext", false, false, true, true, true, true, Found::Environment},
        SearchCase{"CurrentFolderNext", false, false, false, false, true, true, Found::Current},
        SearchCase{"InstalledNext", false, false, false, false, false, true, Found::Installed},
        SearchCase{"DefaultLast", false, false, false, false, false, false, Found::Default},
        SearchCase{"MissingExplicitIsAnError", true, false, true, true, true, true, Found::Error},
        SearchCase{"MissingEnvironmentIsAnError", false, false, true, false, true, true,
                   Found::Error}),
    [](const ::testing::TestParamInfo<SearchCase>& param) { return param.param.name; });

TEST(UiConfigFolderNames, AddsOneSlashOnly) {
    const ScratchFolder scratch;
    fs::create_directory(scratch.Path() / "tables");
    ConfigSearch search;
    search.currentFolder = scratch.Path();

    // A slash that is already there must not be doubled.
    search.explicitFolder = (scratch.Path() / "tables").string() + "/";
    EXPECT_EQ(FindConfigFolder(search, nullptr), (scratch.Path() / "tables").string() + "/");

    // The answer stays relative and isn't joined to the current folder.
    search.explicitFolder = "tables"; // relative, as typed
    EXPECT_EQ(FindConfigFolder(search, nullptr), "tables/");
}

TEST(UiConfigFolderNames, AFileIsNoFolder) {
    const ScratchFolder scratch;
    // Something does exist at this path, so a bare test for existence would wrongly accept it.
    const fs::path file = scratch.Write("tables", "not a folder");
    ConfigSearch search;
    search.explicitFolder = file.string();
    search.currentFolder = scratch.Path();
    std::string error;
    EXPECT_EQ(FindConfigFolder(search, &error), std::nullopt);
    EXPECT_FALSE(error.empty());
    // No place for the reason is no reason to crash.
    EXPECT_EQ(FindConfigFolder(search, nullptr), std::nullopt);
}

} // namespace
