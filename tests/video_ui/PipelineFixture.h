#pragma once
// The fixture of the pipeline suites: a control started in-process against our
// camera, with short waits, message boxes and trace lines recorded, all
// restored afterwards.
#include "control/CTavrelPlugInCtrl.h"
#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "tests/support/CameraProcess.h"
#include "present/GlPictureWindow.h"
#include "video/MainWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QSize>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::test {

class PipelineFixture : public ::testing::Test {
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
        unsetenv("TAVREL_FAULTS");
        unsetenv("TAVREL_DISPLAY_DEPTH");
    }

    // Starts a 640 x 480 control against the camera (or, without one, a port
    // nobody serves) with these page parameters besides the address; in blit
    // mode unless they name another.
    std::u16string
    Start(const CameraProcess* camera,
          std::initializer_list<std::pair<std::u16string, std::u16string>> params = {}) {
        platform::PropertyBag bag;
        bool modeNamed = false;
        for (const auto& [name, value] : params) {
            bag.Add(name, value);
            modeNamed = modeNamed || name == u"PaintingMode";
        }
        // Blit unless the case names its mode: automatic mode would take
        // OpenGL wherever a context can be made.
        if (!modeNamed)
            bag.Add(u"PaintingMode", u"1");
        bag.Add(u"IP", m_host);
        bag.Add(u"Port", u"80");
        const std::string port = std::to_string(camera ? camera->HttpPort() : 9);
        bag.Add(u"WebPort", std::u16string(port.begin(), port.end()));
        bag.Add(u"Encryption", u"0");
        m_ctrl = std::make_unique<control::CTavrelPlugInCtrl>();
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
    void ClearTraces() {
        std::lock_guard lock(m_traceMutex);
        m_traces.clear();
    }

    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& box : m_boxes->Records())
            texts.push_back(box.text);
        return texts;
    }

    // What the video window shows. In GPU mode the OpenGL window draws
    // outside Qt's painting, so the X server's copy of it is read.
    QImage ShownImage() const {
        if (QWidget* gl = Window()->GlContainer(); gl && gl->isVisible()) {
            const QPoint origin = gl->mapToGlobal(QPoint(0, 0));
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, origin.x(), origin.y(), gl->width(), gl->height())
                .toImage();
        }
        return Window()->grab().toImage();
    }

    // True when the window shows the camera's grey, yellow and cyan bars
    // across the picture's upper part, each channel within `tolerance`.
    bool ShowsColourBars(int tolerance = 40) {
        const QImage image = ShownImage();
        const int y = image.height() / 4;
        auto near = [tolerance](QColor c, int r, int g, int b) {
            return std::abs(c.red() - r) < tolerance && std::abs(c.green() - g) < tolerance &&
                   std::abs(c.blue() - b) < tolerance;
        };
        return near(image.pixelColor(image.width() * 1 / 14, y), 192, 192, 192) &&
               near(image.pixelColor(image.width() * 3 / 14, y), 192, 192, 0) &&
               near(image.pixelColor(image.width() * 5 / 14, y), 0, 192, 192);
    }

    // The size of the picture last handed over, as the paint sees it (in
    // painter mode the buffer is the picture's own size).
    QSize PaintedPictureSize() {
        present::PaintFrame frame;
        if (!Window()->Presenter() || !Window()->Presenter()->AcquireFrameForPaint(frame))
            return {};
        return {frame.width, frame.height};
    }

    std::u16string m_host = u"127.0.0.1"; // the page's IP parameter: the camera's host
    std::unique_ptr<control::CTavrelPlugInCtrl> m_ctrl;
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_oldPolicy;
    platform::Timing m_oldTiming;
    platform::TraceSink m_oldSink;
    std::mutex m_traceMutex;
    std::vector<std::string> m_traces; // guarded by m_traceMutex
};

} // namespace tavrel::test
