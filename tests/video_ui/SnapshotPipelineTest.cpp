// Snapshots from a running control against our camera: in Motion JPEG mode
// the camera's own bytes, in the RTSP modes a BMP of the decoded picture at
// each display depth, read back by QImage and ffmpeg; and a bad name that
// writes nothing. The boxes are recorded by the fixture.
#include "camera/FrameLog.h"
#include "control/Dispatch.h"
#include "platform/SaveBroker.h"
#include "platform/TextCodec.h"
#include "tests/qtsupport/WaitFor.h"
#include "tests/video_ui/PipelineFixture.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavrel;
using test::PipelineFixture;

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened inserts nothing and gives an
// empty string, which the callers check before comparing contents.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What ffmpeg decodes `path` to as packed BGR, or nothing when it fails.
std::optional<std::string> FfmpegBgr(const std::string& path) {
    // ffmpeg writes raw bgr24 to stdout: 3 bytes a pixel, in blue, green, red order, with no row
    // padding. Its stderr is dropped, so only the pixels come through the pipe.
    const std::string command =
        "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 - 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    std::size_t got = 0;
    // Reads in 64 KiB chunks until fread returns 0 at end of stream.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // A nonzero exit status throws away everything read, so a partial decode is never compared
    // against QImage.
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

// Each test gets its own fresh temporary folder for snapshots, created in SetUp and deleted in
// TearDown.
class SnapshotPipeline : public PipelineFixture {
  protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        std::string pattern = (fs::temp_directory_path() / "tavrel-shots-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX of the writable buffer in place and creates that
        // folder.
        m_folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        // The fixture's teardown runs first, so the control is gone before the broker and folder
        // it may use are removed.
        PipelineFixture::TearDown();
        // Clears any broker a test installed, even one that failed before its own reset.
        platform::SetSaveBroker(nullptr);
        std::error_code ignored;
        // The error_code overload never throws, so a missing or partly removed folder does not
        // fail teardown.
        fs::remove_all(m_folder, ignored);
    }

    platform::Variant Call(int32_t id, std::vector<platform::Variant> args = {}) {
        // Keeps only the value part of Invoke's result.
        return m_ctrl->Invoke(id, args).value;
    }
    void RequestSnapshot(const std::string& name) {
        // The folder is set before every save, so each request writes into this test's folder. The
        // name is passed as given; "picture" comes back as picture.jpg in Motion JPEG mode.
        Call(control::kSetSnapshotPath,
             {platform::Variant::FromText(platform::FromAnsi(m_folder))});
        Call(control::kSaveSnapshot, {platform::Variant::FromText(platform::FromAnsi(name))});
    }
    // The boxes so far whose text starts with `start`.
    int BoxesStartingWith(std::u16string_view start) {
        int n = 0;
        for (const std::u16string& text : BoxTexts())
            n += text.rfind(start, 0) == 0;
        return n;
    }

    std::string m_folder;
};

// The full box text is this prefix followed by the saved file's path.
const std::u16string kSaved = u"Snapshot has been saved as ";

TEST_F(SnapshotPipeline, MotionJpegSnapshotIsTheCamerasPictureByteForByte) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera, {{u"EncodingMode", u"0"}, {u"PaintingMode", u"1"}}), u"1");
    RequestSnapshot("picture");
    ASSERT_SOON(BoxesStartingWith(kSaved) == 1, 5000);
    const std::string path = m_folder + "/picture.jpg";
    EXPECT_EQ(BoxTexts().back(), kSaved + platform::FromAnsi(path));
    EXPECT_EQ(Call(control::kGetSnapshotPath).ToText(), platform::FromAnsi(m_folder));

    const std::string bytes = ReadAll(path);
    ASSERT_FALSE(bytes.empty());
    // The camera logged the picture it sent with the same length and CRC.
    const std::string logged = camera::FrameLogLine(0, "", bytes)
                                   .substr(camera::FrameLogLine(0, "", bytes).find(" bytes "));
    // The line is built with index 0 and an empty label, then cut at " bytes ". Only the
    // length-and-CRC tail has to match whatever frame the camera logged.
    EXPECT_TRUE(camera.WaitForLine(logged)) << logged;
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(320, 240));
}

