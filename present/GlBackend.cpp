#include "present/GlBackend.h"

#include "platform/MessageBoxes.h"
#include "platform/Trace.h"
#include "present/VideoPresenter.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <optional>

namespace tavrel::present {

namespace {

constexpr std::string_view kTraceObject = "gpu";

std::atomic<int32_t> g_testTextureLimit{0};

bool OnGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Can this process make an OpenGL context at all? The platform plug-in's GL
// integration is chosen once per process, so one probe answers for all.
bool ProbeOpenGl() {
    static std::optional<bool> result;
    if (!result) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !OnGuiThread()) {
            return false;
        }
        QOpenGLContext context;
        result = context.create();
    }
    return *result;
}

} // namespace

GlBackend::GlBackend() = default;

GlBackend::~GlBackend() {
    Release();
}

int32_t GlBackend::PaintingMode() const {
    return kPaintingGpu;
}

bool GlBackend::AutoSelectable() const {
    // The offscreen platform has no screen to present to, and its windows
    // are read back with QWidget::grab(), which misses an OpenGL window's
    // picture: automatic mode keeps blit there (mode 2 still runs OpenGL).
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    return ProbeOpenGl();
}

void GlBackend::SetMaxTextureSizeForTest(int32_t limit) {
    g_testTextureLimit = limit;
}

bool GlBackend::LoadDirect3D(std::string_view& failure) {
    // Contexts and surfaces belong to the GUI thread of a GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !OnGuiThread()) {
        failure = "DirectX: cannot load d3d9.dll";
        return false;
    }
    // Qt's default channel sizes: the screen's own visual (5-6-5 at depth 16).
    m_context = std::make_unique<QOpenGLContext>();
    if (!m_context->create()) {
        failure = "DirectX: cannot load d3d9.dll";
        return false;
    }
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(m_context->format());
    m_surface->create();
    if (!m_surface->isValid() || !m_context->makeCurrent(m_surface.get())) {
        failure = "DirectX: Could not create Direct3D9 instance.";
        return false;
    }
    GLint maxTexture = 0;
    m_context->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    m_context->doneCurrent();
    if (maxTexture <= 0) {
        failure = "DirectX: Could not read adapter capabilities.";
        return false;
    }
    const int32_t limit = g_testTextureLimit.load();
    m_maxTextureSize = limit > 0 && limit < maxTexture ? limit : maxTexture;
    platform::TraceF(kTraceObject, "OpenGL %d.%d%s, textures up to %d",
                     m_context->format().majorVersion(), m_context->format().minorVersion(),
                     m_context->isOpenGLES() ? " ES" : "", m_maxTextureSize.load());
    return true;
}

BackendInit GlBackend::Init(VideoPresenter& presenter) {
    std::string_view failure;
    if (!LoadDirect3D(failure))
        return {false, failure, std::nullopt};
    // The picture texture takes the display's layout, the depth read at the
    // start; it holds for the whole run, whatever the later resets see.
    if (!presenter.QueryDisplayDepth())
        return {false, "Get BPP and CSP failed.", std::nullopt};
    m_width = m_height = 0;
    m_resetFailed = false;
    return {true, {}, std::nullopt};
}

void GlBackend::Release() {
    m_picture.reset();
    m_width = m_height = 0;
    m_resetFailed = false;
    m_surface.reset();
    m_context.reset();
}

bool GlBackend::Shows(int32_t width, int32_t height) const {
    // Any size: a picture over the texture limit shows its failure texts
    // here rather than going to the painter.
    return width > 0 && height > 0;
}

bool GlBackend::Reset(VideoPresenter& presenter, int32_t width, int32_t height, bool surface) {
    m_width = width;
    m_height = height;
    m_picture.reset();
    m_resetFailed = false;
    ++m_resets;
    presenter.backWidth = width;
    presenter.backHeight = height;
    const int32_t limit = m_maxTextureSize.load();
    if (width > limit || height > limit) {
        m_resetFailed = true;
        platform::TraceF(kTraceObject, "%dx%d exceeds the texture limit %d", width, height, limit);
        platform::ShowMessageBox(platform::BoxKind::Unowned, u"",
                                 u"DirectX: Failed to create texture.");
        platform::ShowMessageBox(platform::BoxKind::Unowned, u"",
                                 u"DirectX: Direct3DVoutResetDevice() failed.");
        return false;
    }
    if (!surface)
        return true;
    m_picture = presenter.AllocateSurface(width, height, Buffering::Triple);
    if (!m_picture) {
        m_resetFailed = true;
        platform::ShowMessageBox(platform::BoxKind::Unowned, u"",
                                 u"DirectX: Failed to create picture surface.");
        platform::ShowMessageBox(platform::BoxKind::Unowned, u"",
                                 u"DirectX: Direct3DVoutResetDevice() failed.");
        return false;
    }
    return true;
}

SurfaceLock GlBackend::LockSurface(VideoPresenter& presenter, int32_t width, int32_t height) {
    if (width != m_width || height != m_height || (!m_picture && !m_resetFailed)) {
        if (!Reset(presenter, width, height, true))
            return {};
    } else if (m_resetFailed || !m_picture) {
        // Each text once per reset: a box per frame would stall this thread.
        platform::TraceF(kTraceObject, "no picture surface for %dx%d", width, height);
        return {};
    }
    return {m_picture->Back(), m_picture->Pitch(), m_picture->Height()};
}

bool GlBackend::Rectangles(VideoPresenter& presenter, int32_t width, int32_t height,
                           IntRect& window) {
    // The destination is the window's client rectangle, not clipped: OpenGL
    // draws inside its own window.
    if (!presenter.ComputeRects(width, height) || !presenter.ClampSource(width, height))
        return false;
    const IntRect& dst = presenter.dstRect;
    window = {0, 0, dst.Width(), dst.Height()};
    return true;
}

void GlBackend::PresentSurface(VideoPresenter& presenter, int32_t width, int32_t height) {
    if (!m_picture || m_picture->Width() != width || m_picture->Height() != height)
        return;
    if (IntRect window; Rectangles(presenter, width, height, window))
        presenter.HandOver(m_picture, width, height, window, true);
}

void GlBackend::PresentPlanes(VideoPresenter& presenter, const PlanarPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0)
        return;
    if (picture.width != m_width || picture.height != m_height || m_picture) {
        if (!Reset(presenter, picture.width, picture.height, false))
            return;
    } else if (m_resetFailed) {
        platform::TraceF(kTraceObject, "no texture for %dx%d", picture.width, picture.height);
        return;
    }
    if (IntRect window; Rectangles(presenter, picture.width, picture.height, window))
        presenter.HandOverPlanes(picture, window);
}

} // namespace tavrel::present
