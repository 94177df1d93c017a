/*
 * Draws each frame the presenter hands over in two passes on the GUI thread. The picture, or its
 * YUV planes through GlYuvPass, is uploaded and drawn 1:1 into an offscreen back buffer of the
 * frame's size. A second quad then samples the frame's source rectangle of that buffer into the
 * window's viewport. Programs and the vertex array object are made in initializeGL, while
 * ResetObjects remakes the texture and back buffer whenever the size changes or they were dropped,
 * and all objects are released before the context goes. paintGL is the only path that draws; it
 * also feeds the zoom preview and the framePainted callback.
 */
#include "present/GlPictureWindow.h"

#include "platform/Trace.h"
#include "present/VideoPresenter.h"
#include "present/ZoomSelection.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QWidget>

#include <algorithm>

namespace tavrel::present {

namespace {

constexpr std::string_view kTraceObject = "gpu";
// The preview target's size comes from the corners of the zoom selection's preview rectangle, so
// it always matches what the zoom window expects.
constexpr int kPreviewWidth = ZoomSelection::kPreviewRight - ZoomSelection::kPreviewLeft;
constexpr int kPreviewHeight = ZoomSelection::kPreviewBottom - ZoomSelection::kPreviewTop;

// One quad from the vertex number alone, no vertex buffer: (0,0) (1,0) (0,1)
// (1,1) as a triangle strip. `region` maps the quad's corners to texture
// coordinates: (u, v) at its bottom left and (u, v) at its top right.
constexpr const char* kVertexShader = R"(
uniform vec4 region;
out vec2 texCoord;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    texCoord = mix(region.xy, region.zw, p);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The picture as uploaded; 24- and 32-bit pictures arrive blue first.
constexpr const char* kPictureShader = R"(
uniform sampler2D picture;
uniform bool blueFirst;
in vec2 texCoord;
out vec4 colour;
void main() {
    vec4 c = texture(picture, texCoord);
    colour = vec4(blueFirst ? c.bgr : c.rgb, 1.0);
}
)";

constexpr const char* kPresentShader = R"(
uniform sampler2D backBuffer;
in vec2 texCoord;
out vec4 colour;
void main() {
    colour = vec4(texture(backBuffer, texCoord).rgb, 1.0);
}
)";

// Desktop contexts get GLSL 1.30 and ES contexts GLSL 3.00 ES; only the ES fragment stage gets
// default precisions, because ES fragment shaders have no default float precision.
QByteArray ShaderSource(const QOpenGLContext* context, bool fragment, const char* body) {
    QByteArray source = context->isOpenGLES() ? "#version 300 es\n" : "#version 130\n";
    if (context->isOpenGLES())
        source += fragment ? "precision highp float;\nprecision highp int;\n" : "";
    return source + body;
}

// Null when either stage fails to compile or the link fails, with the log traced; initializeGL
// then leaves the window uninitialized, so paintGL draws nothing but black.
std::unique_ptr<QOpenGLShaderProgram> MakeProgram(const QOpenGLContext* context,
                                                  const char* fragment) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex,
                                          ShaderSource(context, false, kVertexShader)) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                          ShaderSource(context, true, fragment)) ||
        !program->link()) {
        platform::TraceF(kTraceObject, "shader: %s", program->log().toUtf8().constData());
        return nullptr;
    }
    return program;
}

} // namespace

GlPictureWindow::GlPictureWindow(VideoPresenter& presenter, QWidget* forwardTo, bool fillWindow)
    : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate), m_presenter(presenter), m_forwardTo(forwardTo),
      m_fillWindow(fillWindow) {
    // Presents at once, never waiting for the retrace; Qt's default channel
    // sizes keep the screen's own visual.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    setFormat(format);
}

// GL objects can only be deleted with their context current, so this is skipped when initializeGL
// never ran or the context is already gone; the aboutToBeDestroyed handler has then released them.
GlPictureWindow::~GlPictureWindow() {
    if (m_initialized && context()) {
        makeCurrent();
        ReleaseObjects();
        m_yuvPass.Release();
        m_pictureProgram.reset();
        m_presentProgram.reset();
        m_vao.reset();
        doneCurrent();
    }
}

void GlPictureWindow::initializeGL() {
    initializeOpenGLFunctions();
    m_pictureProgram = MakeProgram(context(), kPictureShader);
    m_presentProgram = MakeProgram(context(), kPresentShader);
    // The quads have no vertex buffer, but core-profile contexts still need a vertex array object
    // bound for any draw call.
    m_vao = std::make_unique<QOpenGLVertexArrayObject>();
    m_vao->create();
    const bool yuv = m_yuvPass.Init(context());
    // All three must succeed; a failed shader leaves paintGL returning after the clear.
    m_initialized = m_pictureProgram && m_presentProgram && yuv;
    // The objects die with the context; a new context makes them again.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        ReleaseObjects();
        m_yuvPass.Release();
        m_pictureProgram.reset();
        m_presentProgram.reset();
        m_vao.reset();
        m_initialized = false;
        doneCurrent();
    });
}

