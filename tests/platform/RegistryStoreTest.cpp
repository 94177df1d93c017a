// The registry store: what it reads back exactly as written (foreign and
// damaged lines included), where new entries go, and that a change is all or
// nothing: a failure at any write step, or a writer racing another process,
// never leaves a half-changed or broken store.
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace tavrel::platform;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, with no newline translation.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes the text byte for byte, replacing any earlier contents; the temporary stream is flushed
// and closed at the end of the statement.
void Spill(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a folder named after the process id and the test, cleared first so leftovers from
// an interrupted run cannot change a result. The store sits in a "sub" folder that SetUp never
// creates, so the first successful update has to make it.
class RegistryStoreFile : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("tavrel-registry-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        m_store = m_folder / "sub" / "registry";
    }
    // Clearing TAVREL_FAULTS here keeps a fault from outliving a test that stops early at a failed
    // assertion.
    void TearDown() override {
        ::unsetenv("TAVREL_FAULTS");
        fs::remove_all(m_folder);
    }
    fs::path m_folder;
    fs::path m_store;
};

// Stores as other tools or damage may leave them: empty, a comment, a line without tabs, a bad
// escape, a last line without its newline, blank lines and a CRLF ending. Changes made through
// RegistryContents must leave every such line as it was.
const char* const kForeignStores[] = {
    "",
    "b/c\t\tone\n",
    "# another tool's comment\nzzz\tname\tvalue\n",
    "a\t\t1\nbroken line without tabs\nq\\x\tbad\tescape\nzz\t\tlast",
    "\n\nm\tn\tv\r\n",
};

} // namespace

// Parse followed by Format must give back every byte, including lines it cannot read, extra
// fields, high bytes and a missing final newline.
TEST(RegistryStore, ReadsBackEveryTextAsItWas) {
    const std::string texts[] = {
        "",
        "\n",
        "no tabs",
        "k\tn\tv",
        "k\tn\tv\n",
        "k\tn\tv\tmore\n",
        "\tn\tv\n",
        "k\\\tn\tv\n",
        "k\tn\t\\\n",
        "k\\t1\tn\\n\tv\\\\\\r\n",
        "\xff\xfe\t\x01\t\x80\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RegistryContents::Parse(text).Format(), text);
    }
    // Fields are backslash-escaped, so the first key reads as k, tab, 1, and the value reads as v,
    // a backslash and a carriage return. The unknown escape in "bad\q" makes the second line
    // unreadable, yet the line is still kept.
    const auto contents = RegistryContents::Parse("k\\t1\tn\\n\tv\\\\\\r\nbad\\q\tn\tv\n");
    EXPECT_EQ(contents.Get("k\t1", "n\n"), "v\\\r");
    EXPECT_FALSE(contents.Lines()[1].readable);
    EXPECT_EQ(UnescapeRegistryField(EscapeRegistryField("a\tb\\c\r\nd")), "a\tb\\c\r\nd");
}

TEST(RegistryStore, EntriesGoInSortedOrderAndComeOutWithoutTrace) {
    for (const char* original : kForeignStores) {
        SCOPED_TRACE(original);
        RegistryContents contents = RegistryContents::Parse(original);
        contents.Set("b/c", "z", "after the default");
        contents.Set("b", "", "tab\there");
        contents.Set("b/c/d", "", "below");
        contents.Set("ab", "", "");
        EXPECT_EQ(contents.Get("b", ""), "tab\there");
        // Every entry of ours follows the one before it.
        const RegistryLine* previous = nullptr;
        for (const RegistryLine& line : contents.Lines()) {
            // Unreadable lines are skipped, but all readable ones, foreign ones included, must be
            // in (key, name) order.
            if (!line.readable)
                continue;
            if (previous) {
                EXPECT_LE(std::tie(previous->key, previous->name), std::tie(line.key, line.name));
            }
            previous = &line;
        }
        const std::string changed = contents.Format();
        // Formatting is stable: parsing the output and formatting it again changes nothing.
        EXPECT_EQ(RegistryContents::Parse(changed).Format(), changed);
        EXPECT_EQ(RegistryContents::Parse(changed).Get("b/c/d", ""), "below");

        contents.RemoveTree("ab");
        contents.RemoveTree("b/c/d");
        // Setting an existing key and name rewrites that line instead of adding another.
        contents.Set("b", "", "x"); // replaced in place
        contents.RemoveTree("b");
        // "b/c" was there before; "b" removes it too, so compare without it.
        RegistryContents expected = RegistryContents::Parse(original);
        expected.RemoveTree("b");
        EXPECT_EQ(contents.Format(), expected.Format());
    }
}

