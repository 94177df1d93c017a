// Recording a live camera through recordAVI, per encoding: the file probes
// and decodes cleanly with ffprobe and ffmpeg, starts at a key picture, holds
// the camera's tone, rolls over into a second file that reads as well, and is
// finished by the window's stop with "Recording has been stopped.".
// A killed viewer leaves a file that reads and repairs. PaintingMode 1
// (blit) throughout.
#include "camera/FrameLog.h"
#include "platform/SaveBroker.h"
#include "platform/TextCodec.h"
#include "tests/qtsupport/WaitFor.h"
#include "tests/support/AviIndexCheck.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MediaCheck.h"
#include "tests/support/ToneCheck.h"
#include "tests/video_ui/PipelineFixture.h"

#include <QLabel>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <thread>

using namespace tavrel;
using test::PipelineFixture;

namespace {

namespace fs = std::filesystem;

constexpr double kCameraToneHz = 440.0;

struct Encoding {
    const char* name;
    const char16_t* mode; // EncodingMode
};
constexpr Encoding kEncodings[] = {{"Motion JPEG", u"0"}, {"MPEG-4", u"1"}, {"H.264", u"2"}};

class RecordingPipeline : public PipelineFixture {
  protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        char pattern[] = "/tmp/tavrel-rec-XXXXXX";
        m_folder = ::mkdtemp(pattern);
    }
    void TearDown() override {
        PipelineFixture::TearDown();
        platform::SetLimits({});
        platform::SetSaveBroker(nullptr);
        fs::remove_all(m_folder);
    }
    int32_t RecordAvi(const std::u16string& name) {
        return m_ctrl->Invoke(control::kRecordAvi, {platform::Variant::FromText(name)})
            .value.integer;
    }
    // Starts the control in `encoding` and waits for its first shown picture.
    void StartShowing(const test::CameraProcess& camera, const Encoding& encoding) {
        ASSERT_EQ(Start(&camera, {{u"EncodingMode", encoding.mode}, {u"PaintingMode", u"1"}}),
                  u"1");
        ASSERT_SOON(Window()->ConnectingText()->isHidden(), 5000);
        m_ctrl->Invoke(control::kSetRecordPath,
                       {platform::Variant::FromText(platform::FromAnsi(m_folder.string()))});
    }
    // Lets the event loop and the threads run for `ms`.
    static void RunFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The checks every recorded file passes: clean reads, a key picture
    // first, the tone in its audio.
    static void ExpectGoodRecording(const std::string& path, int minimumFrames) {
        SCOPED_TRACE(path);
        test::ExpectReadable(path);
        EXPECT_GE(test::CountFrames(path, "v:0"), minimumFrames);
        const auto flags = test::VideoPacketFlags(path);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(flags.front().substr(0, 1), "K");
        const std::vector<int16_t> audio = test::DecodedAudio(path);
        ASSERT_GT(audio.size(), 4000u);
        const auto middle = std::span(audio).subspan(audio.size() / 4, audio.size() / 2);
        EXPECT_GT(test::ToneAmplitude(middle, kCameraToneHz),
                  8 * test::ToneAmplitude(middle, 700.0));
    }

    fs::path m_folder;
};

} // namespace

TEST_F(RecordingPipeline, RecordsEachEncodingAsAPlayableFile) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "25", "--key-interval", "10"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        StartShowing(camera, encoding);
        EXPECT_EQ(RecordAvi(u"clip.avi"), 0);
        EXPECT_EQ(m_ctrl->RecordingState(), 1);
        RunFor(2500);
        EXPECT_EQ(RecordAvi(u"ignored.avi"), 0); // a second call stops
        EXPECT_EQ(m_ctrl->RecordingState(), 0);
        EXPECT_FALSE(fs::exists(m_folder / "ignored.avi"));
        ExpectGoodRecording(m_folder / "clip.avi", 20);
        m_ctrl.reset();
        fs::remove(m_folder / "clip.avi");
    }
    EXPECT_TRUE(BoxTexts().empty());
}

