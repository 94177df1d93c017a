#pragma once
// The OpenGL window of a video window in GPU mode, shown inside the video
// window through QWidget::createWindowContainer (a QOpenGLWindow keeps its
// context there; a QOpenGLWidget would make a new one at every re-parent).
//
// Each paint takes the presenter's newest frame, uploads it into the picture
// texture at its pitch (an H.264 picture: its three planes, converted by
// GlYuvPass's shader), draws it as one quad into the back buffer (a
// render target of the picture's size) and presents the frame's source
// rectangle of the back buffer into the frame's window rectangle, smoothly
// scaled. A frame of a new size first remakes texture and back buffer (the
// reset); a reset that fails part-way releases everything, and nothing is
// drawn until all objects exist again. A lost context skips frames until the
// objects are made again on a valid context.
//
// While the digital-zoom window is shown, each successful draw also reduces
// the whole back buffer into a 160 x 120 target and reads it back for the
// zoom window's preview (the zoom window draws its selection over it, as in
// the other painting modes).
//
// The picture's fourth byte is 0, so nothing blends or tests alpha; every
// drawn pixel is opaque.
//
// GUI thread only. The native child takes mouse and key events itself; it
// passes them on to the widget named at construction.
#include "present/GlYuvPass.h"
#include "present/PresenterTypes.h"

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QOpenGLWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;
class QWidget;

namespace tavrel::present {

class VideoPresenter;

class GlPictureWindow : public QOpenGLWindow, protected QOpenGLExtraFunctions {
    Q_OBJECT
  public:
    // `forwardTo` receives this window's mouse and key events. With
    // `fillWindow` the source rectangle fills the whole window (the
    // full-screen window) instead of the frame's window rectangle.
    GlPictureWindow(VideoPresenter& presenter, QWidget* forwardTo, bool fillWindow = false);
    ~GlPictureWindow() override;

    // Called after each paint that drew a frame, with its sequence number.
    std::function<void(uint64_t)> framePainted;
    // Asked after each paint that drew a frame: while it returns true, the
    // whole picture, reduced to the zoom preview's size, is handed to
    // `previewDrawn` (blue first, 4 bytes a pixel, the fourth 255).
    std::function<bool()> previewWanted;
    std::function<void(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch)>
        previewDrawn;

    // The back buffer's size (0 x 0 before the first reset or after a
    // failed one), the resets so far and the frames drawn since the start.
    QSize BackBufferSize() const { return m_backSize; }
    int32_t Resets() const { return m_resets; }
    uint64_t FramesDrawn() const { return m_framesDrawn; }
    // Of those, the YUV pictures converted by the shader.
    uint64_t PlanarFramesDrawn() const { return m_planarFramesDrawn; }
    // The back buffer's pixels, picture row 0 at the top (null image without
    // one).
    QImage GrabBackBuffer();

    // Tests: the context counts as lost at the next paint; the paint after
    // that restores the objects. Frames skipped meanwhile are counted.
    void LoseContextForTest() { m_loseForTest = true; }
    uint64_t FramesSkipped() const { return m_framesSkipped; }

  protected:
    void initializeGL() override;
    void paintGL() override;
    bool event(QEvent* event) override;

  private:
    bool ResetObjects(int32_t width, int32_t height);
    void ReleaseObjects();
    bool Upload(const PaintFrame& frame);
    // The back buffer reduced into the preview target and read back.
    void DrawPreview();

    VideoPresenter& m_presenter;
    QWidget* m_forwardTo;
    const bool m_fillWindow;

    std::unique_ptr<QOpenGLShaderProgram> m_pictureProgram; // texture -> back buffer
    std::unique_ptr<QOpenGLShaderProgram> m_presentProgram; // back buffer -> window
    std::unique_ptr<QOpenGLVertexArrayObject> m_vao;
    GlYuvPass m_yuvPass; // H.264 pictures: planes -> back buffer
    std::unique_ptr<QOpenGLFramebufferObject> m_backBuffer;
    std::unique_ptr<QOpenGLFramebufferObject> m_previewTarget; // made while the zoom shows
    std::vector<uint8_t> m_previewPixels;
    GLuint m_pictureTexture = 0;
    QSize m_backSize;
    bool m_initialized = false;
    bool m_lost = false;
    bool m_loseForTest = false;
    int32_t m_resets = 0;
    uint64_t m_framesDrawn = 0;
    uint64_t m_planarFramesDrawn = 0;
    uint64_t m_framesSkipped = 0;
};

} // namespace tavrel::present
