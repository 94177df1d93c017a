// The region editor against our camera: start-up order, the widgets after a
// load, the picture and regions as drawn, drags, Save, and every failure of
// the camera the editor must outlast. Message boxes are recorded (headless
// policy) unless a case needs a real one.
#include "control/CTavrelPlugInCtrl.h"
#include "platform/GuiMessageBoxes.h"
#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "regions/TrackerWindow.h"
#include "tests/support/CameraProcess.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::regions {
namespace {

using platform::TrackerRect;
using Clock = std::chrono::steady_clock;

// Three distinct regions, all on: 0 and 2 overlap in (250..300, 200..250).
const std::vector<std::string> kSeeds = {"--md", "MD1.Config=1,100,100,300,250,70",
                                         "--md", "MD2.Config=1,350,60,500,200,30",
                                         "--md", "MD3.Config=1,250,200,600,450,100"};
// The seeded rectangles, in the order of kSeeds; cases expect every region they do not drag to
// stay at these.
const TrackerRect kSeeded[kRegionCount] = {
    {100, 100, 300, 250}, {350, 60, 500, 200}, {250, 200, 600, 450}};

// Each camera's argument list: --log, then the three seeds, then the case's own options.
std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--log"};
    args.insert(args.end(), kSeeds.begin(), kSeeds.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Each test gets recorded message boxes, short network timings and a trace sink, and gives all
// three back in TearDown.
class TrackerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        m_oldPolicy = platform::SetMessageBoxPolicy(m_boxes);
        m_oldTiming = platform::CurrentTiming();
        // Copied from the current timing so that only the listed values change. The time bounds
        // below rely on these short values, for example a 1500 ms still fetch checked against a
        // 2500 ms limit.
        platform::Timing fast = m_oldTiming;
        fast.httpConnectTimeoutMs = 1000;
        fast.httpTotalTimeoutMs = 2000;
        fast.receiveTimeoutMs = 1000;
        fast.connectTimeoutMs = 1000;
        fast.stillFetchMs = 1500;
        fast.editorStopMs = 10;
        platform::SetTiming(fast);
        // Traces go into m_traces under the mutex that TraceCount and the credential checks also
        // take.
        m_oldSink = platform::SetTraceSink([this](std::string_view line) {
            std::lock_guard lock(m_traceMutex);
            m_traces.emplace_back(line);
        });
    }
    void TearDown() override {
        // The control goes first, so whatever its teardown traces or shows still reaches this
        // test's sink and box policy.
        m_ctrl.reset();
        platform::SetTraceSink(m_oldSink);
        platform::SetMessageBoxPolicy(m_oldPolicy);
        platform::SetTiming(m_oldTiming);
    }

    // A control of w x h in region-editor mode against `camera`, shown, started.
    std::u16string
    Start(const test::CameraProcess& camera, int w = 640, int h = 680,
          std::initializer_list<std::pair<std::u16string, std::u16string>> params = {},
          std::u16string host = u"127.0.0.1") {
        // Case parameters are added before the fixed ones; WebPort carries the camera process's
        // HTTP port.
        platform::PropertyBag bag;
        for (const auto& [name, value] : params)
            bag.Add(name, value);
        bag.Add(u"IP", host);
        bag.Add(u"Port", u"80");
        const std::string port = std::to_string(camera.HttpPort());
        bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
        bag.Add(u"Encryption", u"0");
        bag.Add(u"MDMode", u"1");
        bag.Add(u"PaintingMode", u"0"); // the editor has no presenter; named all the same
        m_ctrl = std::make_unique<control::CTavrelPlugInCtrl>();
        m_ctrl->LoadProperties(bag);
        // Control and object rectangles are both w x h at the origin; the picture tests rely on
        // this size.
        m_ctrl->SetObjectRects({0, 0, w, h}, {0, 0, w, h});
        m_ctrl->show();
        // A failed expose is reported, but the start still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_ctrl.get()));
        // Callers expect u"1" from a normal start and u"0" for the refused hosts.
        return m_ctrl->StartRun();
    }

