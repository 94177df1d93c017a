// Registration as a user does it: --register and --unregister on the viewer,
// then a viewer in another folder, with no module beside it, that finds the
// control through the registry store by its ProgID or a page's class id.
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tavrel::test::ChildProcess;
using tavrel::test::TempPath;
namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& store) {
    ChildProcess child(program, args, "", {"TAVREL_REGISTRY=" + store});
    ProgramRun run;
    run.status = child.Wait(60000);
    run.out = child.Stdout();
    run.err = child.Stderr();
    return run;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Registration, AViewerElsewhereFindsTheRegisteredControl) {
    const std::string store = TempPath("registry");
    const std::string foreign = "# another program's line\nzz/key\t\tvalue\n";
    std::ofstream(store, std::ios::binary) << foreign;

    // A copy of the viewer in a folder of its own: no module beside it.
    const fs::path elsewhere = TempPath("elsewhere");
    fs::create_directories(elsewhere);
    const std::string copy = (elsewhere / "tavrel-viewer").string();
    fs::copy_file(tavrel::test::BinPath("tavrel-viewer"), copy,
                  fs::copy_options::overwrite_existing);
    const std::string page = (elsewhere / "page.html").string();
    std::ofstream(page) << "<object classid=\"clsid:6f1c2b3a-8e4d-4c7b-9a2e-5d3b7c1e0f42\">"
                           "<param name=\"IP\" value=\"127.0.0.1\"></object>";
    const std::string unknownPage = (elsewhere / "unknown.html").string();
    std::ofstream(unknownPage) << "<object classid=\"clsid:11111111-2222-3333-4444-555555555555\">"
                                  "<param name=\"IP\" value=\"127.0.0.1\"></object>";
    const std::vector<std::string> byProgId = {"--headless", "--call", "getVersion"};
    const std::vector<std::string> byPage = {"--headless", "--page", page, "--call", "getVersion"};

    const ProgramRun before = RunProgram(copy, byProgId, store);
    EXPECT_EQ(before.status, 1);
    EXPECT_NE(before.err.find("can't open the control module"), std::string::npos) << before.err;

    const ProgramRun reg =
        RunProgram(tavrel::test::BinPath("tavrel-viewer"), {"--register"}, store);
    EXPECT_EQ(reg.status, 0) << reg.err;
    EXPECT_EQ(reg.out, "DllRegisterServer -> 0x00000000 S_OK\n");

    for (const auto& args : {byProgId, byPage}) {
        const ProgramRun found = RunProgram(copy, args, store);
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.out, "getVersion -> \"1.0.0.16\"\n");
    }
    const ProgramRun unknown = RunProgram(copy, {"--headless", "--page", unknownPage}, store);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no control is registered for the class id "
                               "{11111111-2222-3333-4444-555555555555}"),
              std::string::npos)
        << unknown.err;

    const ProgramRun unreg =
        RunProgram(tavrel::test::BinPath("tavrel-viewer"), {"--unregister"}, store);
    EXPECT_EQ(unreg.status, 0) << unreg.err;
    EXPECT_EQ(unreg.out, "DllUnregisterServer -> 0x00000000 S_OK\n");
    EXPECT_EQ(ReadFile(store), foreign);

    const ProgramRun again =
        RunProgram(tavrel::test::BinPath("tavrel-viewer"), {"--unregister"}, store);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "DllUnregisterServer -> 0x80040200 SELFREG_E_TYPELIB\n");
    EXPECT_EQ(ReadFile(store), foreign);
}
