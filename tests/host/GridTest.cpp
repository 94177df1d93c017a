// Several controls in one window: from a camera's grid page and from the URLs
// of two cameras. Each control runs its own streams, every tile shows a
// picture, later tiles start muted, and a call for one tile reaches only its
// camera.
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using tavrel::test::CameraProcess;
using tavrel::test::ChildProcess;
using tavrel::test::TempPath;

namespace {

struct GridRun {
    int status = -1;
    std::string out, err;
};

GridRun RunViewer(const std::vector<std::string>& args, const std::string& input = "") {
    // A microphone that gives silence, so that talk has something to send.
    ChildProcess viewer(tavrel::test::BinPath("tavrel-viewer"), args, input,
                        {"SDL_DISKAUDIOFILEIN=/dev/zero"});
    GridRun run;
    run.status = viewer.Wait(60000);
    run.out = viewer.Stdout();
    run.err = viewer.Stderr();
    return run;
}

// The distinct colours of a region of the screenshot, sampled.
std::size_t Colours(const QImage& image, const QRect& area) {
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 6)
        for (int x = area.left(); x <= area.right(); x += 6)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

std::size_t Count(const std::vector<std::string>& lines, std::string_view text) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

} // namespace

TEST(Grid, AGridPageShowsEveryView) {
    CameraProcess camera({"--log"});
    ASSERT_TRUE(camera.Started());
    const std::string shot = TempPath("grid4.png");
    std::remove(shot.c_str());
    const GridRun run =
        RunViewer({"--headless", "--quit-after", "2", "--screenshot", shot, "--page",
                   "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/grid.html?n=4"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "@1 StartRun -> \"1\"\n"
                       "@2 StartRun -> \"1\"\n@2 command 32769 -> 1\n"
                       "@3 StartRun -> \"1\"\n@3 command 32769 -> 1\n"
                       "@4 StartRun -> \"1\"\n@4 command 32769 -> 1\n");
    EXPECT_TRUE(camera.WaitForLines("GET /mjpg/video.mjpg", 4));
    // Two rows of two 320 x 240 tiles, each in its 3-pixel frame.
    const QImage image(QString::fromStdString(shot));
    ASSERT_EQ(image.size(), QSize(652, 492));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(Colours(image, QRect(3 + (i % 2) * 326, 3 + (i / 2) * 246, 320, 240)), 8u);
    }
}

TEST(Grid, TwoCamerasEachServeTheirOwnTile) {
    CameraProcess first({"--log"});
    CameraProcess second({"--log"});
    ASSERT_TRUE(first.Started() && second.Started());
    const std::string shot = TempPath("grid2.png");
    std::remove(shot.c_str());
    const GridRun run =
        RunViewer({"--headless", "--size", "320x240", "--screenshot", shot, "--script", "-",
                   "http://127.0.0.1:" + std::to_string(first.HttpPort()) + "/",
                   "http://127.0.0.1:" + std::to_string(second.HttpPort()) + "/"},
                  "@1 StartRun\n@2 StartRun\n@2 command 32769\nsleep 800\n@2 StartSpeak\nsleep "
                  "1000\n@2 StopSpeak\n"
                  "@3 getVersion\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "@1 StartRun -> \"1\"\n@2 StartRun -> \"1\"\n@2 command 32769 -> 1\n"
                       "@2 StartSpeak ->\n@2 StopSpeak ->\n"
                       "getVersion -> error: there is no control 3\n");
    for (CameraProcess* camera : {&first, &second}) {
        EXPECT_TRUE(camera->WaitForLine("GET /mjpg/video.mjpg"));
        EXPECT_EQ(Count(camera->Lines(), "GET /mjpg/video.mjpg"), 1u);
    }
    // Only the second camera hears the microphone.
    EXPECT_TRUE(second.WaitForLine("talk: 1 open"));
    EXPECT_EQ(Count(first.Lines(), "talk:"), 0u);

    const QImage image(QString::fromStdString(shot));
    ASSERT_EQ(image.size(), QSize(652, 246));
    EXPECT_GT(Colours(image, QRect(3, 3, 320, 240)), 8u);
    EXPECT_GT(Colours(image, QRect(329, 3, 320, 240)), 8u);
}
