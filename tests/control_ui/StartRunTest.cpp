// The control's start-up against our camera: each StartRun outcome, the boxes
// the user sees (through the headless policy) and where the windows land.
#include "control/CTavrelPlugInCtrl.h"
#include "platform/MessageBoxes.h"
#include "platform/Trace.h"
#include "platform/Timing.h"
#include "regions/TrackerWindow.h"
#include "tests/support/CameraProcess.h"
#include "video/MainWindow.h"

#include <QImage>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <mutex>

#include <cstdlib>

using namespace tavrel;
using control::CTavrelPlugInCtrl;

namespace {

// The crowd message is compared whole, trailing CR LF included, so a box text without the line
// break does not match.
constexpr std::u16string_view kTooManyPeople =
    u"There are too many people accessing the IP camera at this time. Please try it later.\r\n";

// For each test the fixture installs headless boxes and short HTTP timeouts, and puts the previous
// policy and timing back afterwards. TearDown also clears TAVREL_FAULTS, so a fault set by one
// test never reaches the next.
class StartRun : public ::testing::Test {
  protected:
    void SetUp() override {
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        m_oldPolicy = platform::SetMessageBoxPolicy(m_boxes);
        m_oldTiming = platform::CurrentTiming();
        platform::Timing fast = m_oldTiming;
        // A 1 s connect and 2 s total limit keep the unreachable-camera case from waiting on the
        // default timeouts.
        fast.httpConnectTimeoutMs = 1000;
        fast.httpTotalTimeoutMs = 2000;
        platform::SetTiming(fast);
    }
    void TearDown() override {
        unsetenv("TAVREL_FAULTS");
        platform::SetMessageBoxPolicy(m_oldPolicy);
        platform::SetTiming(m_oldTiming);
    }

    // A control at w x h with the page parameters given, pointed at `camera`.
    std::unique_ptr<CTavrelPlugInCtrl>
    MakeControl(const test::CameraProcess* camera,
                std::initializer_list<std::pair<std::u16string, std::u16string>> params = {},
                int w = 640, int h = 480) {
        platform::PropertyBag bag;
        for (const auto& [name, value] : params)
            bag.Add(name, value);
        bag.Add(u"IP", u"127.0.0.1");
        bag.Add(u"Port", u"80");
        // WebPort carries the camera's HTTP port. Without a camera it gets the closed port, so the
        // connection is refused.
        const std::string port =
            camera ? std::to_string(camera->HttpPort()) : std::to_string(ClosedPort());
        bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
        bag.Add(u"Encryption", u"0");
        auto ctrl = std::make_unique<CTavrelPlugInCtrl>();
        ctrl->LoadProperties(bag);
        // The first rect sets the control's w x h area; the window tests expect the created window
        // to match it exactly.
        ctrl->SetObjectRects({0, 0, w, h}, {0, 0, 10, 10});
        return ctrl;
    }

    static int ClosedPort() {
        // Port 9 (discard) is not served on loopback here; a refused connect
        // is what an unreachable camera gives.
        return 9;
    }

    // Besides returning the texts in order for sequence comparison, every recorded box is checked
    // to be an application box with the control's fixed caption.
    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& box : m_boxes->Records()) {
            EXPECT_EQ(box.kind, platform::BoxKind::Application);
            EXPECT_EQ(box.caption, u"VORevuro");
            texts.push_back(box.text);
        }
        return texts;
    }

    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_oldPolicy;
    platform::Timing m_oldTiming;
};

} // namespace

// Each case starts its own camera and expects StartRun to return "0", exactly the listed boxes,
// and a main window object never parented to the control. A limit of 10 with 10 current users
// gives the crowd message. A limit of 51, or of -1 with none current, gives the account message.
TEST_F(StartRun, RefusalsShowTheirMessageAndCreateNoWindow) {
    struct Case {
        std::vector<std::string> cameraArgs;
        std::initializer_list<std::pair<std::u16string, std::u16string>> params;
        std::vector<std::u16string> boxes;
    } cases[] = {
        {{"--max-users", "10", "--current-users", "10"}, {}, {std::u16string(kTooManyPeople)}},
        {{"--max-users", "51"}, {}, {u"Account or Password is wrong"}},
        {{"--max-users", "-1", "--current-users", "0"}, {}, {u"Account or Password is wrong"}},
        // A refused login: the 401 page has no counts, so it reads as a full camera.
        {{"--user", "root", "--password", "pw", "--auth", "basic"},
         {{u"Login", u"root"}, {u"Password", u"wrong"}},
         {std::u16string(kTooManyPeople)}},
        {{"--user", "root", "--password", "pw", "--auth", "digest"},
         {{u"Login", u"root"}, {u"Password", u"wrong"}},
         {std::u16string(kTooManyPeople)}},
        // Anonymous queries send no credentials, even when the page has them.
        {{"--user", "root", "--password", "pw"},
         {{u"Login", u"root"}, {u"Password", u"pw"}, {u"AnonymMode", u"1"}},
         {std::u16string(kTooManyPeople)}},
    };
    for (const Case& c : cases) {
        test::CameraProcess camera(c.cameraArgs);
        ASSERT_TRUE(camera.Started()) << camera.Error();
        // The box record is shared by all cases, so it is cleared before each.
        m_boxes->Clear();
        auto ctrl = MakeControl(&camera, c.params);
        EXPECT_EQ(ctrl->StartRun(), u"0") << camera.FirstLine();
        EXPECT_EQ(BoxTexts(), c.boxes);
        EXPECT_EQ(ctrl->MainWindowObject()->parentWidget(), nullptr); // never created
    }
}