// Past a lowered threshold the recording goes on in a time-stamped file;
// both files read, and the second starts at a key picture.
TEST_F(RecordingPipeline, RollsOverIntoASecondPlayableFile) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "25", "--key-interval", "10"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Encoding& encoding : {kEncodings[0], kEncodings[2]}) {
        SCOPED_TRACE(encoding.name);
        // The limit is set while no thread runs (the threads read it
        // unlocked): about a second of each stream at this size.
        platform::Limits limits;
        limits.recordRollOverBytes = encoding.mode[0] == u'0' ? 300000 : 60000;
        platform::SetLimits(limits);
        StartShowing(camera, encoding);
        ASSERT_EQ(RecordAvi(u"first.avi"), 0);
        ASSERT_SOON(BoxTexts().size() >= 2, 10000);
        RunFor(800); // most of a second of the second file, short of its own roll-over
        EXPECT_EQ(RecordAvi(u""), 0);
        m_ctrl.reset();
        platform::SetLimits({});
        const auto boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0], u"Stop Recording first.avi File");
        ASSERT_EQ(boxes[1].rfind(u"Start Recording Record_", 0), 0u);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_folder))
            files.push_back(entry.path());
        ASSERT_EQ(files.size(), 2u);
        for (const fs::path& file : files)
            ExpectGoodRecording(file, 5);
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
        m_boxes->Clear();
    }
}

// Protected mode through a scripted broker, with a roll-over on the way:
// every broker call (the dialog of the start, that of the rolled-over file,
// the saves) runs on the GUI thread, never on a media thread; the dialog is
// owned by the video window; the files go where the dialogs said, read, and
// leave neither the broker's folder nor the record folder behind.
TEST_F(RecordingPipeline, ProtectedModeSavesThroughTheBrokerOnTheGuiThread) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "25"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    char pattern[] = "/tmp/tavrel-chosen-XXXXXX";
    const fs::path chosenFolder = ::mkdtemp(pattern);
    auto broker = std::make_shared<platform::TestSaveBroker>(chosenFolder.string());
    const fs::path chosen = chosenFolder / "chosen.avi";
    broker->SetScript({true, true, chosen.string(), true});
    platform::SetSaveBroker(broker);
    platform::Limits limits;
    limits.recordRollOverBytes = 300000; // about a second of this stream
    platform::SetLimits(limits);
    StartShowing(camera, kEncodings[0]);
    void* const window = static_cast<QWidget*>(Window());
    ASSERT_EQ(RecordAvi(u"page.avi"), 0);
    ASSERT_SOON(BoxTexts().size() >= 2, 10000); // the roll-over's two boxes
    RunFor(600);
    EXPECT_EQ(RecordAvi(u""), 0);
    m_ctrl.reset();
    platform::SetLimits({});
    platform::SetSaveBroker(nullptr);

    std::vector<std::string> calls;
    for (const auto& call : broker->Calls()) {
        calls.push_back(call.name);
        EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;
        if (call.name == "ShowSaveFileDialog")
            EXPECT_EQ(call.dialog.owner, window);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"IsProtectedModeProcess", "ShowSaveFileDialog",
                                               "GetWriteableFolderPath", "SaveFile",
                                               "ShowSaveFileDialog", "SaveFile"}));
    ExpectGoodRecording(chosen.string(), 5); // the rolled-over file, saved last
    EXPECT_TRUE(fs::is_empty(broker->Folder()));
    EXPECT_TRUE(fs::is_empty(m_folder));
    fs::remove_all(chosenFolder);
}