TEST_F(SnapshotPipeline, RtspSnapshotsAreBmpsOfTheDecodedPicture) {
    struct Case {
        const char16_t* encoding;
        const char* depth;
        int width, height;
        int bitsPerPixel;
        const char16_t* painting = u"1"; // GPU mode: the window converts, the snapshot too
    };
    // painting defaults to "1"; the last two cases run painting mode "2".
    const Case cases[] = {
        {u"2", "16", 320, 240, 16},
        {u"2", "24", 320, 240, 24},
        {u"2", "32", 320, 240, 32},
        {u"1", "24", 320, 240, 24},
        {u"1", "32", 174, 144, 32},
        {u"2", "24", 174, 144, 24}, // 522 bytes of pixels a row: padded to 524
        {u"2", "24", 320, 240, 24, u"2"},
        {u"2", "16", 174, 144, 16, u"2"},
    };
    // Every case starts its own camera and control. The control is reset at the end of the case,
    // and the camera goes out of scope there too.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << char(c.encoding[0]) << " depth " << c.depth << " " << c.width
                     << "x" << c.height << " painting " << char(c.painting[0]));
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        test::CameraProcess camera({"--size", size, "--fps", "30", "--key-interval", "10"});
        ASSERT_TRUE(camera.Started()) << camera.Error();
        // Set before Start and cleared only after this case's control is reset.
        setenv("TAVREL_DISPLAY_DEPTH", c.depth, 1);
        // Emptied so that BoxesStartingWith counts only this case's box.
        m_boxes->Clear();
        ASSERT_EQ(Start(&camera, {{u"EncodingMode", c.encoding}, {u"PaintingMode", c.painting}}),
                  u"1");
        RequestSnapshot("frame.bmp");
        ASSERT_SOON(BoxesStartingWith(kSaved) == 1, 8000);
        const std::string path = m_folder + "/frame.bmp";

        const std::string file = ReadAll(path);
        // BMP rows are padded to a multiple of 4 bytes. For 174 pixels at 24 bits: 522 + 3 = 525,
        // & ~3 = 524. 320 pixels at 16 bits gives 640, already aligned.
        const int rowBytes = (c.width * c.bitsPerPixel / 8 + 3) & ~3;
        // 54 is the 14-byte file header plus the 40-byte info header. At 16 bits there are 12 more
        // bytes for the three 5-6-5 masks.
        const int offset = c.bitsPerPixel == 16 ? 66 : 54;
        // For example, 174x144 at 24 bits: 54 + 524 * 144 = 75510 bytes.
        EXPECT_EQ(file.size(), static_cast<std::size_t>(offset + rowBytes * c.height));
        // Byte 28 is the low byte of the info header's bit count (14 + 14).
        EXPECT_EQ(static_cast<uint8_t>(file[28]), c.bitsPerPixel);

        // QImage and ffmpeg read the same picture: the camera's colour bars
        // across the upper part, within the coding's error.
        const QImage image =
            QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        const int y = c.height / 4;
        // width/14 and 3*width/14 are the middles of the first and second of seven bars. At
        // 320x240 they sample x = 22 and x = 45 on row 60.
        const QColor grey = image.pixelColor(c.width / 14, y);
        const QColor yellow = image.pixelColor(c.width * 3 / 14, y);
        EXPECT_NEAR(grey.red(), 192, 24);
        EXPECT_NEAR(grey.blue(), 192, 24);
        EXPECT_NEAR(yellow.green(), 192, 24);
        EXPECT_LT(yellow.blue(), 40);
        // 5-6-5 pixels widen to 8 bits by shifting in ffmpeg and by bit
        // replication in QImage: up to 7 apart.
        const int tolerance = c.bitsPerPixel == 16 ? 7 : 0;
        const std::optional<std::string> bgr = FfmpegBgr(path);
        ASSERT_TRUE(bgr);
        // ffmpeg's output is unpadded, e.g. 320 * 240 * 3 = 230400 bytes.
        ASSERT_EQ(bgr->size(), static_cast<std::size_t>(c.width * c.height * 3));
        for (const auto& [x, yy] : {std::pair{c.width / 14, y}, std::pair{c.width * 3 / 14, y},
                                    std::pair{c.width / 2, c.height - 2}}) {
            const QColor q = image.pixelColor(x, yy);
            // Row-major index into the packed rows, 3 bytes a pixel, with blue first.
            const std::size_t at = (static_cast<std::size_t>(yy) * c.width + x) * 3;
            EXPECT_NEAR(static_cast<uint8_t>((*bgr)[at]), q.blue(), tolerance) << x << "," << yy;
            EXPECT_NEAR(static_cast<uint8_t>((*bgr)[at + 1]), q.green(), tolerance)
                << x << "," << yy;
            EXPECT_NEAR(static_cast<uint8_t>((*bgr)[at + 2]), q.red(), tolerance) << x << "," << yy;
        }
        // Reset before the environment is cleared, so this control never sees the next case's
        // depth.
        m_ctrl.reset();
        unsetenv("TAVREL_DISPLAY_DEPTH");
        // Every case saves as frame.bmp, so the old file is removed before the next case.
        fs::remove(path);
    }
}