// With the closed port, two boxes come in this order: the CheckUser error first, then the crowd
// message.
TEST_F(StartRun, UnreachableCameraShowsCheckUserErrorThenTheCrowdMessage) {
    auto ctrl = MakeControl(nullptr);
    EXPECT_EQ(ctrl->StartRun(), u"0");
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::u16string>{u"CheckUser error", std::u16string(kTooManyPeople)}));
}

TEST_F(StartRun, VideoWindowFillsTheControlWithItsTextCentred) {
    // The stream sends no picture, so the window shows its own face only.
    test::CameraProcess camera({"--user", "root", "--password", "s3cret", "--auth", "digest",
                                "--log", "--silent-after", "0"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    // The connecting text is a 250 x 50 cell centred in the window. At 640 x 480 that gives x =
    // (640 - 250) / 2 = 195 and y = (480 - 50) / 2 = 215. At 200 x 100 it gives x = -25 and y =
    // 25.
    struct Case {
        int w, h;
        QRect text;
    } cases[] = {
        {640, 480, QRect(195, 215, 250, 50)},
        // Narrower than the text: a negative x, placed there, not clamped.
        {200, 100, QRect(-25, 25, 250, 50)},
    };
    for (const Case& c : cases) {
        auto ctrl = MakeControl(&camera, {{u"Login", u"root"}, {u"Password", u"s3cret"}}, c.w, c.h);
        EXPECT_EQ(ctrl->StartRun(), u"1");
        video::MainWindow* window = ctrl->MainWindowObject();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), ctrl.get());
        EXPECT_FALSE(window->isHidden());
        EXPECT_EQ(window->geometry(), QRect(0, 0, c.w, c.h));
        // The pipeline is given the client size as well as the widget geometry, and both must
        // equal w x h.
        EXPECT_EQ(window->Pipeline().windowClientWidth, c.w);
        EXPECT_EQ(window->Pipeline().windowClientHeight, c.h);
        EXPECT_EQ(window->ConnectingText()->geometry(), c.text);
        EXPECT_EQ(window->ConnectingText()->text(), "Connecting to Internet Camera ...");
        // The window covers the control's white face and waiting text.
        const QImage shown = ctrl->grab().toImage();
        // Any white pixel left in the grab means part of the control's own face shows around or
        // through the window.
        bool white = false;
        for (int y = 0; y < shown.height() && !white; ++y)
            for (int x = 0; x < shown.width() && !white; ++x)
                white = shown.pixelColor(x, y) == Qt::white;
        EXPECT_FALSE(white);
        // A second StartRun does nothing.
        EXPECT_EQ(ctrl->StartRun(), u"0");
    }
    EXPECT_TRUE(BoxTexts().empty());
    // Two controls, one query each: the second StartRun asked nothing. Digest
    // makes each query two requests, a challenge and an answer.
    EXPECT_TRUE(camera.WaitForLines("group=Properties.VideoServer", 4));
    int queries = 0;
    for (const std::string& line : camera.Lines())
        queries += line.find("group=Properties.VideoServer") != std::string::npos;
    EXPECT_EQ(queries, 4);
}