// The callback and the contents decide the status. A real change gives Ok and is written, and no
// change gives Unchanged. A callback that returns false gives ChangeRefused and leaves the file as
// it was, even though Set ran. When the last entry goes, the file is deleted rather than left
// empty, and no ".tmp" file stays beside it.
TEST_F(RegistryStoreFile, ChangesAreWrittenWholeAndAnEmptyStoreIsRemoved) {
    ASSERT_EQ(UpdateRegistry(m_store,
                             [](RegistryContents& c) {
                                 c.Set("k", "", "v");
                                 return true;
                             }),
              RegistryStatus::Ok);
    EXPECT_EQ(Slurp(m_store), "k\t\tv\n");
    EXPECT_EQ(UpdateRegistry(m_store, [](RegistryContents&) { return true; }),
              RegistryStatus::Unchanged);
    EXPECT_EQ(UpdateRegistry(m_store,
                             [](RegistryContents& c) {
                                 c.Set("k", "", "other");
                                 return false;
                             }),
              RegistryStatus::ChangeRefused);
    EXPECT_EQ(Slurp(m_store), "k\t\tv\n");

    // RemoveTree returns how many lines it removed, and the callback accepts the change only when
    // that count is exactly one.
    ASSERT_EQ(UpdateRegistry(m_store, [](RegistryContents& c) { return c.RemoveTree("k") == 1; }),
              RegistryStatus::Ok);
    EXPECT_FALSE(fs::exists(m_store));
    EXPECT_FALSE(fs::exists(m_store.string() + ".tmp"));
}

TEST_F(RegistryStoreFile, AFailedWriteStepChangesNothing) {
    for (const char* original : {"", "foreign\nk\t\told\n"}) {
        // TAVREL_FAULTS names one write step to fail, and each step is tried over a missing store
        // and over an existing one. In every case the status must not be Ok, the store must be
        // absent or unchanged byte for byte, and the temporary file must be gone.
        for (const char* fault :
             {"registry-lock", "registry-write", "registry-fsync", "registry-rename"}) {
            SCOPED_TRACE(std::string(fault) + " over \"" + original + "\"");
            // The store is reset before each run, so every fault starts from the same original.
            fs::create_directories(m_store.parent_path());
            fs::remove(m_store);
            if (*original)
                Spill(m_store, original);
            ::setenv("TAVREL_FAULTS", fault, 1);
            const RegistryStatus status = UpdateRegistry(m_store, [](RegistryContents& c) {
                c.Set("k", "", "new");
                return true;
            });
            ::unsetenv("TAVREL_FAULTS");
            EXPECT_NE(status, RegistryStatus::Ok);
            EXPECT_EQ(fs::exists(m_store), *original != '\0');
            if (*original) {
                EXPECT_EQ(Slurp(m_store), original);
            }
            EXPECT_FALSE(fs::exists(m_store.string() + ".tmp"));
        }
    }
    // Removing the last entry fails the same way.
    Spill(m_store, "k\t\tv\n");
    ::setenv("TAVREL_FAULTS", "registry-rename", 1);
    EXPECT_EQ(UpdateRegistry(m_store, [](RegistryContents& c) { return c.RemoveTree("k") > 0; }),
              RegistryStatus::WriteFailed);
    EXPECT_EQ(Slurp(m_store), "k\t\tv\n");
}

// Processes writing at once take turns: no entry is lost and the store stays
// readable throughout.
TEST_F(RegistryStoreFile, ConcurrentWritersLoseNothing) {
    // 4 writers with 40 keys each must leave exactly 160 lines, so any lost or duplicated entry
    // changes the count.
    constexpr int kWriters = 4;
    constexpr int kEntries = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Each child writes only its own keys and reads the store back after every write. Once a
        // step fails, the && skips the later steps, and the child reports through its exit status,
        // because a gtest failure inside it would not reach the parent.
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kEntries; ++i) {
                const std::string key = "w" + std::to_string(w) + "/" + std::to_string(i);
                ok = ok && UpdateRegistry(m_store, [&](RegistryContents& c) {
                               c.Set(key, "", std::string(100, 'x'));
                               return true;
                           }) == RegistryStatus::Ok;
                RegistryContents seen;
                ok = ok && ReadRegistry(m_store, seen) == RegistryStatus::Ok;
                ok = ok && seen.Get(key, "").has_value();
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Every child is reaped, and one that exits nonzero or dies from a signal fails the test.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegistryContents contents;
    ASSERT_EQ(ReadRegistry(m_store, contents), RegistryStatus::Ok);
    EXPECT_EQ(contents.Lines().size(), std::size_t(kWriters * kEntries));
    for (const RegistryLine& line : contents.Lines())
        EXPECT_TRUE(line.readable) << line.text;
}

// RegistryPath prefers TAVREL_REGISTRY, then an absolute XDG_CONFIG_HOME with "tavrel/registry"
// appended, then HOME with ".config/tavrel/registry" appended.
TEST(RegistryStore, PathComesFromTheEnvironment) {
    const char* saved[3] = {std::getenv("TAVREL_REGISTRY"), std::getenv("XDG_CONFIG_HOME"),
                            std::getenv("HOME")};
    // The values are copied because a later setenv may free or reuse the memory that getenv
    // pointed to.
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    ::setenv("TAVREL_REGISTRY", "/t/reg", 1);
    ::setenv("XDG_CONFIG_HOME", "/x", 1);
    ::setenv("HOME", "/h", 1);
    EXPECT_EQ(RegistryPath(), "/t/reg");
    ::unsetenv("TAVREL_REGISTRY");
    EXPECT_EQ(RegistryPath(), "/x/tavrel/registry");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    EXPECT_EQ(RegistryPath(), "/h/.config/tavrel/registry");
    const char* names[3] = {"TAVREL_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
    // Each variable is put back, or unset again if it was unset before.
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            ::setenv(names[i], keep[i].c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}