    TrackerWindow* Editor() const { return m_ctrl->TrackerWindowObject(); }
    template <typename T> T* Control(int id) const {
        // Widgets are found by the object name ctl<id>: 223 is Refresh, 224 Save, 242..244 the
        // enable boxes, 246..248 the sensitivity sliders and 249..251 their labels. A missing
        // widget gives a null pointer.
        return Editor()->findChild<T*>(QStringLiteral("ctl%1").arg(id));
    }
    QPushButton* SaveButton() const { return Control<QPushButton>(224); }
    QPushButton* RefreshButton() const { return Control<QPushButton>(223); }

    int TraceCount(std::string_view text) {
        std::lock_guard lock(m_traceMutex);
        int n = 0;
        // Each line counts once, however often it holds the text.
        for (const auto& line : m_traces)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& box : m_boxes->Records())
            texts.push_back(box.text);
        return texts;
    }
    // Counts lines of the camera's own log in the same way.
    static int Count(const test::CameraProcess& camera, std::string_view text) {
        int n = 0;
        for (const auto& line : camera.Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    // Paints the control as it stands and gives the picture.
    QImage Grab() {
        // Pending events run first, so queued repaints and state changes show in the picture.
        QCoreApplication::processEvents();
        return m_ctrl->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(Editor(), Qt::LeftButton, {}, from);
        // A move to the midpoint comes before the final move, so the editor sees motion while the
        // button is held.
        QTest::mouseMove(Editor(), (from + to) / 2);
        QTest::mouseMove(Editor(), to);
        QTest::mouseRelease(Editor(), Qt::LeftButton, {}, to);
    }
    // No update the camera refused, ever: the editor only sends what is valid.
    static void ExpectNoRefusedUpdate(const test::CameraProcess& camera) {
        EXPECT_EQ(Count(camera, "update refused"), 0);
    }

    std::unique_ptr<control::CTavrelPlugInCtrl> m_ctrl;
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_oldPolicy;
    platform::Timing m_oldTiming;
    platform::TraceSink m_oldSink;
    std::mutex m_traceMutex;
    std::vector<std::string> m_traces; // guarded by m_traceMutex
};

// True when each channel is strictly within tolerance of the target.
bool Near(QColor c, int r, int g, int b, int tolerance = 40) {
    return std::abs(c.red() - r) < tolerance && std::abs(c.green() - g) < tolerance &&
           std::abs(c.blue() - b) < tolerance;
}

// One start against an open camera, and against basic and digest logins. Each checks the requests
// in order, a single still, the widgets equal to the seeds, Save off, no box and no password in
// any trace.
TEST_F(TrackerWindowTest, StartsInOrderAndShowsWhatTheCameraStores) {
    const struct {
        const char* name;
        std::vector<std::string> camera;
        bool credentials;
    } cases[] = {
        {"open, spaced", {}, false},
        {"basic, compact",
         {"--md-list", "compact", "--user", "root", "--password", "s3cr3tpw", "--auth", "basic"},
         true},
        {"digest, compact",
         {"--md-list", "compact", "--user", "root", "--password", "s3cr3tpw", "--auth", "digest"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CameraProcess camera(Args(c.camera));
        ASSERT_TRUE(camera.Started()) << camera.Error();
        if (c.credentials)
            EXPECT_EQ(Start(camera, 640, 680, {{u"Login", u"root"}, {u"Password", u"s3cr3tpw"}}),
                      u"1");
        else
            EXPECT_EQ(Start(camera), u"1");
        // The still comes last, so once it is seen the earlier requests are in the log.
        ASSERT_TRUE(camera.WaitForLine("/jpg/image.jpg"));
        // The order of first appearance: the user count, MD1, MD2, MD3, the still.
        std::vector<std::string> order;
        // A key is added again only after a different key, so repeated lines of one request count
        // once.
        for (const auto& line : camera.Lines()) {
            for (const char* key : {"Properties.VideoServer", "MD1.Config", "MD2.Config",
                                    "MD3.Config", "/jpg/image.jpg"})
                if (line.find(key) != std::string::npos && (order.empty() || order.back() != key))
                    order.push_back(key);
        }
        EXPECT_EQ(order, (std::vector<std::string>{"Properties.VideoServer", "MD1.Config",
                                                   "MD2.Config", "MD3.Config", "/jpg/image.jpg"}));
        EXPECT_EQ(Count(camera, "GET /jpg/image.jpg"), 1);
        EXPECT_EQ(Count(camera, "fault: refuse-login"), 0);
        EXPECT_EQ(Editor()->ImageLength() > 0, true); // the still was accepted with the login

        // The widgets equal the store.
        const int positions[kRegionCount] = {7, 3, 10};
        // Slider positions are the stored values divided by ten: 70, 30 and 100 give 7, 3 and 10.
        for (int i = 0; i < kRegionCount; ++i) {
            EXPECT_TRUE(Control<QCheckBox>(242 + i)->isChecked()) << i;
            EXPECT_EQ(Control<QSlider>(246 + i)->value(), positions[i]) << i;
            EXPECT_EQ(Control<QLabel>(249 + i)->text(), QString::number(positions[i] * 10)) << i;
            EXPECT_EQ(Editor()->Regions().trackers[i].rect, kSeeded[i]) << i;
        }
        Grab();
        Grab();
        // Two paints leave Save off: painting alone marks nothing as changed.
        EXPECT_FALSE(SaveButton()->isEnabled());
        EXPECT_TRUE(BoxTexts().empty());
        {
            std::lock_guard lock(m_traceMutex);
            for (const auto& line : m_traces)
                EXPECT_EQ(line.find("s3cr3tpw"), std::string::npos) << line;
        }
        ExpectNoRefusedUpdate(camera);
        // The control goes before the camera does at the end of the iteration.
        m_ctrl.reset();
    }
}

TEST_F(TrackerWindowTest, PictureAndRegionsAtExactPixels) {
    test::CameraProcess camera(Args({}));
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(camera), u"1");
    // 640 x 680: the 640 x 480 picture, with the band below it from y 480.
    const QImage shot = Grab();
    ASSERT_EQ(shot.size(), QSize(640, 680));
    // The camera's bars fill the 640 x 480 picture area: grey, yellow, cyan,
    // blue across, the bars down to y 320 and the lighter gradient below.
    EXPECT_TRUE(Near(shot.pixelColor(45, 120), 192, 192, 192));
    EXPECT_TRUE(Near(shot.pixelColor(137, 120), 192, 192, 0));
    EXPECT_TRUE(Near(shot.pixelColor(228, 120), 0, 192, 192));
    EXPECT_TRUE(Near(shot.pixelColor(620, 300), 0, 0, 192));

    const QColor yellow(255, 255, 0), green(0, 255, 0), red(255, 0, 0), black(0, 0, 0);
    const struct {
        QPoint at;
        QColor colour;
        bool is; // the pixel has the colour (else: does not)
    } pixels[] = {
        // Region1 (100, 100, 300, 250): the top edge at y 100 over the cyan bar,
        // the right edge at x 299 over the green bar, the top handle at 198..201.
        {{230, 100}, yellow, true},
        {{230, 99}, yellow, false},
        {{230, 101}, yellow, false},
        {{299, 180}, yellow, true},
        {{300, 180}, yellow, false},
        {{298, 180}, yellow, false},
        {{199, 102}, yellow, true},
        {{199, 104}, yellow, false},
        // Region2 (350, 60, 500, 200) in green: its top edge over the magenta bar.
        {{420, 60}, green, true},
        {{420, 61}, green, false},
        {{499, 150}, green, true},
        // Region3 (250, 200, 600, 450) in red: the bottom edge at y 449.
        {{520, 449}, red, true},
        {{520, 450}, red, false},
        {{520, 448}, red, false},
        {{598, 448}, red, true}, // the bottom-right handle
        // The band's frame (0, 480)-(638, 678).
        {{320, 480}, black, true},
        {{320, 678}, black, true},
        {{0, 600}, black, true},
        {{638, 600}, black, true},
        {{639, 600}, black, false},
        {{320, 679}, black, false},
    };
    // Edges sit at the top coordinate and one pixel inside the right and bottom: Region1's right
    // edge 300 is drawn at 299 and Region3's bottom edge 450 at 449. Region1's top handle reaches
    // down to y 102 but not to 104.
    for (const auto& p : pixels)
        EXPECT_EQ(shot.pixelColor(p.at) == p.colour, p.is)
            << p.at.x() << "," << p.at.y() << " is " << shot.pixelColor(p.at).name().toStdString();

    // At 800 x 600 the picture area is 800 x 400, and the regions cover the
    // same parts of the picture.
    m_ctrl.reset();
    ASSERT_EQ(Start(camera, 800, 600), u"1");
    const QImage large = Grab();
    const QPoint inside[] = {{150, 200}, {250, 130}, {400, 150},
                             {480, 100}, {300, 400}, {590, 300}};
    for (const QPoint& p : inside) {
        // The 640 x 480 picture maps onto 800 x 400, so (300, 400) samples (375, 333).
        const QPoint mapped(p.x() * 800 / 640, p.y() * 400 / 480);
        const QColor a = shot.pixelColor(p), b = large.pixelColor(mapped);
        EXPECT_TRUE(Near(b, a.red(), a.green(), a.blue())) << p.x() << "," << p.y();
    }
    // (230, 100) maps to (287.5, 83.3) and is drawn at (288, 83).
    EXPECT_EQ(large.pixelColor(288, 83), yellow); // Region1's top edge, mapped
    // Below y 400 the band starts, and x 0 is its frame.
    EXPECT_EQ(large.pixelColor(0, 500), black);   // the band's frame under the picture area
    ExpectNoRefusedUpdate(camera);
}

// Each case reloads the seeds, drags once, and checks that only the chosen region changed and that
// Save came on.
TEST_F(TrackerWindowTest, DragsMoveAndResizeTheChosenRegion) {
    test::CameraProcess camera(Args({}));
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(camera), u"1");
    const struct {
        const char* name;
        QPoint from, to;
        int region;
        TrackerRect after;
    } cases[] = {
        {"inside", {150, 150}, {170, 140}, 0, {120, 90, 320, 240}},
        {"top-left", {101, 101}, {81, 121}, 0, {80, 120, 300, 250}},
        {"top-right", {298, 101}, {318, 91}, 0, {100, 90, 320, 250}},
        {"bottom-right", {298, 248}, {308, 268}, 0, {100, 100, 310, 270}},
        {"bottom-left", {101, 248}, {91, 238}, 0, {90, 100, 300, 240}},
        {"top", {199, 101}, {199, 81}, 0, {100, 80, 300, 250}},
        {"right", {298, 174}, {338, 174}, 0, {100, 100, 340, 250}},
        {"bottom", {199, 248}, {199, 268}, 0, {100, 100, 300, 270}},
        {"left", {101, 174}, {61, 174}, 0, {60, 100, 300, 250}},
        {"overlap: the smaller", {275, 225}, {285, 225}, 0, {110, 100, 310, 250}},
        {"overlap: a handle of the larger", {251, 201}, {241, 191}, 2, {240, 190, 600, 450}},
        {"inverted", {298, 174}, {50, 174}, 0, {52, 100, 100, 250}},
        {"past 640 x 480", {400, 100}, {600, 450}, 1, {550, 410, 640, 480}},
        {"under 8 pixels", {498, 129}, {355, 129}, 1, {150, 50, 220, 120}},
    };
    // Traces: 'inverted' presses 2 pixels inside the right edge 300, so that edge follows the
    // pointer to 52, left of the left edge 100, and the rectangle turns into 52..100. 'past 640 x
    // 480' moves region 1 by (200, 350) to (550, 410, 700, 550), which is clamped to (550, 410,
    // 640, 480) and so made smaller. 'under 8 pixels' pulls the right edge to 357, 7 wide from
    // 350, so the region falls back to its default.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloading from the camera resets the regions to the seeds and turns Save off.
        Editor()->LoadRegionConfig(); // back to the camera's regions
        Grab();
        ASSERT_FALSE(SaveButton()->isEnabled());
        // In 'overlap: the smaller', region 0 (30000) beats region 2 (87500). In the handle case,
        // (251, 201) is on region 2's top-left handle, and region 2 moves although region 0 also
        // contains that point.
        Drag(c.from, c.to);
        Grab();
        for (int i = 0; i < kRegionCount; ++i)
            EXPECT_EQ(Editor()->Regions().trackers[i].rect, i == c.region ? c.after : kSeeded[i])
                << "region " << i;
        EXPECT_TRUE(SaveButton()->isEnabled());
    }
    // Esc during a drag puts the region back.
    Editor()->LoadRegionConfig();
    QTest::mousePress(Editor(), Qt::LeftButton, {}, {150, 150});
    QTest::mouseMove(Editor(), {200, 200});
    // Esc comes while the button is still held; the release after it must not apply the drag
    // again.
    QTest::keyClick(Editor(), Qt::Key_Escape);
    QTest::mouseRelease(Editor(), Qt::LeftButton, {}, {200, 200});
    EXPECT_EQ(Editor()->Regions().trackers[0].rect, kSeeded[0]);
    // Drags alone never reach the camera.
    EXPECT_EQ(Count(camera, "action=update"), 0);
}