// recordAVI without a started pipeline creates nothing; the window's stop
// finishes a running recording and says so.
TEST_F(RecordingPipeline, NeedsAStartedPipelineAndEndsWithTheStop) {
    test::CameraProcess camera({"--size", "160x120", "--fps", "25"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    platform::PropertyBag bag;
    bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"80");
    bag.Add(u"PaintingMode", u"1");
    m_ctrl = std::make_unique<control::CTavrelPlugInCtrl>();
    m_ctrl->LoadProperties(bag);
    EXPECT_EQ(RecordAvi(u"early.avi"), -1); // before StartRun
    EXPECT_TRUE(fs::is_empty(m_folder));

    StartShowing(camera, kEncodings[0]);
    ASSERT_EQ(RecordAvi(u"closing.avi"), 0);
    RunFor(1500);
    m_ctrl.reset(); // StopPipeline
    const auto boxes = m_boxes->Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Recording has been stopped.");
    EXPECT_EQ(boxes[0].caption, u"Warning");
    ExpectGoodRecording(m_folder / "closing.avi", 10);
}

// A viewer recording from the camera is killed with SIGKILL 5 s into its
// file: the file reads at once, its OpenDML index lists every chunk up to the
// last checkpoint (every picture older than 2 s) and ffmpeg seeks by it,
// landing at 3 s on the key picture before; tavrel-avi-repair makes it whole,
// losing none of the pictures, all of them listed.
TEST_F(RecordingPipeline, KilledViewerLeavesAFileThatReadsAndRepairs) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "25", "--key-interval", "10"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.HttpPort()) + "/";
    for (const char* encoding : {"mjpeg", "mpeg4", "h264"}) {
        SCOPED_TRACE(encoding);
        const std::string path = (m_folder / "killed.avi").string();
        test::ChildProcess viewer(test::BinPath("tavrel-viewer"),
                                  {"--headless", "--encoding", encoding, "--param",
                                   "PaintingMode=1", "--record-dir", m_folder.string(), "--call",
                                   "StartRun", "--call", "recordAVI killed.avi", "--quit-after",
                                   "60", url});
        ASSERT_TRUE(viewer.Started());
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(path)) << viewer.Stdout() << viewer.Stderr();
        const auto opened = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        viewer.Kill(SIGKILL);
        viewer.Wait();
        const double killedAfter =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();

        test::ExpectReadable(path);
        const int before = test::CountFrames(path, "v:0");
        const test::AviIndexReport index = test::CheckAviIndex(path);
        EXPECT_EQ(index.fault, "");
        // Every picture older than 2 s (less the wait for a key picture and
        // a second's slack for a loaded machine) is listed, and every chunk
        // is read.
        EXPECT_GE(index.indexed[0], static_cast<int>(25 * (killedAfter - 2 - 0.4 - 1)));
        const int blocksPerPicture = encoding == std::string("mjpeg") ? 1 : 2; // 40 or 20 ms
        EXPECT_GE(index.indexed[1], index.indexed[0] * blocksPerPicture * 8 / 10);
        EXPECT_EQ(before, index.walked[0]);
        // Seeking goes by the index: the first picture read after a seek to
        // 3 s is the key picture at or before it (every 10th; every one in
        // Motion JPEG), give or take ffmpeg's rounding of 3 s to a picture.
        const auto [status, seek] = test::RunCommand(
            "ffprobe -v error -read_intervals 3%+#1 -select_streams v:0 -show_entries "
            "packet=dts_time,flags -of csv=p=0 '" +
            path + "'");
        ASSERT_EQ(status, 0) << seek;
        EXPECT_EQ(seek.substr(seek.find(',') + 1, 1), "K") << seek;
        const double landed = std::atof(seek.c_str());
        EXPECT_LE(landed, 3.0 + 1 / 24.0) << seek;
        EXPECT_GT(landed, 3.0 - 10 / 24.0) << seek;

        const auto [repairStatus, out] =
            test::RunCommand(test::BinPath("tavrel-avi-repair") + " " + path);
        EXPECT_EQ(repairStatus, 0) << out;
        ExpectGoodRecording(path, before);
        const test::AviIndexReport repaired = test::CheckAviIndex(path);
        EXPECT_EQ(repaired.fault, "");
        EXPECT_EQ(repaired.indexed[0], before);
        EXPECT_EQ(repaired.indexed[1], repaired.walked[1]);
        fs::remove(path);
    }
}

