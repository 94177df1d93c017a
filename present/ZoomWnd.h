#pragma once
// The digital-zoom window (template 207): a parentless tool window that shows
// the whole picture as a 160 x 120 preview with the green selection, the zoom
// factor slider and the "Enable" box. While enabled, the video window shows
// only the selection: every change of the selection is handed to the
// presenter's zoomRect at once.
//
// The selection's arithmetic is present/ZoomSelection.h; this window feeds it
// the pointer and the controls and draws it. The preview is drawn from the
// picture the video window painted last, reduced on the GUI thread while the
// window is shown; in GPU mode the OpenGL window hands it over already
// reduced on the GPU.
//
// GUI thread only.
#include "present/PresenterTypes.h"
#include "present/ZoomSelection.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QSlider;

namespace tavrel::present {
class VideoPresenter;
}

namespace tavrel::present_ui {

class ZoomWnd : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 370;
    static constexpr int kHeight = 185;

    ZoomWnd();
    ~ZoomWnd() override;

    // Keeps the presenter and the video size and makes the 160 x 120 preview
    // image in the display's depth. False, after the box "Can't create zoom
    // image buffer.", when it can't be made (or the fault switch
    // create-zoom-image is on). Otherwise hands the selection to the presenter.
    bool InitZoom(uint32_t bitsPerPixel, int32_t videoWidth, int32_t videoHeight,
                  present::VideoPresenter* presenter, int32_t paintingMode);
    // Builds the window from template 207, hidden, with the texts below.
    // False when it can't be made (or the fault switch create-zoom-window is
    // on). Shown and enabled are then clear.
    bool Create();

    // Shows the window with its top-left corner at the screen's centre, or
    // hides it. Closing it hides it too.
    void ShowWindow();
    void HideWindow();

    // A picture the video window painted, in the display's format: reduced
    // into the preview and drawn, while the window is shown.
    void UpdatePreview(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                       present::PixelFormat format);

    const present::ZoomSelection& Selection() const { return m_selection; }
    const QImage& Preview() const { return m_preview; }
    QSlider* Slider() const { return m_slider; }
    QCheckBox* EnableBox() const { return m_enableBox; }
    QLabel* PercentLabel() const { return m_percentLabel; }

    // Set by the video window before Create: box 243, label 253, caption.
    std::u16string enableText = u"Enable";
    std::u16string factorText = u"Zoom Factors :";
    std::u16string captionText = u"Digital Zoom";
    // The window is shown; cleared by closing or hiding it.
    bool shown = false;
    bool created = false;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc must not close or reject it.
    void reject() override {}

  private:
    // The selection changed: the controls, the presenter, the pointer's shape.
    void SelectionChanged();
    void UpdatePointerShape(int32_t x, int32_t y);

    present::ZoomSelection m_selection;
    present::VideoPresenter* m_presenter = nullptr;
    QImage m_preview; // 160 x 120 in the display's format
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    int32_t m_paintingMode = 0;
    QSlider* m_slider = nullptr;      // control 241
    QLabel* m_percentLabel = nullptr; // control 242
    QCheckBox* m_enableBox = nullptr; // control 243
    QLabel* m_factorLabel = nullptr;  // control 253
    bool m_settingSlider = false;     // a programmatic setValue runs
};

} // namespace tavrel::present_ui
