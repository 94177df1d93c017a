#include "present/D3DFullScreen.h"

#include "platform/Timing.h"
#include "platform/Trace.h"
#include "present/GlPictureWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace tavrel::present {

D3DFullScreen::D3DFullScreen(VideoPresenter& presenter)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_glWindow = new GlPictureWindow(presenter, this, true);
    m_container = QWidget::createWindowContainer(m_glWindow, this);
    m_container->setMouseTracking(true);
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, &D3DFullScreen::OnDelayedClick);
    m_hoverTimer.setSingleShot(true);
    connect(&m_hoverTimer, &QTimer::timeout, this, &D3DFullScreen::OnHover);
}

D3DFullScreen::~D3DFullScreen() {
    // Never leave the pointer blank behind a window that is gone.
    SetCursorHidden(false);
}

void D3DFullScreen::ShowFullScreen() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    setGeometry(screen);
    m_container->setGeometry(0, 0, screen.width(), screen.height());
    show();
    raise();
    activateWindow();
    setFocus();
    m_hidden = 0;
    m_hoverTimer.start(platform::CurrentTiming().hoverMs);
    if (hiddenChanged)
        hiddenChanged(false);
    RequestPaint();
}

void D3DFullScreen::HideFullScreen() {
    m_clickTimer.stop();
    m_hoverTimer.stop();
    m_clickPending = false;
    hide();
    m_hidden = 1;
    SetCursorHidden(false);
    if (hiddenChanged)
        hiddenChanged(true);
}

void D3DFullScreen::RequestPaint() {
    if (m_hidden == 0)
        m_glWindow->update();
}

void D3DFullScreen::SetCursorHidden(bool hidden) {
    m_cursorHidden = hidden;
    // The blank pointer belongs to these two windows only, so it can't
    // outlive them on the rest of the screen.
    for (QWidget* widget : {static_cast<QWidget*>(this), m_container}) {
        if (hidden)
            widget->setCursor(Qt::BlankCursor);
        else
            widget->unsetCursor();
    }
    if (hidden)
        m_glWindow->setCursor(Qt::BlankCursor);
    else
        m_glWindow->unsetCursor();
}

void D3DFullScreen::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        setFocus();
        HideFullScreen();
        return;
    }
    QWidget::keyPressEvent(event);
}

void D3DFullScreen::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A second click within clickMs is a double click and cancels this one.
    m_clickPending = true;
    m_clickTimer.start(platform::CurrentTiming().clickMs);
}

void D3DFullScreen::OnDelayedClick() {
    if (!m_clickPending)
        return;
    m_clickPending = false;
    setFocus();
    if (m_cursorHidden)
        SetCursorHidden(false);
    m_hoverTimer.start(platform::CurrentTiming().hoverMs);
}

void D3DFullScreen::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    HideFullScreen();
}

void D3DFullScreen::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position().toPoint();
    // Only a move that changes both coordinates shows the pointer again.
    if (m_pointer.x() != m_lastHover.x() && m_pointer.y() != m_lastHover.y() && m_cursorHidden)
        SetCursorHidden(false);
    m_hoverTimer.start(platform::CurrentTiming().hoverMs);
}

void D3DFullScreen::OnHover() {
    if (m_hidden != 0)
        return;
    m_lastHover = m_pointer;
    if (m_pointer.x() > 0 && m_pointer.y() > 0)
        SetCursorHidden(true);
    // The next rest is timed from the next move; a resting pointer needs no
    // polling.
}

void D3DFullScreen::leaveEvent(QEvent* event) {
    // Leaving carries no position: the test of a move to (0, 0).
    if (m_lastHover.x() != 0 && m_lastHover.y() != 0 && m_cursorHidden)
        SetCursorHidden(false);
    QWidget::leaveEvent(event);
}

void D3DFullScreen::closeEvent(QCloseEvent* event) {
    // Alt+F4 leaves full screen like Esc; the window lives on for the next time.
    event->ignore();
    HideFullScreen();
}

} // namespace tavrel::present
