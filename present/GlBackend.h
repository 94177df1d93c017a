#pragma once
// The OpenGL back end (painting mode 2). Its set-up proves that an OpenGL
// context can be made (a QOpenGLContext current on a QOffscreenSurface) and
// reads the largest texture the driver takes; automatic mode chooses it
// wherever that works. The decoding thread writes each picture into a
// triple-buffered picture surface in the display's format and hands it over
// like the painter does; the GUI thread's GlPictureWindow uploads it into the
// picture texture, draws it into a back buffer of the picture's size and
// presents the zoom selection of that back buffer into the video window.
//
// Failure texts this back end reaches: "DirectX: cannot load d3d9.dll" (no
// context can be made: no display, or QT_XCB_GL_INTEGRATION=none),
// "DirectX: Could not create Direct3D9 instance." (the context can't be made
// current), "DirectX: Could not read adapter capabilities." (no texture size
// limit), "Get BPP and CSP failed." (a display depth the decoders can't
// write), and for a picture larger than the texture limit "DirectX: Failed to
// create texture." followed by "DirectX: Direct3DVoutResetDevice() failed.",
// each shown once per new picture size and traced for every further frame.
#include "present/FrameSurface.h"
#include "present/PresenterBackend.h"

#include <QtGlobal>

#include <atomic>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

namespace tavrel::present {

class GlBackend final : public PresenterBackend {
  public:
    GlBackend();
    ~GlBackend() override;

    std::string_view Name() const override { return "gpu"; }
    int32_t PaintingMode() const override;
    // True where an OpenGL context can be made (probed once per process, on
    // the GUI thread) and windows reach a screen (not the offscreen
    // platform).
    bool AutoSelectable() const override;
    std::string_view FallbackText() const override { return "Can't initialize Direct3D."; }
    // LoadDirect3D, then the display depth.
    BackendInit Init(VideoPresenter& presenter) override;
    void Release() override;

    bool Shows(int32_t width, int32_t height) const override;
    SurfaceLock LockSurface(VideoPresenter& presenter, int32_t width, int32_t height) override;
    void PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) override;
    // H.264 pictures go to the window as planes; its shader converts them.
    bool TakesPlanes() const override { return true; }
    void PresentPlanes(VideoPresenter& presenter, const PlanarPicture& picture) override;

    // GUI thread: makes an OpenGL context current on an offscreen surface and
    // reads GL_MAX_TEXTURE_SIZE. False with `failure` set to the traced text.
    bool LoadDirect3D(std::string_view& failure);
    // The texture size limit read by the set-up (or the test's lower one).
    int32_t MaxTextureSize() const { return m_maxTextureSize.load(); }
    // The picture resets so far (a new picture size each); any thread.
    int32_t Resets() const { return m_resets.load(); }

    // Tests: a lower texture limit than the driver's for the next set-ups
    // (0 switches it off). llvmpipe takes 16384, which no camera reaches.
    static void SetMaxTextureSizeForTest(int32_t limit);

  private:
    // Decoding thread: a new picture size. Checks it against the texture
    // limit and makes the picture surface (unless the pictures come as
    // planes), or shows the reset's failure texts once.
    bool Reset(VideoPresenter& presenter, int32_t width, int32_t height, bool surface);
    // The rectangles and the hand-over's window rectangle; false when
    // nothing is to be shown.
    bool Rectangles(VideoPresenter& presenter, int32_t width, int32_t height, IntRect& window);

    std::unique_ptr<QOffscreenSurface> m_surface; // GUI thread
    std::unique_ptr<QOpenGLContext> m_context;    // GUI thread
    std::atomic<int32_t> m_maxTextureSize{0};
    std::atomic<int32_t> m_resets{0};

    // Decoding thread, or the GUI thread while none runs.
    std::shared_ptr<FrameSurface> m_picture;
    int32_t m_width = 0; // the size of the last reset, failed or not
    int32_t m_height = 0;
    bool m_resetFailed = false;
};

} // namespace tavrel::present