TEST_F(SnapshotPipeline, BadNameWritesNothingAndTheNextRequestIsServed) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera, {{u"EncodingMode", u"0"}, {u"PaintingMode", u"1"}}), u"1");
    // The name climbs out of the folder and must be rejected without any file written.
    RequestSnapshot("../outside");
    ASSERT_SOON(BoxesStartingWith(u"The path of saving file is wrong.") == 1, 5000);
    EXPECT_TRUE(fs::is_empty(m_folder));
    // Nothing was written beside the snapshot folder either.
    EXPECT_FALSE(fs::exists(fs::path(m_folder).parent_path() / "outside.jpg"));
    RequestSnapshot("inside");
    // The error box does not start with kSaved, so a count of 1 means the second request was
    // saved.
    ASSERT_SOON(BoxesStartingWith(kSaved) == 1, 5000);
    EXPECT_TRUE(fs::exists(m_folder + "/inside.jpg"));
}

TEST_F(SnapshotPipeline, ProtectedSnapshotGoesWhereTheBrokersDialogSays) {
    auto broker = std::make_shared<platform::TestSaveBroker>(m_folder);
    const std::string chosen = m_folder + "/chosen.jpg";
    broker->SetScript({true, true, chosen, true});
    // Installed before Start. It is reset below, and again in TearDown if the test stops early.
    platform::SetSaveBroker(broker);
    test::CameraProcess camera({"--size", "320x240", "--fps", "30"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(&camera, {{u"EncodingMode", u"0"}, {u"PaintingMode", u"1"}}), u"1");
    RequestSnapshot("page-name");
    // EXPECT rather than ASSERT, so the broker checks below still run after a timeout.
    EXPECT_SOON(BoxesStartingWith(kSaved + platform::FromAnsi(chosen)) == 1, 5000);
    platform::SetSaveBroker(nullptr);

    // A JPEG file starts with the FF D8 start-of-image marker.
    EXPECT_EQ(ReadAll(chosen).substr(0, 2), "\xff\xd8");
    // The requested name only seeds the dialog and is not written as a file.
    EXPECT_FALSE(fs::exists(m_folder + "/page-name.jpg"));
    std::vector<std::string> calls;
    for (const auto& call : broker->Calls()) {
        calls.push_back(call.name);
        if (call.name == "ShowSaveFileDialog") {
            EXPECT_EQ(call.dialog.initialName, u"page-name");
            EXPECT_EQ(call.dialog.filter, u"JPG files|*.jpg|All files|*.*|");
            EXPECT_EQ(call.dialog.defaultExtension, u"jpg");
            EXPECT_EQ(call.dialog.owner, static_cast<void*>(static_cast<QWidget*>(Window())));
        }
    }
    // The broker must be asked in exactly this order.
    EXPECT_EQ(calls, (std::vector<std::string>{"IsProtectedModeProcess", "GetWriteableFolderPath",
                                               "ShowSaveFileDialog", "SaveFile"}));
    // The broker's own folder holds nothing once the save is done.
    EXPECT_TRUE(fs::is_empty(broker->Folder()));
}

} // namespace
