#include "video/MainWindow.h"

#include "control/ParamQueries.h"
#include "platform/FaultSwitches.h"
#include "platform/Trace.h"
#include "res/DialogBuilder.h"

#include <QLabel>

namespace tavrel::video {

MainWindow::MainWindow() : m_connection(std::make_unique<net::CameraConnection>()) {}

MainWindow::~MainWindow() = default;

void MainWindow::ApplySettings(const control::ConnectionSettings& settings) {
    m_settings = settings;
    m_connection->credentials = settings.credentials;
}

bool MainWindow::Create(QWidget* parent) {
    const res::DialogTemplate* dialogTemplate = res::FindDialogTemplate(res::kMainWindowDialog);
    if (!dialogTemplate || platform::FaultSwitchOn("create-main-window"))
        return false;
    setParent(parent);
    auto controls = res::ApplyDialogTemplate(*this, *dialogTemplate);
    m_connectingText = static_cast<QLabel*>(controls.at(res::kMainConnectingText));
    return true;
}

const net::CameraCredentials* MainWindow::QueryCredentials() const {
    return m_settings.anonymMode == 1 ? nullptr : &m_connection->credentials;
}

int32_t MainWindow::CheckUser() { return control::CheckUser(userCountUrl, QueryCredentials()); }

bool MainWindow::GetRtspParameters() {
    return control::GetRtspParameters(rtspQueryUrl, QueryCredentials(), m_settings.encodingMode,
                                      *m_connection);
}

void MainWindow::SelectWindowTexts() {
    ui::SelectWindowTexts(m_settings.lang, m_texts);
    m_aboutWindow.setInformationText(m_texts.aboutInfo);
    m_aboutWindow.setCaptionText(m_texts.aboutCaption);
}

int32_t MainWindow::StartPipeline() {
    platform::Trace("video", "StartPipeline: the live pipeline is not built yet");
    return 1;
}

void MainWindow::StopPipeline() {}

void MainWindow::DestroyZoomWindow() {}

} // namespace tavrel::video
