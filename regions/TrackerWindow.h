#pragma once
// The motion-detection region editor (dialog 206), shown instead of the live
// video when the page sets MDMode. The control constructs it with itself and
// creates its window only in region-editor mode. GUI thread only.
#include "control/ConnectionSettings.h"
#include "net/CameraConnection.h"
#include "ui/InterfaceTexts.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;

namespace tavrel::regions {

class TrackerWindow : public QDialog {
    Q_OBJECT
  public:
    TrackerWindow();
    ~TrackerWindow() override;

    // Takes its copy of the page's settings: host, Code text, web port text and
    // number, Encryption, Lang, and the credentials of its camera connection.
    void ApplySettings(const control::ConnectionSettings& settings);

    // Creates the window from template 206 as a child of `parent`. False when
    // the window can't be created; the object must then be deleted unused.
    bool Create(QWidget* parent);

    // Copies the editor's texts of the page's language; before Create.
    void SelectEditorTexts();

    // Opens the camera connection and fetches the still picture: non-zero on
    // success. Until the editor is built: traces that it is not, returns 0.
    int32_t StartEditor();
    // Closes the camera connection and frees the buffers.
    // Placeholder until the editor is built.
    void StopEditor();

    QLabel* ConnectingText() const { return m_connectingText; }
    const ui::EditorTexts& Texts() const { return m_texts; }

    // Composed by StartRun from the editor's host and web port text.
    std::u16string regionListUrl;
    std::u16string regionUpdateUrl;

    std::u16string host;
    std::u16string codeText;
    std::u16string webPortText;
    int32_t webPort = 0;
    int32_t lang = 0;
    int32_t encryption = 0;

  protected:
    void reject() override {} // Esc must not close the editor

  private:
    std::unique_ptr<net::CameraConnection> m_connection;
    ui::EditorTexts m_texts;
    QLabel* m_connectingText = nullptr; // control 241
};

} // namespace tavrel::regions
