#pragma once
// The full-screen window of GPU mode (template 208): parentless, frameless,
// above every other window, at the primary screen's geometry (set
// explicitly: without a window manager showFullScreen() resizes nothing).
// Its OpenGL window presents the same source rectangle of the back buffer as
// the video window, stretched over the whole screen. It is hidden, not
// deleted, when the user leaves it.
//
// Input: Enter or Esc, or a double click, hides it. A single click waits
// clickMs so that a double click can cancel it, then takes the focus and
// shows the pointer. The pointer hides after resting hoverMs over the window
// (only where x and y are both above 0); a move that changes both x and y
// from where it rested shows it again. Closing the window (Alt+F4) hides it
// like Esc.
//
// GUI thread only.
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tavrel::present {

class GlPictureWindow;
class VideoPresenter;

class D3DFullScreen : public QWidget {
    Q_OBJECT
  public:
    explicit D3DFullScreen(VideoPresenter& presenter);
    ~D3DFullScreen() override;

    // Shows it over the primary screen, or hides it; each tells
    // `hiddenChanged` (the presenter's owner keeps fullScreenHidden).
    void ShowFullScreen();
    void HideFullScreen();
    // 1 while hidden, 0 while shown.
    int32_t FullScreenHidden() const { return m_hidden; }
    bool CursorHidden() const { return m_cursorHidden; }

    // Asks the OpenGL window to draw the newest frame (while shown).
    void RequestPaint();
    GlPictureWindow* GlWindow() const { return m_glWindow; }

    std::function<void(bool hidden)> hiddenChanged;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override {}

  private:
    void OnDelayedClick();
    void OnHover();
    void SetCursorHidden(bool hidden);

    GlPictureWindow* m_glWindow = nullptr; // owned by its container
    QWidget* m_container = nullptr;
    QTimer m_clickTimer;
    QTimer m_hoverTimer;
    QPoint m_lastHover{-1, -1};
    QPoint m_pointer;
    int32_t m_hidden = 1;
    bool m_cursorHidden = false;
    bool m_clickPending = false;
};

} // namespace tavrel::present
