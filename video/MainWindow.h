#pragma once
// The live-video window (dialog 101): a child of the control that owns one
// control's pipeline (video/LivePipeline.h: the rings and their lock, the
// presenter, the camera connection and the sound that the worker threads
// share), starts and joins the worker threads, and paints what the presenter
// hands over. The control constructs it with itself, fills its settings from
// the page, creates its window in StartRun and starts it with StartPipeline;
// at teardown it calls StopPipeline and deletes it.
//
// Threads. Widgets are touched on the GUI thread only. The worker threads see
// only the pipeline, never this window; they reach the window through the
// PresenterTarget and PipelineWindow calls, which queue their work to the GUI
// thread and return at once.
#include "control/ConnectionSettings.h"
#include "present/PresenterTarget.h"
#include "ui/AboutWindow.h"
#include "ui/InterfaceTexts.h"
#include "video/LivePipeline.h"

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QLabel;
class QMenu;
class QAction;

namespace tavrel::present_ui {
class ZoomWnd;
}

namespace tavrel::present {
class D3DFullScreen;
class GlPictureWindow;
} // namespace tavrel::present

namespace tavrel::video {

class MainWindow : public QDialog, public present::PresenterTarget, public PipelineWindow {
    Q_OBJECT
  public:
    MainWindow();
    ~MainWindow() override;

    // Takes the page's settings: host, ports, modes, language and the
    // credentials of the camera connection.
    void ApplySettings(const control::ConnectionSettings& settings);

    // Creates the window from template 101 as a child of `parent`. False when
    // the window can't be created; the object must then be deleted unused.
    bool Create(QWidget* parent);

    // Asks the camera for its viewer counts: 1 go ahead, 0 no free slot, 2 a
    // wrong account (MaxUsers above 50 or negative).
    int32_t CheckUser();
    // Reads the RTSP port and path of the stream kind into the connection.
    bool GetRtspParameters();
    // Copies the texts of the page's language into this window and the windows
    // it owns.
    void SelectWindowTexts();

    // Starts the presenter, network and worker threads of the encoding:
    // 1 running, 0 not started (what was set up stays until StopPipeline).
    // GUI thread, once, after the window is shown.
    int32_t StartPipeline();
    // True from a StartPipeline that returned 1 until StopPipeline.
    bool PipelineStarted() const { return m_pipelineStarted; }
    // Wakes and joins every worker thread, then releases the network, rings
    // and presenter. Safe when StartPipeline never ran or failed. GUI thread,
    // once; returns well within a second wherever the threads are.
    void StopPipeline();
    // First at teardown: hides the digital-zoom window. The window object is
    // deleted with this one, after StopPipeline has joined the threads that
    // serve its preview.
    void DestroyZoomWindow();

    // --- view modes (GUI thread) ---

    // FitWindow's text: the number after the first "w=" is the fit width, the
    // one after the first "h=" the fit height; a missing key keeps its value.
    void FitWindow(std::string_view text);
    // IsFitWindow's text: the fit flag, read as a base-10 number.
    void IsFitWindow(std::string_view text);
    // Embedded view <-> full window. Outside GPU mode this window becomes a
    // frameless stay-on-top window over the primary screen and back; in GPU
    // mode the full-screen window is shown or hidden instead.
    void ToggleFullWindow();
    // Shows or hides the digital-zoom window.
    void ToggleZoomWindow();
    // True while full window (or GPU mode's full screen) is on.
    bool FullWindowOn() const { return m_pipeline->fullScreenHidden == 0; }
    // The pointer was hidden over the video after resting there.
    bool CursorHidden() const { return m_cursorHidden; }
    // The context menu (menu 203) once the pipeline started; null before.
    QMenu* ContextMenu() const { return m_contextMenu; }
    // The zoom window, or null when it could not be made.
    present_ui::ZoomWnd* ZoomWindow() const { return m_zoomWindow.get(); }
    // GPU mode: the full-screen window that full window shows and hides. Set
    // by the GPU back end once it made that window; null until then (a double
    // click then does nothing but trace).
    void SetFullScreenWindow(QWidget* window) { m_fullScreenWindow = window; }
    QWidget* FullScreenWindow() const { return m_fullScreenWindow; }
    // Widgets besides this one that show the blank pointer while it is
    // hidden (GPU mode's native child). GUI thread.
    void AddCursorWidget(QWidget* widget);

    // A context-menu command (control/Dispatch.h's kCommandMute, ...), sent
    // by the host until the menu exists. True when the window handles it.
    // GUI thread.
    bool OnCommand(int32_t commandId);
    // The mute command: toggles the sound output's muted flag. Reception goes
    // on; a new start unmutes.
    void ToggleMute();

    // PresenterTarget: called by the decoding thread.
    void RequestPaint() override;
    // The repaint a RequestPaint posted, on the GUI thread.
    Q_INVOKABLE void OnPaintRequested();
    present::IntRect ClientRectOnScreen() const override;
    present::IntRect VisibleRectOnScreen() const override;
    // PipelineWindow: hides control 221 from any thread; the hide runs on the
    // GUI thread.
    void HideConnectingText() override;

