// Registering the module in the store: what a host finds afterwards, that
// unregistering takes away exactly that, and that a failure at any step
// leaves the store as it was with that step's code.
#include "control/Registration.h"
#include "control/TavrelControl.h"
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace tavrel;
using namespace tavrel::control;
namespace fs = std::filesystem;

namespace {

// The path is absolute because a relative one or an empty one is refused with kSelfRegTypeLib.
constexpr const char* kModule = "/opt/tavrel/lib/TavrelPlugIn.so";

// Each test gets its own store under a temporary folder named by process id and test name, so runs
// of different tests never share a file.
class Registration : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("tavrel-registration-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that stopped before TearDown.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // The store file itself is not created here, since some cases need it to be absent.
        m_store = (m_folder / "registry").string();
    }
    // A failed ASSERT returns before the test's own unsetenv, so the fault must also be cleared
    // here or it would leak into the next test.
    void TearDown() override {
        ::unsetenv("TAVREL_FAULTS");
        fs::remove_all(m_folder);
    }
    // The store's bytes, or nothing when there is no file.
    std::optional<std::string> Bytes() const {
        if (!fs::exists(m_store))
            return std::nullopt;
        std::ifstream in(m_store, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Opening without append truncates, so the file holds exactly this text.
    void Write(const std::string& text) const { std::ofstream(m_store, std::ios::binary) << text; }
    // An empty name asks for the key's default value. The result is empty when the key or name is
    // absent, and a store that does not read as Ok is reported as a failure.
    std::optional<std::string> Value(const std::string& key, const std::string& name = "") const {
        platform::RegistryContents contents;
        EXPECT_EQ(platform::ReadRegistry(m_store, contents), platform::RegistryStatus::Ok);
        return contents.Get(key, name);
    }

    fs::path m_folder;
    std::string m_store;
};

} // namespace

TEST_F(Registration, HostsFindTheClassAndUnregisterTakesExactlyThatAway) {
    const std::string control = std::string("CLSID/") + kControlClassId;
    const std::string page = std::string("CLSID/") + kPropertyPageClassId;
    const std::string lib = std::string("TypeLib/") + kTypeLibId + "/1.0";
    // Covers no file, an empty file, and a file with a comment, a foreign class and malformed
    // lines, all of which must come back byte for byte.
    const std::optional<std::string> originals[] = {
        std::nullopt,
        "",
        "# kept\nCLSID/{00000000-0000-0000-0000-000000000001}\t\tOther Control\nnot an "
        "entry\nzzz\t\tlast",
    };
    for (const auto& original : originals) {
        SCOPED_TRACE(original ? *original : "(no file)");
        fs::remove(m_store);
        if (original)
            Write(*original);

        ASSERT_EQ(RegisterModule(m_store, kModule), kS_OK);
        // The module is found by ProgID and by class id, and the class id also matches in lower
        // case.
        EXPECT_EQ(FindRegisteredModule(m_store, kControlProgId), kModule);
        EXPECT_EQ(FindRegisteredModule(m_store, kControlClassId), kModule);
        std::string lower = kControlClassId;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(FindRegisteredModule(m_store, lower), kModule);
        EXPECT_EQ(FindRegisteredModule(m_store, "TAVRELPLUGIN.Other.1"), std::nullopt);

        // Every key and value that registration writes; a key with an empty value must exist and
        // hold "".
        struct Entry {
            std::string key, name, value;
        } entries[] = {
            {control, "", "Lendrix Control"},
            {control + "/InprocServer32", "ThreadingModel", "Apartment"},
            {control + "/ProgID", "", kControlProgId},
            {control + "/MiscStatus", "", "131473"},
            {control + "/TypeLib", "", kTypeLibId},
            {control + "/Version", "", "1.0"},
            {control + "/Control", "", ""},
            {control + "/Insertable", "", ""},
            {std::string(kControlProgId) + "/CLSID", "", kControlClassId},
            {lib, "", "TavrelPlugInLib"},
            {lib + "/1033/linux", "", kModule},
            {lib, "HelpFile", "TavrelPlugIn.hlp"},
            {page, "", "Lendrix Property Page"},
        };
        for (const Entry& e : entries)
            EXPECT_EQ(Value(e.key, e.name), e.value) << e.key << " " << e.name;

        // Registering again changes nothing.
        const auto registered = Bytes();
        // Comparing the raw bytes shows that a second registration duplicates and reorders
        // nothing.
        EXPECT_EQ(RegisterModule(m_store, kModule), kS_OK);
        EXPECT_EQ(Bytes(), registered);

        ASSERT_EQ(UnregisterModule(m_store), kS_OK);
        // An empty store file is removed rather than left behind.
        EXPECT_EQ(Bytes(), original && !original->empty() ? original : std::nullopt);
        // After unregistering, the ProgID no longer leads to the module.
        EXPECT_EQ(FindRegisteredModule(m_store, kControlProgId), std::nullopt);

        // A second unregister finds no type library and changes nothing.
        EXPECT_EQ(UnregisterModule(m_store), kSelfRegTypeLib);
        // The failed second unregister must not rewrite or recreate the file.
        EXPECT_EQ(Bytes(), original && !original->empty() ? original : std::nullopt);
    }
}

// A step named in TAVREL_FAULTS fails, in both register and unregister. The lock, write, fsync and
// rename faults of the store all surface as kSelfRegTypeLib.
TEST_F(Registration, AFailureAtAnyStepLeavesTheStoreAsItWas) {
    struct Case {
        const char* fault;
        long code;
    } cases[] = {
        {"register-typelib", kSelfRegTypeLib}, {"register-class", kSelfRegClass},
        {"registry-lock", kSelfRegTypeLib},    {"registry-write", kSelfRegTypeLib},
        {"registry-fsync", kSelfRegTypeLib},   {"registry-rename", kSelfRegTypeLib},
    };
    // The foreign line is written once and must survive every case.
    Write("foreign\tline\there\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const auto before = Bytes();
        ::setenv("TAVREL_FAULTS", c.fault, 1);
        EXPECT_EQ(RegisterModule(m_store, kModule), c.code);
        ::unsetenv("TAVREL_FAULTS");
        EXPECT_EQ(Bytes(), before);

        // A clean registration gives unregister something to remove under the same fault.
        ASSERT_EQ(RegisterModule(m_store, kModule), kS_OK);
        const auto registered = Bytes();
        ::setenv("TAVREL_FAULTS", c.fault, 1);
        EXPECT_EQ(UnregisterModule(m_store), c.code);
        ::unsetenv("TAVREL_FAULTS");
        EXPECT_EQ(Bytes(), registered);
        // Returns the store to the foreign line alone before the next case.
        ASSERT_EQ(UnregisterModule(m_store), kS_OK);
    }
    // Without an absolute path of its own the module cannot be found again.
    EXPECT_EQ(RegisterModule(m_store, "TavrelPlugIn.so"), kSelfRegTypeLib);
    EXPECT_EQ(RegisterModule(m_store, ""), kSelfRegTypeLib);
    // Neither refused path touched the store.
    EXPECT_EQ(Bytes(), "foreign\tline\there\n");
}
