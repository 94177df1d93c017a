// The GUI policy: boxes raised on worker threads appear on the GUI thread and
// hold the worker until they are dismissed, by the user or by the stop.
// A shown box runs its own event loop, so the checks run from a timer that
// fires inside it, as a user's click would.
#include "platform/GuiMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include "tests/qtsupport/WaitFor.h"
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace tavrel::platform;

namespace {

QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Calls `act` once, with the first box that is shown.
void WhenABoxShows(QObject* context, std::function<void(QMessageBox*)> act) {
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, act] {
        if (QMessageBox* box = OpenBox()) {
            timer->stop();
            timer->deleteLater();
            act(box);
        }
    });
    timer->start(10);
}

class GuiBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        m_policy = std::make_shared<GuiMessageBoxes>();
        m_old = SetMessageBoxPolicy(m_policy);
        SetApplicationTitle(u"VORevuro");
    }
    void TearDown() override { SetMessageBoxPolicy(m_old); }
    std::shared_ptr<GuiMessageBoxes> m_policy;
    std::shared_ptr<MessageBoxPolicy> m_old;
    QObject m_context;
};

} // namespace

TEST_F(GuiBoxes, WorkerWaitsUntilTheUserPressesOk) {
    std::atomic<bool> returned{false};
    QString title, text;
    bool returnedWhileShown = true;
    WhenABoxShows(&m_context, [&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        QTest::qWait(50);
        returnedWhileShown = returned;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    std::thread worker([&] {
        ShowWindowBox(nullptr, u"Can't initialize network connection.", u"Error");
        returned = true;
    });
    ASSERT_SOON(returned.load(), 30000);
    if (!returned)
        m_policy->DismissAll();
    worker.join();
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "Can't initialize network connection.");
    EXPECT_FALSE(returnedWhileShown);
}

TEST_F(GuiBoxes, DismissReleasesShownAndPendingBoxes) {
    std::atomic<int> returned{0};
    std::thread pending;
    QString title;
    WhenABoxShows(&m_context, [&](QMessageBox* box) {
        title = box->windowTitle();
        // A second worker's box is raised but not shown: this thread does not
        // return to the event loop before it dismisses everything.
        pending = std::thread([&] {
            ShowApplicationBox(u"second");
            ++returned;
        });
        while (m_policy->RequestCount() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_policy->DismissAll();
    });
    std::thread shown([&] {
        ShowApplicationBox(u"CheckUser error");
        ++returned;
    });
    // Generous: the first box of a process is slow to build under the
    // sanitizers. A failure dismisses everything, so the joins never hang.
    ASSERT_SOON_EQ(returned.load(), 2, 30000);
    if (returned != 2)
        m_policy->DismissAll();
    shown.join();
    if (pending.joinable())
        pending.join();
    EXPECT_EQ(title, "VORevuro");
    // The dismissed request never shows a box afterwards.
    QTest::qWait(50);
    EXPECT_EQ(OpenBox(), nullptr);
}

// A box raised while a stay-on-top window is shown (the video in full
// window) stays on top too, so it is never hidden behind that window.
TEST_F(GuiBoxes, BoxStaysAboveAStayOnTopWindow) {
    for (const bool onTop : {false, true}) {
        SCOPED_TRACE(onTop);
        QWidget full(nullptr, Qt::Window | Qt::FramelessWindowHint |
                                  (onTop ? Qt::WindowStaysOnTopHint : Qt::Widget));
        full.show();
        bool boxOnTop = !onTop;
        WhenABoxShows(&m_context, [&](QMessageBox* box) {
            boxOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->button(QMessageBox::Ok)->click();
        });
        ShowWindowBox(&full, u"Recording has been stopped.", u"Warning");
        EXPECT_EQ(boxOnTop, onTop);
    }
}
