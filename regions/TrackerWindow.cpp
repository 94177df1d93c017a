#include "regions/TrackerWindow.h"

#include "platform/FaultSwitches.h"
#include "platform/Trace.h"
#include "res/DialogBuilder.h"

#include <QLabel>

namespace tavrel::regions {

TrackerWindow::TrackerWindow() : m_connection(std::make_unique<net::CameraConnection>()) {}

TrackerWindow::~TrackerWindow() = default;

void TrackerWindow::ApplySettings(const control::ConnectionSettings& settings) {
    host = settings.host;
    codeText = settings.codeText;
    webPortText = settings.webPortText;
    webPort = settings.webPort;
    encryption = settings.encryption;
    lang = settings.lang;
    m_connection->credentials = settings.credentials;
}

bool TrackerWindow::Create(QWidget* parent) {
    const res::DialogTemplate* dialogTemplate = res::FindDialogTemplate(res::kTrackerDialog);
    if (!dialogTemplate || platform::FaultSwitchOn("create-tracker-window"))
        return false;
    setParent(parent);
    auto controls = res::ApplyDialogTemplate(*this, *dialogTemplate);
    m_connectingText = static_cast<QLabel*>(controls.at(res::kTrackerConnectingText));
    return true;
}

void TrackerWindow::SelectEditorTexts() {
    ui::SelectEditorTexts(lang, m_texts);
}

int32_t TrackerWindow::StartEditor() {
    // Until the editor is built, say so and report a window that did not
    // start, rather than "1" over an empty panel.
    platform::Trace("regions", "StartEditor: the region editor is not built yet");
    return 0;
}

void TrackerWindow::StopEditor() {}

} // namespace tavrel::regions
