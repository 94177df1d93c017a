#pragma once
// The live-video window (dialog 101): a child of the control that owns one
// control's whole pipeline. The control constructs it with itself, fills its
// settings from the page, creates its window in StartRun and starts it with
// StartPipeline; at teardown it calls StopPipeline and deletes it.
// GUI thread only, apart from the members the worker threads share (each
// commented with who writes it).
#include "control/ConnectionSettings.h"
#include "net/CameraConnection.h"
#include "ui/AboutWindow.h"
#include "ui/InterfaceTexts.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;

namespace tavrel::video {

class MainWindow : public QDialog {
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

    // Starts devices, network and worker threads: 1 running, 0 not started.
    // Placeholder until the live pipeline exists: starts nothing, returns 1.
    int32_t StartPipeline();
    // Ends the threads and releases everything; safe when StartPipeline never
    // ran. Placeholder until the live pipeline exists: releases nothing.
    void StopPipeline();
    // Destroys the digital-zoom window's window, first at teardown.
    // Placeholder until the zoom window exists.
    void DestroyZoomWindow();

    QLabel* ConnectingText() const { return m_connectingText; }
    const net::CameraConnection& Connection() const { return *m_connection; }
    const ui::WindowTexts& Texts() const { return m_texts; }
    ui::AboutWindow& About() { return m_aboutWindow; }

    // Composed by StartRun from the host and web port text.
    std::u16string userCountUrl;
    std::u16string rtspQueryUrl;
    // The control's client size, set by StartRun.
    int32_t windowClientWidth = 0;
    int32_t windowClientHeight = 0;

    const control::ConnectionSettings& Settings() const { return m_settings; }

protected:
    // Esc must not close the video window (it leaves full-window view instead).
    void reject() override {}

private:
    const net::CameraCredentials* QueryCredentials() const;

    control::ConnectionSettings m_settings;
    std::unique_ptr<net::CameraConnection> m_connection;
    ui::WindowTexts m_texts;
    ui::AboutWindow m_aboutWindow;
    QLabel* m_connectingText = nullptr; // control 221
};

} // namespace tavrel::video
