// The H.264 pipeline against our camera's RTSP server: live pictures, the
// refusals at start and the stall restart. (The TEARDOWN bytes are checked
// against a scripted server in tests/net: our camera, busy sending, may stop
// on the closing connection before it reads the request.)
#include "control/CTavrelPlugInCtrl.h"
#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "tests/support/CameraProcess.h"
#include "video/MainWindow.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace tavrel;
using control::CTavrelPlugInCtrl;

namespace {

class H264Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        m_oldPolicy = platform::SetMessageBoxPolicy(m_boxes);
        m_oldTiming = platform::CurrentTiming();
        platform::Timing fast = m_oldTiming;
        fast.reconnectMs = 200;
        fast.stallMs = 600;
        fast.httpConnectTimeoutMs = 1000;
        fast.httpTotalTimeoutMs = 2000;
        platform::SetTiming(fast);
        m_oldSink = platform::SetTraceSink([this](std::string_view line) {
            std::lock_guard lock(m_traceMutex);
            m_traces.emplace_back(line);
        });
    }
    void TearDown() override {
        m_ctrl.reset();
        platform::SetTraceSink(m_oldSink);
        platform::SetMessageBoxPolicy(m_oldPolicy);
        platform::SetTiming(m_oldTiming);
    }

    std::u16string Start(const test::CameraProcess& camera, const char16_t* paintingMode = u"1") {
        platform::PropertyBag bag;
        bag.Add(u"IP", u"127.0.0.1");
        bag.Add(u"Port", u"80");
        const std::string port = std::to_string(camera.HttpPort());
        bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
        bag.Add(u"Encryption", u"0");
        bag.Add(u"EncodingMode", u"2");
        bag.Add(u"PaintingMode", paintingMode);
        m_ctrl = std::make_unique<CTavrelPlugInCtrl>();
        m_ctrl->LoadProperties(bag);
        m_ctrl->SetObjectRects({0, 0, 640, 480}, {0, 0, 640, 480});
        m_ctrl->show();
        return m_ctrl->StartRun();
    }

    video::MainWindow* Window() const { return m_ctrl->MainWindowObject(); }

    int TraceCount(std::string_view text) {
        std::lock_guard lock(m_traceMutex);
        int n = 0;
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

    // The camera's grey, yellow and cyan bars across the picture's upper part,
    // within a few steps: a range mix-up (studio against full) is 13 off.
    bool ShowsColourBars() {
        const QImage image = Window()->grab().toImage();
        const int y = image.height() / 4;
        auto near = [](QColor c, int r, int g, int b) {
            return std::abs(c.red() - r) < 10 && std::abs(c.green() - g) < 10 && std::abs(c.blue() - b) < 10;
        };
        return near(image.pixelColor(image.width() * 1 / 14, y), 192, 192, 192) &&
               near(image.pixelColor(image.width() * 3 / 14, y), 192, 192, 0) &&
               near(image.pixelColor(image.width() * 5 / 14, y), 0, 192, 192);
    }

    std::unique_ptr<CTavrelPlugInCtrl> m_ctrl;
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_oldPolicy;
    platform::Timing m_oldTiming;
    platform::TraceSink m_oldSink;
    std::mutex m_traceMutex;
    std::vector<std::string> m_traces; // guarded by m_traceMutex
};

} // namespace

TEST_F(H264Pipeline, LivePicturesInBlitAndPainterModes) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    for (const char16_t* mode : {u"1", u"3"}) {
        ASSERT_EQ(Start(camera, mode), u"1");
        QTRY_VERIFY_WITH_TIMEOUT(Window()->ConnectingText()->isHidden(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ShowsColourBars(), 5000);
        EXPECT_TRUE(Window()->displayStarted);
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(H264Pipeline, RefusedSessionFailsTheStart) {
    test::CameraProcess camera({"--rtsp-406", "SETUP"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    EXPECT_EQ(Start(camera), u"0");
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::u16string>{
                  u"There are too many people accessing the IP camera at this time. Please try it later.\r\n",
                  u"Connecting to zedur for RTSP is failed."}));
}

TEST_F(H264Pipeline, StalledStreamRestartsTheSession) {
    test::CameraProcess camera({"--size", "160x120", "--fps", "30", "--silent-after", "10", "--log"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    ASSERT_EQ(Start(camera), u"1");
    QTRY_VERIFY_WITH_TIMEOUT(TraceCount("restarting the session") >= 1, 5000);
    // The new session plays again: a second PLAY, and pictures keep coming.
    EXPECT_TRUE(camera.WaitForLines("PLAY", 2));
    QTRY_VERIFY_WITH_TIMEOUT(ShowsColourBars(), 5000);
}