// Leaves m_backSize at 0 x 0, which makes the next paint's size check call ResetObjects even when
// the frame size is unchanged.
void GlPictureWindow::ReleaseObjects() {
    if (m_pictureTexture)
        glDeleteTextures(1, &m_pictureTexture);
    m_pictureTexture = 0;
    m_backBuffer.reset();
    m_previewTarget.reset();
    m_backSize = {};
}

// Returns false with everything released when the texture or framebuffer can't be made, e.g. a
// size above the driver's texture limit; paintGL then skips that frame and tries again on the next
// one.
bool GlPictureWindow::ResetObjects(int32_t width, int32_t height) {
    ReleaseObjects();
    ++m_resets;
    glGenTextures(1, &m_pictureTexture);
    glBindTexture(GL_TEXTURE_2D, m_pictureTexture);
    // The picture is drawn 1:1 into the back buffer.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Storage only, no data: Upload fills it with glTexSubImage2D every frame.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    auto backBuffer = std::make_unique<QOpenGLFramebufferObject>(
        width, height, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
    // The error flag covers the texture allocation above as well as the framebuffer's own
    // validity.
    if (glGetError() != GL_NO_ERROR || !backBuffer->isValid()) {
        platform::TraceF(kTraceObject, "reset to %dx%d failed", width, height);
        ReleaseObjects();
        return false;
    }
    m_backBuffer = std::move(backBuffer);
    glBindTexture(GL_TEXTURE_2D, m_backBuffer->texture());
    // Linear filtering here because the present pass scales the source rectangle to the window
    // rectangle, unlike the 1:1 picture pass.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_backSize = {width, height};
    platform::TraceF(kTraceObject, "back buffer %dx%d", width, height);
    return true;
}

bool GlPictureWindow::Upload(const PaintFrame& frame) {
    // 32-bit pictures go in as RGBA and 24-bit as RGB, both byte order unchanged; the picture
    // shader swaps red and blue afterwards. 16-bit pictures unpack as 5-6-5 straight into red,
    // green and blue.
    GLenum format = GL_RGBA;
    GLenum type = GL_UNSIGNED_BYTE;
    switch (frame.format) {
    case PixelFormat::Bgrx32:
        break;
    case PixelFormat::Bgr24:
        format = GL_RGB;
        break;
    case PixelFormat::Rgb565:
        format = GL_RGB;
        type = GL_UNSIGNED_SHORT_5_6_5;
        break;
    case PixelFormat::None:
        return false;
    }
    // The row length is counted in pixels, so the pitch must be a whole number of pixels: a
    // 640-pixel 24-bit row with a 1920-byte pitch gives 640, and a 1922-byte pitch is rejected.
    if (frame.bytesPerPixel <= 0 || frame.pitch % frame.bytesPerPixel != 0)
        return false;
    glBindTexture(GL_TEXTURE_2D, m_pictureTexture);
    // Rows at the surface's pitch; 24-bit rows need not be 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.pitch / frame.bytesPerPixel);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, format, type, frame.pixels);
    // Restores GL's default unpack state so later uploads, such as GlYuvPass's, start from known
    // values.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return glGetError() == GL_NO_ERROR;
}

