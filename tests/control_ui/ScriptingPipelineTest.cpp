// A page script calling every method of the scripting table, round after
// round, while the video runs in each encoding against our camera, in blit,
// OpenGL and painter modes: the values the methods set are read by the pipeline's threads, so
// under ThreadSanitizer this is the check that each of them is an atomic or
// lives in the guarded record. The folder dialog is scripted and the boxes are
// recorded and dismissed by the fixture.
#include "control/ScriptingMethods.h"
#include "platform/FolderPicker.h"
#include "platform/TextCodec.h"
#include "tests/qtsupport/WaitFor.h"
#include "tests/support/ChildProcess.h"
#include "tests/video_ui/PipelineFixture.h"
#include "ui/InterfaceTexts.h"

#include <QLabel>
#include <QTest>

#include <chrono>
#include <filesystem>

using namespace tavrel;
using platform::Variant;

namespace {

struct Encoding {
    const char* name;
    const char16_t* mode; // EncodingMode
};
constexpr Encoding kEncodings[] = {{"Motion JPEG", u"0"}, {"MPEG-4", u"1"}, {"H.264", u"2"}};
// PaintingMode: blit, OpenGL, painter.
constexpr const char16_t* kPaintingModes[] = {u"1", u"2", u"3"};

// At least this many rounds, and rounds for at least this long.
constexpr int kMinRounds = 4;
constexpr auto kMinDuration = std::chrono::milliseconds(1500);

// The argument each text method gets in the loop.
std::u16string ArgumentFor(int32_t id, int round, const std::u16string& folder) {
    switch (id) {
    case control::kRecordAvi:
        return u"loop";
    case control::kSaveSnapshot:
        return u"shot";
    case control::kSetRecordPath:
    case control::kSetSnapshotPath:
        return folder;
    case control::kFitWindow:
        return round % 2 ? u"w=320&h=240" : u"w=160&h=120";
    case control::kIsFitWindow:
        return round % 2 ? u"1" : u"0";
    default:
        return u"";
    }
}

std::vector<std::pair<Encoding, const char16_t*>> Cases() {
    std::vector<std::pair<Encoding, const char16_t*>> cases;
    for (const Encoding& encoding : kEncodings)
        for (const char16_t* mode : kPaintingModes)
            cases.emplace_back(encoding, mode);
    return cases;
}

class ScriptingPipeline : public test::PipelineFixture {
  protected:
    void TearDown() override {
        PipelineFixture::TearDown();
        platform::SetFolderPicker(nullptr);
    }
};

} // namespace

TEST_F(ScriptingPipeline, EveryMethodInALoopWhileTheVideoRuns) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "15"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string folderText = test::TempPath("scripting-loop");
    std::filesystem::remove_all(folderText);
    std::filesystem::create_directories(folderText);
    const std::u16string folder = platform::FromAnsi(folderText);

    for (const auto& [encoding, paintingMode] : Cases()) {
        SCOPED_TRACE(std::string(encoding.name) + ", mode " + char(paintingMode[0]));
        auto picker = std::make_shared<platform::ScriptedFolderPicker>(
            std::vector<std::optional<std::u16string>>(1000, folder));
        platform::SetFolderPicker(picker);
        ASSERT_EQ(
            Start(&camera, {{u"EncodingMode", encoding.mode}, {u"PaintingMode", paintingMode}}),
            u"1");
        ASSERT_SOON(Window()->ConnectingText()->isHidden(), 10000);

        // The page names its folders first.
        m_ctrl->Invoke(control::kSetRecordPath, {Variant::FromText(folder)});
        m_ctrl->Invoke(control::kSetSnapshotPath, {Variant::FromText(folder)});
        const auto start = std::chrono::steady_clock::now();
        int rounds = 0;
        for (; rounds < kMinRounds || std::chrono::steady_clock::now() - start < kMinDuration;
             ++rounds) {
            for (const control::MethodInfo& method : control::ScriptingMethodInfos()) {
                SCOPED_TRACE(method.name);
                std::vector<Variant> args;
                if (method.argument == control::ArgumentKind::Text)
                    args.push_back(Variant::FromText(ArgumentFor(method.id, rounds, folder)));
                const control::InvokeResult result = m_ctrl->Invoke(method.id, args);
                ASSERT_TRUE(result.found);
                ASSERT_FALSE(result.refused);
                switch (method.id) {
                case control::kGetRecordPath:
                case control::kGetSnapshotPath:
                case control::kOpenDirDialog:
                    EXPECT_EQ(result.value, Variant::FromText(folder));
                    break;
                case control::kGetVersion:
                    EXPECT_EQ(result.value, Variant::FromText(std::u16string(ui::kVersionText)));
                    break;
                case control::kStartRun: // started once already
                    EXPECT_EQ(result.value, Variant::FromText(u"0"));
                    break;
                case control::kRecordAvi: // started, then stopped, round by round
                    EXPECT_EQ(result.value, Variant::FromInt(0));
                    break;
                default:
                    break;
                }
            }
            // The workers and the GUI thread's queued work run between rounds.
            QTest::qWait(20);
        }
        // Each round toggled the full and zoom windows and the recording: an
        // odd count leaves them on, and the last call turns them off.
        if (rounds % 2) {
            for (int32_t id : {control::kIsFullWindow, control::kIsZoom, control::kRecordAvi})
                m_ctrl->Invoke(id, id == control::kRecordAvi
                                       ? std::vector<Variant>{Variant::FromText(u"loop")}
                                       : std::vector<Variant>{});
        }
        EXPECT_EQ(m_ctrl->RecordingState(), 0);
        // Pictures still come.
        const auto shown = Window()->Presenter()->PresentedSequence();
        EXPECT_SOON(Window()->Presenter()->PresentedSequence() > shown + 1, 10000);
        EXPECT_GE(picker->Titles().size(), std::size_t(kMinRounds));
        m_ctrl.reset();
    }
    // Recordings and snapshots were made in the folder the script set.
    int recordings = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folderText))
        recordings += entry.path().extension() == ".avi";
    EXPECT_GE(recordings, 9);
    // The only boxes are the snapshots'.
    const std::u16string saved = u"Snapshot has been saved as " + folder + u"/shot";
    EXPECT_FALSE(BoxTexts().empty());
    for (const std::u16string& box : BoxTexts())
        EXPECT_EQ(box.rfind(saved, 0), 0u) << platform::ToAnsi(box);
}