    // Starts recording into the record folder under the record name (the
    // pipeline's saveTargets): 0 when the file is open and recording, -1
    // otherwise (also after StopPipeline began). GUI thread.
    int32_t StartRecording();
    // 0 when the file was finished with its index and rates; -1 otherwise.
    int32_t StopRecording();
    // Whether a recording runs now; a failed write or a roll-over that could
    // not open its file ends it without a call. Any thread.
    bool Recording() const { return m_pipeline->Recording(); }
    // PipelineWindow: shows a recording's box on the GUI thread, in order.
    void ShowRecordingBox(const std::u16string& text) override;
    // The queued show of the oldest recording box, on the GUI thread.
    Q_INVOKABLE void OnRecordingBox();

    // Tests: the screen coordinates of this window are reported shifted by
    // (x, y), as on a desktop whose screen does not start at the origin.
    void SetScreenOffsetForTest(int32_t x, int32_t y);

    QLabel* ConnectingText() const { return m_connectingText; }
    // GPU mode: the OpenGL window inside this one and its holder, from the
    // start until the stop; null in other modes.
    present::GlPictureWindow* GlWindow() const { return m_glWindow; }
    QWidget* GlContainer() const { return m_glContainer; }
    // GPU mode: the full-screen window (template 208), hidden until shown;
    // null in other modes and outside a start.
    present::D3DFullScreen* FullScreen() const { return m_fullScreen; }
    LivePipeline& Pipeline() { return *m_pipeline; }
    const net::CameraConnection* Connection() const { return m_pipeline->Connection(); }
    present::VideoPresenter* Presenter() const { return m_pipeline->PresenterObject(); }
    const audio::AudioOutput* AudioOutputObject() const { return m_pipeline->AudioOutputObject(); }
    const ui::WindowTexts& Texts() const { return m_texts; }
    ui::AboutWindow& About() { return m_aboutWindow; }
    const control::ConnectionSettings& Settings() const { return m_pipeline->settings; }

    // Composed by StartRun from the host and web port text.
    std::u16string userCountUrl;
    std::u16string rtspQueryUrl;
    // The primary screen's size at construction.
    const int32_t screenWidth;
    const int32_t screenHeight;

  protected:
    // Esc must not close the video window (it leaves full-window view instead).
    void reject() override {}
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool GpuMode() const;
    void EnterFullWindow();
    // Leaves full window as Esc does; nothing when it is off.
    void LeaveFullWindow();
    void SingleClick();
    void MouseHover();
    void ShowCursorAgain();
    void HideCursor();
    void LoadContextMenu();
    void ShowAbout();
    const net::CameraCredentials* QueryCredentials() const;
    void PublishGeometry();
    void JoinWorker(std::thread& thread, const char* name);
    // GPU mode: the OpenGL window, hidden until the first picture; and its
    // removal after the workers have ended.
    void CreateGlView();
    void DestroyGlView();

    std::unique_ptr<LivePipeline> m_pipeline;
    ui::WindowTexts m_texts;
    ui::AboutWindow m_aboutWindow;
    QLabel* m_connectingText = nullptr; // control 221

    // The worker threads; joinable only between start and stop.
    std::thread m_h264DecodeThread;
    std::thread m_mpeg4DecodeThread;
    std::thread m_mjpegDisplayThread;
    std::thread m_rtpReceiveThread;
    std::thread m_rtspAudioThread;
    std::thread m_httpAudioReceiveThread;
    std::thread m_mjpegAudioThread;
    std::thread m_talkThread;

    // The client rectangle on the screen, published by the GUI thread.
    mutable std::mutex m_geometryMutex;
    present::IntRect m_clientOnScreen; // guarded by m_geometryMutex
    // GUI thread: the test's shift of the screen coordinates.
    int32_t m_screenOffsetX = 0;
    int32_t m_screenOffsetY = 0;
    // Atomic: a repaint is posted and not yet run (decoding thread sets it,
    // GUI thread clears it), so frames never pile up events.
    std::atomic<bool> m_paintPosted{false};
    bool m_pipelineStarted = false;

    // --- view modes and input, GUI thread only ---
    QWidget* m_savedParent = nullptr; // the control, while full window is on
    QRect m_savedRect;                // the embedded place inside it
    bool m_cursorHidden = false;
    int32_t m_hoverX = -1;
    int32_t m_hoverY = -1;
    QPoint m_lastMouse;           // the pointer's last position over this window
    bool m_switchingView = false; // re-parenting for full window runs
    bool m_pendingClick = false;
    QTimer m_clickTimer; // the single click's delay (clickMs)
    QTimer m_hoverTimer; // the pointer's rest (hoverMs, then 10 ms)
    bool m_zoomShown = false;
    QMenu* m_contextMenu = nullptr; // child of this window
    QAction* m_muteAction = nullptr;
    QAction* m_aboutAction = nullptr;
    std::unique_ptr<present_ui::ZoomWnd> m_zoomWindow;
    // GPU mode's full-screen window and the widgets that share the blank
    // pointer; owned elsewhere, so held as guarded pointers.
    QPointer<QWidget> m_fullScreenWindow;
    std::vector<QPointer<QWidget>> m_cursorWidgets;
    // GPU mode only (GUI thread): the OpenGL window and the widget holding it.
    QWidget* m_glContainer = nullptr;
    present::GlPictureWindow* m_glWindow = nullptr;
    present::D3DFullScreen* m_fullScreen = nullptr; // parentless: deleted by DestroyGlView
    // Recording boxes raised by media threads, waiting for the GUI thread.
    std::mutex m_recordingBoxMutex;
    std::deque<std::u16string> m_recordingBoxes; // guarded by m_recordingBoxMutex
};

} // namespace tavrel::video