void GlPictureWindow::paintGL() {
    // The clear comes before every early return, so a frame that is skipped or missing leaves the
    // window black rather than showing stale contents.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    PaintFrame frame;
    if (!m_initialized || !m_presenter.AcquireFrameForPaint(frame) ||
        (!frame.pixels && !frame.planes))
        return;

    // The test flag is one-shot: it is cleared here, so the next paint runs the restore path
    // through ResetObjects.
    if (m_loseForTest || !context()->isValid()) {
        // The objects are gone with the context: skip frames until a valid
        // context makes them again.
        m_loseForTest = false;
        // Traced once per loss, not once per skipped frame.
        if (!m_lost)
            platform::Trace(kTraceObject, "context lost: frames skipped until the restore");
        m_lost = true;
        ReleaseObjects();
        ++m_framesSkipped;
        return;
    }
    if (m_lost) {
        m_lost = false;
        platform::Trace(kTraceObject, "context restored");
    }

    // Also catches objects dropped by a loss or a failed reset, since ReleaseObjects zeroes the
    // texture and size.
    if (m_backSize != QSize(frame.width, frame.height) || !m_backBuffer || !m_pictureTexture) {
        if (!ResetObjects(frame.width, frame.height)) {
            ++m_framesSkipped;
            return;
        }
    }
    if (frame.planes ? !m_yuvPass.Upload(*frame.planes) : !Upload(frame)) {
        ++m_framesSkipped;
        return;
    }

    // The picture into the back buffer, 1:1.
    m_vao->bind();
    m_backBuffer->bind();
    glViewport(0, 0, frame.width, frame.height);
    if (frame.planes) {
        m_yuvPass.Draw();
    } else {
        m_pictureProgram->bind();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_pictureTexture);
        m_pictureProgram->setUniformValue("picture", 0);
        // Both 24- and 32-bit pictures arrive blue first, so only 5-6-5 pictures are drawn without
        // the swap.
        m_pictureProgram->setUniformValue("blueFirst", frame.format != PixelFormat::Rgb565);
        m_pictureProgram->setUniformValue("region", QVector4D(0, 0, 1, 1));
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    m_backBuffer->release();

    // The source rectangle of the back buffer into the window rectangle. GL
    // counts rows from the bottom; the back buffer holds picture row y at
    // GL row y, so the window's top shows the source's top.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    glActiveTexture(GL_TEXTURE0);
    const qreal ratio = devicePixelRatio();
    // The window rectangle is in logical pixels; the viewport below multiplies it by the device
    // pixel ratio.
    const IntRect dst = m_fillWindow ? IntRect{0, 0, width(), height()} : frame.windowRect;
    const int windowHeight = static_cast<int>(height() * ratio);
    // GL's viewport origin is the bottom left: in a 480-pixel-high window at ratio 1, a
    // destination with bottom 400 starts 80 rows up.
    glViewport(static_cast<int>(dst.left * ratio),
               windowHeight - static_cast<int>(dst.bottom * ratio),
               static_cast<int>(dst.Width() * ratio), static_cast<int>(dst.Height() * ratio));
    m_presentProgram->bind();
    glBindTexture(GL_TEXTURE_2D, m_backBuffer->texture());
    m_presentProgram->setUniformValue("backBuffer", 0);
    const IntRect& src = frame.srcRect;
    const float w = static_cast<float>(frame.width);
    const float h = static_cast<float>(frame.height);
    m_presentProgram->setUniformValue(
        "region", QVector4D(src.left / w, src.bottom / h, src.right / w, src.top / h));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Only when both callbacks are set and the zoom window currently wants the preview; the
    // preview target stays allocated once made.
    if (previewWanted && previewDrawn && previewWanted())
        DrawPreview();
    m_vao->release();

    ++m_framesDrawn;
    m_planarFramesDrawn += frame.planes ? 1 : 0;
    if (framePainted)
        framePainted(frame.sequence);
}

void GlPictureWindow::DrawPreview() {
    if (!m_previewTarget) {
        auto target = std::make_unique<QOpenGLFramebufferObject>(
            kPreviewWidth, kPreviewHeight, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
            GL_RGBA8);
        if (!target->isValid()) {
            platform::Trace(kTraceObject, "no zoom preview target");
            return;
        }
        m_previewTarget = std::move(target);
    }
    // The whole back buffer, smoothly reduced; picture row 0 lands in GL row
    // 0, which glReadPixels returns first. Drawn blue first, so the bytes
    // read back are the 32-bit display format.
    m_previewTarget->bind();
    glViewport(0, 0, kPreviewWidth, kPreviewHeight);
    m_pictureProgram->bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_backBuffer->texture());
    m_pictureProgram->setUniformValue("picture", 0);
    m_pictureProgram->setUniformValue("blueFirst", true);
    m_pictureProgram->setUniformValue("region", QVector4D(0, 0, 1, 1));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Four bytes a pixel, and with a pack alignment of 4 a row of width x 4 bytes has no padding,
    // so the pitch handed on is exactly width x 4.
    m_previewPixels.resize(static_cast<size_t>(kPreviewWidth) * kPreviewHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kPreviewWidth, kPreviewHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_previewPixels.data());
    m_previewTarget->release();
    // One check after the release covers the reduction draw and the read-back together; on failure
    // the callback is not called.
    if (glGetError() != GL_NO_ERROR) {
        platform::Trace(kTraceObject, "zoom preview not read back");
        return;
    }
    previewDrawn(m_previewPixels.data(), kPreviewWidth, kPreviewHeight, kPreviewWidth * 4);
}

// May be called outside paintGL, so it makes the context current itself.
QImage GlPictureWindow::GrabBackBuffer() {
    if (!m_backBuffer)
        return {};
    makeCurrent();
    // Unflipped: GL row 0, which holds picture row 0, comes first.
    QImage image = m_backBuffer->toImage(false);
    doneCurrent();
    return image;
}

// Only these input events are redirected; the send's result is returned directly, so the base
// class never sees them while a target widget exists.
bool GlPictureWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::Leave:
        // The window covers the video window exactly, so positions match.
        if (m_forwardTo)
            return QCoreApplication::sendEvent(m_forwardTo, event);
        break;
    default:
        break;
    }
    return QOpenGLWindow::event(event);
}

} // namespace tavrel::present
