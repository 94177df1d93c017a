// The build installed into a temporary prefix, as a packager would: the
// programs find their libraries and the module relative to themselves, the
// desktop entry and the manual page pass their checkers, and the manual names
// every option that --help prints.
#include "host/OptionTable.h"
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using tavrel::test::ChildProcess;
namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {}) {
    ChildProcess child(program, args, "", environment);
    Ran run;
    run.status = child.Wait(120000);
    run.out = child.Stdout();
    run.err = child.Stderr();
    return run;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Install, InstalledViewerRunsAndItsFilesPassTheirCheckers) {
    const fs::path prefix = tavrel::test::TempPath("prefix");
    fs::remove_all(prefix);
    const fs::path build = fs::path(tavrel::test::BinPath("")).parent_path().parent_path();
    const Ran install =
        RunProgram("/usr/bin/cmake", {"--install", build.string(), "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // No module beside the installed viewer and none registered: it finds the
    // one in its private folder, and its libraries, by its RPATH alone.
    tavrel::test::CameraProcess camera;
    ASSERT_TRUE(camera.Started());
    const std::string viewer = (prefix / "bin" / "tavrel-viewer").string();
    const Ran run =
        RunProgram(viewer,
                   {"--headless", "--call", "StartRun", "--call", "getVersion",
                    "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"},
                   {"TAVREL_REGISTRY=" + (prefix / "registry").string(), "LD_LIBRARY_PATH="});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "StartRun -> \"1\"\ngetVersion -> \"1.0.0.16\"\n");

    const fs::path desktop = prefix / "share" / "applications" / "tavrel-viewer.desktop";
    EXPECT_NE(ReadFile(desktop).find("\nExec=tavrel-viewer %u\n"), std::string::npos);
    const Ran validate = RunProgram("/usr/bin/desktop-file-validate", {desktop.string()});
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out + validate.err, "");

    const fs::path man = prefix / "share" / "man" / "man1" / "tavrel-viewer.1";
    const Ran groff = RunProgram("/usr/bin/groff", {"-man", "-ww", "-z", man.string()});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out + groff.err, "");

    const std::string manText = ReadFile(man);
    const std::string help = RunProgram(viewer, {"--help"}).out;
    for (const tavrel::host::OptionDoc& option : tavrel::host::HostOptionDocs()) {
        std::string escaped;
        for (const char c : std::string(option.name))
            escaped += c == '-' ? "\\-" : std::string(1, c);
        EXPECT_NE(manText.find(".B " + escaped), std::string::npos) << option.name;
        EXPECT_NE(help.find(std::string("  ") + option.name), std::string::npos) << option.name;
    }
    fs::remove_all(prefix);
}
