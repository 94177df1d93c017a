// Page text as file names and folders: the checks, exclusive creation inside
// the folder, and the replacement that keeps an earlier file on a failure.
#include "platform/SafeFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

namespace fs = std::filesystem;

// A fresh folder from mkdtemp, removed with all its contents when the object is destroyed, with
// errors ignored. Names returns the entries sorted, so the checks do not depend on directory
// order.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tavrel-safe-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// CheckFileName adds the extension unless the name already ends with it, compared without case; a
// different extension stays and gets the required one after it. The result may be at most 255
// bytes. An empty name, "." or "..", or any slash, backslash, NUL or control byte, gives nullopt.
TEST(SafeFiles, NameChecks) {
    struct Case {
        std::string name;
        std::optional<std::string> made;
    };
    const std::string longest(251, 'a'); // 251 + ".avi" = 255 bytes
    const Case cases[] = {
        {"clip", "clip.avi"},
        {"clip.avi", "clip.avi"},
        {"CLIP.AVI", "CLIP.AVI"}, // the extension is matched without case
        {"clip.mp4", "clip.mp4.avi"},
        {"été", "été.avi"}, // UTF-8 bytes are fine
        {".avi", ".avi"},
        {longest, longest + ".avi"},
        {longest + "a", std::nullopt}, // 256 bytes once the extension is added
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"../clip", std::nullopt},
        {"sub/clip", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..\\clip", std::nullopt},
        {std::string("cl\0ip", 5), std::nullopt},
        {"clip\n", std::nullopt},
        {"clip\x7f", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckFileName(c.name, ".avi"), c.made);
    }
}

// CheckFolderText accepts only absolute paths with no ".." component and no control bytes.
// "/tmp/..x" passes because its last component is "..x", not "..". A path of 4096 slashes is
// refused.
TEST(SafeFiles, FolderChecks) {
    const std::pair<std::string, bool> cases[] = {
        {"/tmp", true},     {"/tmp/", true},    {"/", true},
        {"", false},        {"tmp", false},     {"./tmp", false},
        {"/tmp/..", false}, {"/../tmp", false}, {"/tmp/../etc", false},
        {"/tmp/..x", true}, {"/tmp\n", false},  {std::string(4096, '/'), false},
    };
    for (const auto& [folder, ok] : cases) {
        SCOPED_TRACE(folder.substr(0, 40));
        EXPECT_EQ(CheckFolderText(folder), ok);
    }
    EXPECT_FALSE(OpenFolder("/nonexistent-tavrel-folder").Valid());
    EXPECT_FALSE(OpenFolder("/etc/hostname").Valid()); // a file, not a folder
}

TEST(SafeFiles, CreatesExclusivelyAndNeverThroughALink) {
    TempFolder folder, outside;
    const UniqueFd dir = OpenFolder(folder.path);
    ASSERT_TRUE(dir.Valid());

    // With AddNumber a taken name gets "_1" before the extension; with Fail the call reports
    // EEXIST in error.
    CreatedFile first = CreateNewFile(dir.Get(), folder.path, "Record.avi", Collision::AddNumber);
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(first.path, folder.path + "/Record.avi");
    CreatedFile second = CreateNewFile(dir.Get(), folder.path, "Record.avi", Collision::AddNumber);
    ASSERT_TRUE(second.Ok());
    EXPECT_EQ(second.name, "Record_1.avi");
    CreatedFile refused = CreateNewFile(dir.Get(), folder.path, "Record.avi", Collision::Fail);
    EXPECT_FALSE(refused.Ok());
    EXPECT_EQ(refused.error, EEXIST);

    // A link at the name, even a dangling one, is never followed.
    const std::string target = outside.path + "/victim";
    fs::create_symlink(target, folder.path + "/link.avi");
    // The link dangles into the other folder, so following it would create "victim" there. The
    // empty listing shows that neither call did, and AddNumber moves on to "link_1.avi".
    CreatedFile viaLink = CreateNewFile(dir.Get(), folder.path, "link.avi", Collision::Fail);
    EXPECT_FALSE(viaLink.Ok());
    EXPECT_TRUE(outside.Names().empty());
    CreatedFile numbered = CreateNewFile(dir.Get(), folder.path, "link.avi", Collision::AddNumber);
    EXPECT_EQ(numbered.name, "link_1.avi");
    EXPECT_TRUE(outside.Names().empty());
}

// Two calls with the same prefix give distinct names that start with "bob" and lie directly in the
// folder.
TEST(SafeFiles, UniqueFilesCarryThePrefix) {
    TempFolder folder;
    const UniqueFd dir = OpenFolder(folder.path);
    CreatedFile a = CreateUniqueFile(dir.Get(), folder.path, "bob", ".tmp");
    CreatedFile b = CreateUniqueFile(dir.Get(), folder.path, "bob", ".tmp");
    ASSERT_TRUE(a.Ok() && b.Ok());
    EXPECT_NE(a.name, b.name);
    EXPECT_EQ(a.name.rfind("bob", 0), 0u);
    EXPECT_EQ(fs::path(a.path).parent_path(), fs::path(folder.path));
}

// A byte view of the string, valid only while the string lives and stays unchanged.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(SafeFiles, ReplaceKeepsTheOldFileWhenTheWriteFails) {
    TempFolder folder;
    const std::string old = "the earlier snapshot";
    std::ofstream(folder.path + "/shot.jpg") << old;
    const UniqueFd dir = OpenFolder(folder.path);

    // A child whose file size limit is 100 bytes: the write fails with EFBIG.
    const pid_t child = ::fork();
    // The limit is set in a child so the test process keeps its own. With SIGXFSZ ignored, a write
    // past 100 bytes fails with EFBIG instead of killing the process. The child's exit status then
    // tells whether ReplaceFile reported WriteFailed.
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(1000, 'x');
        const std::span<const uint8_t> pieces[] = {Bytes(big)};
        _exit(ReplaceFile(dir.Get(), "shot.jpg", pieces) == ReplaceResult::WriteFailed ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // After the failed replace, the old contents and a single entry remain.
    EXPECT_EQ(ReadAll(folder.path + "/shot.jpg"), old);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"shot.jpg"}); // no temporary left

    const std::string head = "new ", tail = "picture";
    const std::span<const uint8_t> pieces[] = {Bytes(head), Bytes(tail)};
    // The pieces are written in order, so "new " and "picture" join into one file.
    EXPECT_EQ(ReplaceFile(dir.Get(), "shot.jpg", pieces), ReplaceResult::Done);
    EXPECT_EQ(ReadAll(folder.path + "/shot.jpg"), "new picture");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"shot.jpg"});

    // A folder at the name is not replaced.
    fs::create_directory(folder.path + "/taken.jpg");
    EXPECT_EQ(ReplaceFile(dir.Get(), "taken.jpg", pieces), ReplaceResult::WriteFailed);
    EXPECT_TRUE(fs::is_directory(folder.path + "/taken.jpg"));
}

// tm_mon counts from zero, so 2 prints as 3. Fields appear in year, month, day, hour, minute,
// second order, each without padding, so the minute prints as 5 rather than 05.
TEST(SafeFiles, TimeStampedNamesHaveNoLeadingZeros) {
    std::tm t{};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 2;
    t.tm_hour = 10;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(TimeStampedName("Record", ".avi", t), "Record_2011_3_2_10_5_9.avi");
}

} // namespace
} // namespace tavrel::platform