TEST_F(TrackerWindowTest, SaveSendsTheWidgetsAndReopeningShowsThem) {
    test::CameraProcess camera(Args({}));
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(camera), u"1");
    Control<QCheckBox>(242 + 2)->click(); // Region3 off
    Control<QSlider>(246)->setValue(4);   // Region1 to 40
    Drag({150, 150}, {170, 140});         // Region1 to (120, 90, 320, 240)
    Grab();
    ASSERT_TRUE(SaveButton()->isEnabled());
    QTest::mouseClick(SaveButton(), Qt::LeftButton);
    // Save goes off as soon as the click is handled.
    EXPECT_FALSE(SaveButton()->isEnabled());
    ASSERT_TRUE(camera.WaitForLine("action=update"));
    // Exactly one update is sent, carrying each region's flag, its rectangle and ten times its
    // slider position; the space after MD3's last value makes the match end there.
    EXPECT_EQ(Count(camera, "action=update"), 1);
    // Region2's untouched 30 stays 30.
    EXPECT_EQ(Count(camera, "?action=update&MD1.Config=1,120,90,320,240,40"
                            "&MD2.Config=1,350,60,500,200,30&MD3.Config=0,250,200,600,450,100 "),
              1);
    Grab();
    EXPECT_FALSE(SaveButton()->isEnabled());
    EXPECT_TRUE(BoxTexts().empty());

    m_ctrl.reset();
    // A new control reloads from the camera, so the widgets show what the update stored.
    ASSERT_EQ(Start(camera), u"1");
    EXPECT_EQ(Editor()->Regions().trackers[0].rect, (TrackerRect{120, 90, 320, 240}));
    EXPECT_EQ(Control<QSlider>(246)->value(), 4);
    EXPECT_EQ(Control<QSlider>(247)->value(), 3);
    EXPECT_FALSE(Control<QCheckBox>(244)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(242)->isChecked());
    ExpectNoRefusedUpdate(camera);
}

