/*
 * Converts a three-plane 8-bit YUV picture to RGB on the GPU, drawing into whatever framebuffer
 * and viewport the caller has bound. Init compiles the program and makes the three plane textures
 * once per context; Upload copies each picture's planes, reallocating only when the size changes;
 * Draw binds the planes to texture units 0 to 2 and draws one full-viewport quad. m_width doubles
 * as the mark of a successful upload: it is 0 after Init, Release or a failed upload, and Draw
 * does nothing then.
 */
#include "present/GlYuvPass.h"

#include "platform/Trace.h"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

namespace tavrel::present {

namespace {

// No texture coordinates: the fragment shader addresses texels by gl_FragCoord, so it relies on a
// viewport of exactly the picture's size, one fragment per Y sample.
constexpr const char* kVertexShader = R"(
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each pixel from its own samples (fetched, never filtered), in the CPU
// converter's 16-bit arithmetic: a signed 16 x 16-bit product keeps its high
// 16 bits with an arithmetic shift, each sum saturates at the 16-bit limits.
constexpr const char* kConvertShader = R"(
uniform sampler2D yPlane;
uniform sampler2D uPlane;
uniform sampler2D vPlane;
out vec4 colour;
int mulHigh(int a, int b) { return (a * b) >> 16; }
int addSaturate(int a, int b) { return clamp(a + b, -32768, 32767); }
int sampleAt(sampler2D plane, ivec2 at) {
    return int(texelFetch(plane, at, 0).r * 255.0 + 0.5);
}
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    int Y = sampleAt(yPlane, at);
    int U = sampleAt(uPlane, at / 2);
    int V = sampleAt(vPlane, at / 2);
    int y = mulHigh(max(Y - 16, 0) * 8, 9576);
    int u = (U - 128) * 8;
    int v = (V - 128) * 8;
    int r = clamp(addSaturate(y, mulHigh(v, 13123)), 0, 255);
    int g = clamp(addSaturate(y, addSaturate(mulHigh(u, -3218), mulHigh(v, -6686))), 0, 255);
    int b = clamp(addSaturate(y, mulHigh(u, 16591)), 0, 255);
    colour = vec4(vec3(r, g, b) / 255.0, 1.0);
}
)";

QByteArray Source(const QOpenGLContext* context, bool fragment, const char* body) {
    QByteArray source = context->isOpenGLES() ? "#version 300 es\n" : "#version 130\n";
    if (context->isOpenGLES() && fragment)
        source += "precision highp float;\nprecision highp int;\n";
    return source + body;
}

} // namespace

GlYuvPass::GlYuvPass() = default;
GlYuvPass::~GlYuvPass() = default;

// Expects the caller's context to be current. Returns false with no program when compiling or
// linking fails, or when creating the plane textures raises a GL error.
bool GlYuvPass::Init(QOpenGLContext* context) {
    initializeOpenGLFunctions();
    m_program = std::make_unique<QOpenGLShaderProgram>();
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex,
                                            Source(context, false, kVertexShader)) ||
        !m_program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                            Source(context, true, kConvertShader)) ||
        !m_program->link()) {
        platform::TraceF("gpu", "conversion shader: %s", m_program->log().toUtf8().constData());
        m_program.reset();
        return false;
    }
    glGenTextures(3, m_planes);
    for (GLuint plane : m_planes) {
        glBindTexture(GL_TEXTURE_2D, plane);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    m_width = m_height = 0;
    return glGetError() == GL_NO_ERROR;
}

// Needs the context current for the texture deletion; zeroing the names and size makes a later
// Draw a no-op until Init runs again.
void GlYuvPass::Release() {
    if (m_program)
        glDeleteTextures(3, m_planes);
    for (GLuint& plane : m_planes)
        plane = 0;
    m_program.reset();
    m_width = m_height = 0;
}

bool GlYuvPass::Upload(const PlanarPicture& picture) {
    if (!m_program || picture.width <= 0 || picture.height <= 0 || !picture.y || !picture.u ||
        !picture.v)
        return false;
    // Rounded up so odd sizes keep their last chroma sample: width 1281 gives 641 chroma columns.
    const int32_t chromaWidth = (picture.width + 1) / 2;
    const int32_t chromaHeight = (picture.height + 1) / 2;
    // glTexImage2D reallocates and fills the textures at a new size; an unchanged size only
    // overwrites them with glTexSubImage2D.
    const bool remake = picture.width != m_width || picture.height != m_height;
    const struct {
        const uint8_t* samples;
        int32_t stride;
        int32_t width;
        int32_t height;
    } planes[3] = {{picture.y, picture.yStride, picture.width, picture.height},
                   {picture.u, picture.uStride, chromaWidth, chromaHeight},
                   {picture.v, picture.vStride, chromaWidth, chromaHeight}};
    // One byte per sample: rows at the decoder's strides, any alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, m_planes[i]);
        // Strides are in bytes, which for one-byte samples equal the row length in pixels.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, planes[i].stride);
        if (remake)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, planes[i].width, planes[i].height, 0, GL_RED,
                         GL_UNSIGNED_BYTE, planes[i].samples);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, planes[i].width, planes[i].height, GL_RED,
                            GL_UNSIGNED_BYTE, planes[i].samples);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Zeroing the size forces a reallocation on the next upload and stops Draw from showing planes
    // of unknown contents.
    if (glGetError() != GL_NO_ERROR) {
        m_width = m_height = 0;
        return false;
    }
    m_width = picture.width;
    m_height = picture.height;
    return true;
}

void GlYuvPass::Draw() {
    // Nothing is drawn without a program or a successful upload, so the caller's framebuffer keeps
    // whatever it held.
    if (!m_program || m_width == 0)
        return;
    m_program->bind();
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, m_planes[i]);
    }
    m_program->setUniformValue("yPlane", 0);
    m_program->setUniformValue("uPlane", 1);
    m_program->setUniformValue("vPlane", 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Leaves texture unit 0 active for the draws that follow.
    glActiveTexture(GL_TEXTURE0);
    m_program->release();
}

} // namespace tavrel::present
