// --page URL against our camera: its pages open as a browser opens them, and
// every way a page can fail to be one is a clear error with status 1.
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using tavrel::test::ChildProcess;
using tavrel::test::TempPath;

namespace {

struct PageRun {
    int status = -1;
    std::string out, err;
};

PageRun RunViewer(const std::vector<std::string>& args) {
    ChildProcess viewer(tavrel::test::BinPath("tavrel-viewer"), args);
    PageRun run;
    run.status = viewer.Wait(60000);
    run.out = viewer.Stdout();
    run.err = viewer.Stderr();
    return run;
}

} // namespace

TEST(PageUrl, CameraPagesOpenInEveryEncoding) {
    tavrel::test::CameraProcess camera({"--user", "admin", "--password", "p@ss"});
    ASSERT_TRUE(camera.Started());
    const std::string base = "http://admin:p%40ss@127.0.0.1:" + std::to_string(camera.HttpPort());
    for (const char* encoding : {"mjpeg", "mpeg4", "h264"}) {
        SCOPED_TRACE(encoding);
        const std::string shot = TempPath(std::string("page-") + encoding + ".png");
        std::remove(shot.c_str());
        const PageRun run =
            RunViewer({"--headless", "--size", "320x240", "--screenshot", shot, "--quit-after",
                       "1.5", "--page", base + "/?encoding=" + encoding});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "StartRun -> \"1\"\n") << run.err;
        // The camera's test picture, not the waiting text on white.
        const QImage image(QString::fromStdString(shot));
        ASSERT_FALSE(image.isNull());
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u);
    }
}

TEST(PageUrl, WhatIsNotACameraPageIsAClearError) {
    tavrel::test::CameraProcess camera({"--user", "admin", "--password", "pw", "--fps", "200"});
    ASSERT_TRUE(camera.Started());
    const std::string port = std::to_string(camera.HttpPort());
    const std::string withLogin = "http://admin:pw@127.0.0.1:" + port;
    const std::string page = TempPath("no-object.html");
    std::FILE* f = std::fopen(page.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<html><body><p>no control here</p></body></html>", f);
    std::fclose(f);
    struct Case {
        std::string page;
        int status;
        std::string error;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/", 1, "needs a login (HTTP 401)"},
        {"http://admin:wrong@127.0.0.1:" + port + "/", 1, "needs a login (HTTP 401)"},
        {withLogin + "/jpg/image.jpg", 1, "is not an HTML page"},
        {withLogin + "/nothing.html", 1, "answered HTTP 404"},
        {withLogin + "/mjpg/video.mjpg", 1, "is larger than 4 MiB"},
        {page, 2, "has no <object>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const PageRun run = RunViewer({"--headless", "--page", c.page});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // The password never shows.
        EXPECT_EQ(run.err.find("pw@"), std::string::npos) << run.err;
    }
}
