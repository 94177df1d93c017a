// The camera's replay mode: the video encoded once at start loops in every
// session (the same coded pictures again after one loop) and the viewer shows
// it in both RTSP encodings.
#include "tests/support/CameraProcess.h"
#include "tests/support/ChildProcess.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

using tavrel::test::CameraProcess;
using tavrel::test::ChildProcess;
using tavrel::test::TempPath;

namespace {

// The "bytes B crc32 X" part of the camera's log line for frame `number`.
std::string FrameDigest(const CameraProcess& camera, int number, const std::string& path) {
    const std::string key = "video: frame " + std::to_string(number) + " of " + path + " ";
    for (const std::string& line : camera.Lines())
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return "(none)";
}

} // namespace

TEST(Replay, EveryLoopSendsTheSamePicturesAndTheViewerShowsThem) {
    struct Case {
        const char* encoding;
        const char* path;
    } cases[] = {{"h264", "h264/media.amp"}, {"mpeg4", "mpeg4/media.amp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        // One second at 10 pictures a second, a key picture every 5: a loop of 10.
        CameraProcess camera({"--log", "--replay", "1", "--fps", "10", "--key-interval", "5"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        const std::string shot = TempPath(std::string("replay-") + c.encoding + ".png");
        std::remove(shot.c_str());
        ChildProcess viewer(tavrel::test::BinPath("tavrel-viewer"),
                            {"--headless", "--encoding", c.encoding, "--size", "320x240",
                             "--quit-after", "2.5", "--screenshot", shot,
                             "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/"});
        EXPECT_EQ(viewer.Wait(60000), 0) << viewer.Stderr();
        EXPECT_EQ(viewer.Stdout(), "StartRun -> \"1\"\n");
        ASSERT_TRUE(camera.WaitForLine("video: frame 12 of"));
        EXPECT_EQ(FrameDigest(camera, 1, c.path), FrameDigest(camera, 11, c.path));
        EXPECT_EQ(FrameDigest(camera, 2, c.path), FrameDigest(camera, 12, c.path));
        EXPECT_NE(FrameDigest(camera, 1, c.path), FrameDigest(camera, 2, c.path));

        const QImage image(QString::fromStdString(shot));
        ASSERT_FALSE(image.isNull());
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u);
    }
}