// Each fault hits only the first update. The save must return within 3.5 s even when the camera
// stalls, show one box and keep Save on, and a second click must then store the change.
TEST_F(TrackerWindowTest, AFailedSaveSaysSoOnceAndARetrySucceeds) {
    const struct {
        const char* name;
        std::vector<std::string> fault;
    } cases[] = {
        {"401", {"--update-status", "401"}},
        {"404", {"--update-status", "404"}},
        {"500", {"--update-status", "500"}},
        {"stall", {"--cgi-stall"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three lists of the start are served clean; the first update fails.
        std::vector<std::string> fault = c.fault;
        fault.insert(fault.end(), {"--cgi-skip", "3", "--cgi-faulty", "1"});
        test::CameraProcess camera(Args(fault));
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(Start(camera), u"1");
        m_boxes->Clear();
        Control<QCheckBox>(242)->click();
        const auto before = Clock::now();
        QTest::mouseClick(SaveButton(), Qt::LeftButton);
        // The 2000 ms total HTTP timeout set in SetUp keeps even the stall under this bound.
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(3500));
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Saving region CGI error"});
        EXPECT_TRUE(SaveButton()->isEnabled());
        Grab();
        EXPECT_TRUE(SaveButton()->isEnabled());

        QTest::mouseClick(SaveButton(), Qt::LeftButton);
        // The retry succeeds: no second box appears, and Save goes off.
        EXPECT_EQ(BoxTexts().size(), 1u);
        EXPECT_FALSE(SaveButton()->isEnabled());
        // The camera's log must hold two updates: the failed one and the retry.
        ASSERT_TRUE(camera.WaitForLines("action=update", 2));
        ExpectNoRefusedUpdate(camera);
        m_ctrl.reset();
        // The retry was stored: Region1 is off now.
        ASSERT_EQ(Start(camera), u"1");
        EXPECT_FALSE(Control<QCheckBox>(242)->isChecked());
        m_ctrl.reset();
    }
}

// A list reply the reader refuses leaves every region at its default, off and at slider 1, without
// a box. A 5,000,000-byte reply fails the load and shows a box.
TEST_F(TrackerWindowTest, GarbageLoadsTheDefaultsAndAnOversizedReplyFails) {
    {
        test::CameraProcess camera(Args({"--cgi-garbage"}));
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(Start(camera), u"1");
        for (int i = 0; i < kRegionCount; ++i) {
            EXPECT_EQ(Editor()->Regions().trackers[i].rect, DefaultRegionRect(i)) << i;
            EXPECT_FALSE(Control<QCheckBox>(242 + i)->isChecked()) << i;
            EXPECT_EQ(Control<QSlider>(246 + i)->value(), 1) << i;
        }
        EXPECT_TRUE(BoxTexts().empty());
        Grab();
        EXPECT_FALSE(SaveButton()->isEnabled());
        m_ctrl.reset();
    }
    {
        test::CameraProcess camera(Args({"--cgi-oversize", "5000000"}));
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(Start(camera), u"1");
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Loading region CGI error"});
        // Region 0 keeps its default too, since the load failed at MD1.
        EXPECT_EQ(Editor()->Regions().trackers[0].rect, DefaultRegionRect(0));
        // The load stopped at the failure: MD2 and MD3 were not asked for.
        EXPECT_EQ(Count(camera, "MD2.Config"), 0);
    }
}

// For each still fault hit by a Refresh: the click returns within 2.5 s, only a refused login
// shows a box, and the old picture and regions stay until a later Refresh fetches again.
TEST_F(TrackerWindowTest, StillFaultsKeepTheRegionsAndTheLastPicture) {
    const struct {
        const char* name;
        std::vector<std::string> fault;
        std::vector<std::u16string> boxes;
    } cases[] = {
        {"10 MB", {"--huge-length", "10000000"}, {}},
        {"zero length", {"--zero-length"}, {}},
        {"lying length", {"--lying-length", "100000"}, {}},
        {"close mid-picture", {"--close-mid-picture"}, {}},
        {"trickle", {"--trickle-ms", "50"}, {}},
        {"401", {"--refuse-login"}, {u"HTTP/1.1 401 Unauthorized"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The start-up's still is clean; the first Refresh hits the fault, the
        // next one is clean again.
        std::vector<std::string> fault = c.fault;
        fault.insert(fault.end(), {"--clean-requests", "1", "--faulty-requests", "1"});
        test::CameraProcess camera(Args(fault));
        ASSERT_TRUE(camera.Started()) << camera.Error();
        ASSERT_EQ(Start(camera), u"1");
        const QImage before = Grab();
        // (137, 20) lies on the yellow bar, so the picture from before the fault is known.
        ASSERT_TRUE(Near(before.pixelColor(137, 20), 192, 192, 0));
        m_boxes->Clear();

        const auto start = Clock::now();
        QTest::mouseClick(RefreshButton(), Qt::LeftButton);
        // One deadline over the whole fetch (1.5 s here), whatever the camera does.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_EQ(BoxTexts(), c.boxes);
        const QImage after = Grab();
        EXPECT_TRUE(Near(after.pixelColor(137, 20), 192, 192, 0));  // the last picture stays
        EXPECT_EQ(after.pixelColor(230, 100), QColor(255, 255, 0)); // so do the regions
        for (int i = 0; i < kRegionCount; ++i)
            EXPECT_EQ(Editor()->Regions().trackers[i].rect, kSeeded[i]);

        // A later Refresh fetches a good picture again.
        const int fetched = Editor()->FetchCount();
        // The wait runs past refreshMs first, since a Refresh within that window after the last
        // fetch sends nothing, as the next test shows.
        QTest::qWait(platform::CurrentTiming().refreshMs + 50);
        QTest::mouseClick(RefreshButton(), Qt::LeftButton);
        // The count is up by one as soon as the click returns, so the fetch runs within the click.
        EXPECT_EQ(Editor()->FetchCount(), fetched + 1);
        EXPECT_GT(Editor()->ImageLength(), 0);
        m_ctrl.reset();
    }
}

// Clicks within refreshMs of a fetch fetch nothing: three quick clicks add one still request, and
// one more click after the window adds the next.
TEST_F(TrackerWindowTest, RefreshFetchesOncePerWindow) {
    test::CameraProcess camera(Args({}));
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(camera), u"1");
    ASSERT_TRUE(camera.WaitForLines("/jpg/image.jpg", 1));
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(RefreshButton(), Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_EQ(Count(camera, "GET /jpg/image.jpg"), 2); // the start's and the first click's
    QTest::qWait(platform::CurrentTiming().refreshMs);
    QTest::mouseClick(RefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(camera.WaitForLines("/jpg/image.jpg", 3));
    QTest::qWait(100);
    // The extra 100 ms lets a stray fourth request show up before the count.
    EXPECT_EQ(Count(camera, "GET /jpg/image.jpg"), 3);
}

TEST_F(TrackerWindowTest, ClicksQueuedDuringASlowFetchAreDropped) {
    // The first Refresh trickles until the fetch's deadline; the clicks that
    // queued up meanwhile come within the window after its end.
    test::CameraProcess camera(
        Args({"--trickle-ms", "20", "--clean-requests", "1", "--faulty-requests", "1"}));
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(camera), u"1");
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(RefreshButton(), "click", Qt::QueuedConnection);
    QTest::qWait(2500);
    // Three clicks are posted at once; after 2.5 s the camera must have seen only the start's
    // still and one Refresh's.
    EXPECT_EQ(Count(camera, "GET /jpg/image.jpg"), 2);
}

// Tearing the control down in the middle of a drag, and while a real save or load error box is
// open, must close the editor exactly once and send nothing more.
TEST_F(TrackerWindowTest, DestroyedDuringADragOrAnErrorBox) {
    test::CameraProcess camera(Args({"--update-status", "500", "--cgi-skip", "3"}));
    ASSERT_TRUE(camera.Started()) << camera.Error();

    // During a drag.
    ASSERT_EQ(Start(camera), u"1");
    QTest::mousePress(Editor(), Qt::LeftButton, {}, {150, 150});
    QTest::mouseMove(Editor(), {200, 200});
    m_ctrl.reset();
    // Exactly one editor stop is traced for the teardown.
    EXPECT_EQ(TraceCount("StopEditor: closing"), 1);
    // Each start asks for the count, MD1 to MD3 and one still; nothing
    // follows a teardown (a save adds its one update before it).
    auto expectRequests = [&camera](std::size_t n) {
        EXPECT_TRUE(camera.WaitForLines("http: GET ", n));
        // The extra 300 ms lets any late request show up before the exact count.
        QTest::qWait(300);
        EXPECT_EQ(Count(camera, "http: GET "), static_cast<int>(n));
    };
    expectRequests(5);
    std::size_t requests = 5;

    // While a real box is open: the save's error box, then the load's (the
    // editor shown again after the camera stopped answering lists).
    auto gui = std::make_shared<platform::GuiMessageBoxes>();
    platform::SetMessageBoxPolicy(gui);
    for (const char* which : {"save", "load"}) {
        SCOPED_TRACE(which);
        ASSERT_EQ(Start(camera), u"1");
        QPointer<TrackerWindow> editor(Editor());
        // The timer fires while the box waits; it destroys the control, then dismisses the box.
        QTimer::singleShot(300, [&] {
            m_ctrl.reset(); // the page goes away with the box open
            platform::DismissMessageBoxes();
        });
        const int stopsBefore = TraceCount("StopEditor: closing");
        if (std::string_view(which) == "save") {
            Control<QCheckBox>(242)->click();
            QMetaObject::invokeMethod(SaveButton(), "click", Qt::QueuedConnection);
        } else {
            Editor()->hide();
            // Port 9 on the local host is not the camera, so the failed reload adds nothing to the
            // camera's count.
            Editor()->regionListUrl = u"http://127.0.0.1:9/";
            Editor()->show(); // loads again, fails, shows the box
        }
        // Waits up to 100 x 50 ms for the editor object to be deleted.
        for (int i = 0; i < 100 && !editor.isNull(); ++i)
            QTest::qWait(50);
        EXPECT_TRUE(editor.isNull());
        EXPECT_EQ(TraceCount("StopEditor: closing") - stopsBefore, 1);
        // A save start adds five requests plus its update; the load start adds five, because its
        // failed reload went to port 9.
        requests += std::string_view(which) == "save" ? 6 : 5;
        expectRequests(requests);
    }
    // Back to recorded boxes before TearDown restores the original policy.
    platform::SetMessageBoxPolicy(m_boxes);
}

// Hosts carrying a port, path and query, or a user part, are refused before any request. StartRun
// gives u"0", a CheckUser box shows, the camera logs nothing, and no trace holds the password.
TEST_F(TrackerWindowTest, HostsThatAreNotHostNamesSendNothing) {
    test::CameraProcess camera(Args({}));
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const std::string port = std::to_string(camera.HttpPort());
    // The first host points at the camera's real port with an update query, so any request sent
    // would appear in the camera's log.
    const std::u16string hosts[] = {
        u"127.0.0.1:" + std::u16string(port.begin(), port.end()) +
            u"/camera-cgi/admin/param.cgi?action=update&MD1.Config=1,10,10,100,100,50#",
        u"x@127.0.0.1",
    };
    for (const std::u16string& host : hosts) {
        m_boxes->Clear();
        EXPECT_EQ(Start(camera, 640, 680, {{u"Login", u"root"}, {u"Password", u"s3cr3tpw"}}, host),
                  u"0");
        EXPECT_EQ(BoxTexts().front(), u"CheckUser error");
        m_ctrl.reset();
    }
    // 200 ms for any late request to reach the camera.
    QTest::qWait(200);
    EXPECT_TRUE(camera.Lines().empty());
    std::lock_guard lock(m_traceMutex);
    for (const auto& line : m_traces)
        EXPECT_EQ(line.find("s3cr3tpw"), std::string::npos) << line;
}

} // namespace
} // namespace tavrel::regions
