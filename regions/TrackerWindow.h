#pragma once
// The motion-detection region editor (dialog 206), shown instead of the live
// video when the page sets MDMode. The control constructs it with itself and
// creates its window only in region-editor mode. It shows one still picture
// from the camera with the three regions over it (regions/RegionModel.h), and
// below the picture the band of region switches, sensitivity sliders,
// "Refresh" and "Save". The regions are loaded from the camera's parameter CGI
// at start-up and whenever the editor itself is shown again, and written back
// by "Save" (regions/RegionConfig.h).
//
// GUI thread only. The fetch, the loads and the save block that thread (the
// fetch for at most Timing::stillFetchMs). After StopEditor every handler
// returns at once; the connection and the buffers live until the destructor.
#include "control/ConnectionSettings.h"
#include "net/CameraConnection.h"
#include "regions/RegionModel.h"
#include "ui/InterfaceTexts.h"

#include <QDialog>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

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

    // Reads MD1, MD2 and MD3 from the camera into the regions, the check boxes
    // and the sliders. A failed request shows "Loading region CGI error" once;
    // the regions not read keep their defaults.
    void LoadRegionConfig();
    // Writes the three regions in one update. A failure (no reply, or a status
    // outside 2xx) shows "Saving region CGI error" and enables "Save" again.
    void SaveRegionConfig();

    // Opens the camera connection and fetches the first picture: non-zero on
    // success. A failed open shows the window box "Can't initialize network
    // connection." captioned "Error" and returns 0.
    int32_t StartEditor();
    // Fetches one still picture into the image buffer.
    void FetchStillImage();
    // "Refresh": fetches again unless the last accepted click is at most
    // Timing::refreshMs old.
    void OnRefresh();
    // Closes the camera connection. Runs once, from the control's teardown or
    // the window's close; every later call and handler does nothing.
    void StopEditor();
    bool Stopped() const { return m_stopped; }

    QLabel* ConnectingText() const { return m_connectingText; }
    const ui::EditorTexts& Texts() const { return m_texts; }
    const RegionModel& Regions() const { return m_model; }
    // The picture area: client width x (client height - 200), at the top.
    QRect PictureArea() const;
    // How many fetches returned a length (connected), for tests and traces.
    int32_t FetchCount() const { return m_fetchCount; }
    int32_t ImageLength() const { return m_imageLength; }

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
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void OnRegionCheck(int i);
    void OnSensitivityDraw(int i);
    void OnEditorPaint();
    void PlaceBand();
    void DecodeIfNew();
    QPoint ToModel(QPoint widget) const;
    QRect ToWidget(const platform::TrackerRect& r) const;
    void CancelDrag();

    // Shared with a fetch under way, so that a teardown inside a box that the
    // fetch raised frees neither while the fetch still uses them.
    std::shared_ptr<net::CameraConnection> m_connection;
    std::shared_ptr<std::vector<uint8_t>> m_image; // 393,216 bytes
    int32_t m_imageLength = 0;
    int32_t m_fetchCount = 0;   // fetches that returned a length
    int32_t m_decodedFetch = 0; // the fetch whose picture m_picture holds
    QImage m_picture;           // the last picture that decoded; null before

    RegionModel m_model;
    bool m_networkOpen = false;
    bool m_stopped = false;
    bool m_hiddenItself = false; // the editor was hidden on its own, not with its parent
    int64_t m_lastRefreshMs = 0; // steady clock, when the last accepted fetch ended
    bool m_refreshedOnce = false;

    ui::EditorTexts m_texts;
    QLabel* m_connectingText = nullptr; // control 241
    QLabel* m_sensitivityText = nullptr;
    std::array<QCheckBox*, kRegionCount> m_checks{};
    std::array<QSlider*, kRegionCount> m_sliders{};
    std::array<QLabel*, kRegionCount> m_values{};
    QPushButton* m_refresh = nullptr;
    QPushButton* m_save = nullptr;
    std::vector<std::pair<QWidget*, QRect>> m_band; // band controls at their template places
};

} // namespace tavrel::regions