TEST_F(StartRun, RegionEditorModeCreatesOnlyTheEditor) {
    test::CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    // The stop counter is written from the trace sink under a mutex, the same way TraceLines
    // guards its lines.
    std::mutex traceMutex;
    int stops = 0;
    const platform::TraceSink oldSink = platform::SetTraceSink([&](std::string_view line) {
        std::lock_guard lock(traceMutex);
        stops += line.find("StopEditor: closing") != std::string_view::npos;
    });
    platform::Timing fast = platform::CurrentTiming();
    // A 10 ms editorStopMs keeps each editor teardown short. Three modes should give three closing
    // lines.
    fast.editorStopMs = 10;
    platform::SetTiming(fast);
    for (const char16_t* mdMode : {u"1", u"2", u"-1"}) {
        auto ctrl = MakeControl(&camera, {{u"MDMode", mdMode}, {u"Lang", u"3"}});
        EXPECT_EQ(ctrl->StartRun(), u"1");
        regions::TrackerWindow* editor = ctrl->TrackerWindowObject();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->parentWidget(), ctrl.get());
        EXPECT_FALSE(editor->isHidden());
        EXPECT_EQ(editor->geometry(), QRect(0, 0, 640, 480));
        // The editor's connecting text is an empty rect placed at the centre (320, 240) of the 640
        // x 480 control.
        EXPECT_EQ(editor->ConnectingText()->geometry(), QRect(320, 240, 0, 0));
        EXPECT_EQ(editor->Texts().save, u"Speichern"); // the editor's texts, in German
        EXPECT_EQ(ctrl->MainWindowObject()->parentWidget(), nullptr);
        // Teardown stops and deletes the editor for every non-zero MDMode.
        QPointer<regions::TrackerWindow> watch(editor);
        ctrl.reset();
        // QPointer turns null only once the editor is deleted, so this shows ctrl.reset()
        // destroyed it rather than hiding it.
        EXPECT_TRUE(watch.isNull());
    }
    // The old sink is restored before stops is read, so no further lines are counted.
    platform::SetTraceSink(oldSink);
    EXPECT_EQ(stops, 3);
    EXPECT_TRUE(BoxTexts().empty());
}

// With IP missing, LoadProperties raises the parameters box and creates no window object. A second
// load that adds IP still creates none, and StartRun through Invoke returns "0".
TEST_F(StartRun, MissingPageParametersStopEverything) {
    test::CameraProcess camera({"--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    CTavrelPlugInCtrl ctrl;
    platform::PropertyBag bag;
    bag.Add(u"Port", u"80"); // no IP
    ctrl.LoadProperties(bag);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Reading parameters from html was failed"});
    EXPECT_EQ(ctrl.MainWindowObject(), nullptr);
    // A later load changes nothing.
    bag.Add(u"IP", u"127.0.0.1");
    ctrl.LoadProperties(bag);
    EXPECT_EQ(ctrl.MainWindowObject(), nullptr);
    const auto result = ctrl.Invoke(control::kStartRun, {});
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.value, platform::Variant::FromText(u"0"));
    // The camera was started with --log, so an empty line list shows no request reached it.
    EXPECT_TRUE(camera.Lines().empty());
}

// TAVREL_FAULTS makes creation of the named window fail. StartRun then returns "0" with that
// window's box, and the matching accessor gives null.
TEST_F(StartRun, WindowCreationFailureDeletesTheObject) {
    test::CameraProcess camera;
    ASSERT_TRUE(camera.Started()) << camera.Error();
    struct Case {
        const char* fault;
        const char16_t* mdMode;
        const char16_t* box;
    } cases[] = {
        {"create-main-window", u"0", u"Creating m_MainWindow failed!"},
        {"create-tracker-window", u"1", u"Creating m_TrackerWindow failed!"},
    };
    for (const Case& c : cases) {
        // Overwrite is set to 1 so each case replaces the previous case's fault.
        setenv("TAVREL_FAULTS", c.fault, 1);
        m_boxes->Clear();
        auto ctrl = MakeControl(&camera, {{u"MDMode", c.mdMode}});
        EXPECT_EQ(ctrl->StartRun(), u"0");
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{c.box});
        // The comparison goes through u16string_view; comparing the two char16_t pointers would
        // compare addresses, not text.
        if (c.mdMode == std::u16string_view(u"0"))
            EXPECT_EQ(ctrl->MainWindowObject(), nullptr);
        else
            EXPECT_EQ(ctrl->TrackerWindowObject(), nullptr);
        ctrl.reset(); // teardown must skip the deleted object
    }
}

// With no camera and no StartRun, the grab shows only the control's own face: white with the
// waiting text.
TEST_F(StartRun, WaitingTextIsDrawnWhereTheControlPlacesIt) {
    auto ctrl = MakeControl(nullptr);
    const QImage image = ctrl->grab().toImage();
    ASSERT_EQ(image.size(), QSize(640, 480));
    // The bounding box of everything that is not white.
    QRect ink;
    // Each non-white pixel is united into the box as a 1 x 1 rect; the first union with the empty
    // QRect simply takes that pixel.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != Qt::white)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // The text's cell starts at (255, 230); glyphs begin a pixel or two inside it.
    EXPECT_GE(ink.left(), 255);
    EXPECT_LE(ink.left(), 258);
    EXPECT_GE(ink.top(), 230);
    EXPECT_LE(ink.top(), 236);
    EXPECT_LE(ink.bottom(), 230 + 20);
}
