#pragma once
// The H.264 picture's colour conversion on the GPU: the three planes of a YUV
// 4:2:0 picture uploaded at their strides as single-channel textures, and a
// fragment shader that converts each pixel with the CPU converter's integer
// arithmetic (video/ColourConverter.h: BT.601 studio range, 16-bit high-half
// products rounding towards minus infinity, saturating sums), so both paths
// give the same bytes.
//
// Draw() renders the picture 1:1 into the bound framebuffer, whose viewport
// the caller sets to the picture's size: picture row y lands on GL row y.
// GUI thread, with the context current that Init ran on.
#include "present/PresenterTypes.h"

#include <QOpenGLExtraFunctions>

#include <memory>

class QOpenGLContext;
class QOpenGLShaderProgram;

namespace tavrel::present {

class GlYuvPass : protected QOpenGLExtraFunctions {
  public:
    GlYuvPass();
    ~GlYuvPass();
    GlYuvPass(const GlYuvPass&) = delete;
    GlYuvPass& operator=(const GlYuvPass&) = delete;

    // Compiles the shader and makes the plane textures; false when it can't.
    bool Init(QOpenGLContext* context);
    // Frees the GL objects; the context must be current.
    void Release();
    // Uploads the planes of a width x height picture (textures remade when
    // the size changes). False for an empty picture or a GL error.
    bool Upload(const PlanarPicture& picture);
    // Draws the uploaded picture (a quad from the vertex number alone; a
    // vertex array must be bound on core profiles).
    void Draw();

  private:
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    GLuint m_planes[3] = {};
    int32_t m_width = 0;
    int32_t m_height = 0;
};

} // namespace tavrel::present