// Each video chunk is one frame exactly as the camera sent it (CRC-32 from
// the camera's log), and the chunks are a contiguous run of the camera's
// frames: none lost, none repeated, none reordered. The camera drops the
// session's first key frame, so the recording must wait for a later one.
TEST_F(RecordingPipeline, ChunksAreAContiguousRunOfTheCamerasFrames) {
    test::CameraProcess camera(
        {"--size", "320x240", "--fps", "25", "--key-interval", "10", "--drop-first-key", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        StartShowing(camera, encoding);
        ASSERT_EQ(RecordAvi(u"run.avi"), 0);
        RunFor(2000);
        ASSERT_EQ(RecordAvi(u""), 0);
        m_ctrl.reset();
        const std::string path = (m_folder / "run.avi").string();
        ExpectGoodRecording(path, 20);

        std::vector<uint32_t> sent;
        for (const std::string& line : camera.Lines()) {
            const size_t at = line.find(" crc32 ");
            if (line.rfind("video: frame ", 0) == 0 && at != std::string::npos)
                sent.push_back(static_cast<uint32_t>(std::stoul(line.substr(at + 7), nullptr, 16)));
        }
        std::vector<uint32_t> recorded;
        std::ifstream in(path, std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        for (size_t at = 2060; at + 8 <= file.size();) {
            const std::string id = file.substr(at, 4);
            const uint32_t size = static_cast<uint8_t>(file[at + 4]) |
                                  static_cast<uint8_t>(file[at + 5]) << 8 |
                                  static_cast<uint8_t>(file[at + 6]) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(file[at + 7])) << 24;
            if (id == "ix00" || id == "ix01") {
                at += 8 + size;
                continue;
            }
            if (id != "00dc" && id != "01wb")
                break;
            if (id == "00dc") {
                std::string_view chunk = std::string_view(file).substr(at + 8, size);
                // H.264 chunks hold the frame's units each behind a four-byte
                // start code, where the camera's coder may have written
                // three-byte ones (RTP carries no start codes): the chunk
                // matches a frame sent when some choice of start-code
                // lengths gives its bytes.
                if (encoding.mode[0] == u'2') {
                    const std::string startCode("\0\0\0\1", 4);
                    std::vector<std::string> units;
                    for (size_t from = 0; from < chunk.size();) {
                        const size_t next = chunk.find(startCode, from + 4);
                        units.emplace_back(chunk.substr(from + 4, next - from - 4));
                        from = next == std::string_view::npos ? chunk.size() : next;
                    }
                    uint32_t match = camera::Crc32(chunk);
                    for (uint32_t mask = 0; mask < (1u << std::min<size_t>(units.size(), 8));
                         ++mask) {
                        std::string bytes;
                        for (size_t u = 0; u < units.size(); ++u)
                            bytes +=
                                ((mask >> u) & 1 ? std::string("\0\0\1", 3) : startCode) + units[u];
                        const uint32_t crc = camera::Crc32(bytes);
                        if (std::find(sent.begin(), sent.end(), crc) != sent.end())
                            match = crc;
                    }
                    recorded.push_back(match);
                    at += 8 + size + (size & 1);
                    continue;
                }
                recorded.push_back(camera::Crc32(chunk));
            }
            at += 8 + size + (size & 1);
        }
        ASSERT_FALSE(recorded.empty());
        const auto first = std::find(sent.begin(), sent.end(), recorded.front());
        ASSERT_NE(first, sent.end()) << "the first chunk is no frame the camera sent";
        const auto offset = static_cast<size_t>(first - sent.begin());
        ASSERT_LE(offset + recorded.size(), sent.size());
        for (size_t i = 0; i < recorded.size(); ++i)
            ASSERT_EQ(recorded[i], sent[offset + i]) << "chunk " << i;
        fs::remove(path);
    }
}
