// Where no OpenGL context can be made: GPU mode falls back to blit with its
// text, and automatic mode takes blit without one. Qt reads
// QT_XCB_GL_INTEGRATION when the application starts, so this suite has a main
// of its own that clears the GL integration first.
#include "tests/qtsupport/WaitFor.h"
#include "tests/video_ui/PipelineFixture.h"

#include <QApplication>

#include <cstdlib>

using namespace tavrel;

namespace {

class GpuFallback : public test::PipelineFixture {};

} // namespace

TEST_F(GpuFallback, WithoutOpenGlGpuAndAutomaticModesRunBlit) {
    test::CameraProcess camera({"--size", "320x240", "--fps", "30"});
    ASSERT_TRUE(camera.Started()) << camera.Error();
    const struct {
        const char16_t* mode;
        int texts; // "Can't initialize Direct3D." traced
    } cases[] = {{u"2", 1}, {u"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode[0] == u'2' ? "mode 2" : "automatic");
        ClearTraces();
        ASSERT_EQ(Start(&camera, {{u"PaintingMode", c.mode}}), u"1");
        EXPECT_EQ(TraceCount("Can't initialize Direct3D."), c.texts);
        EXPECT_EQ(Window()->Presenter()->ActiveBackend(), "blit");
        EXPECT_EQ(Window()->Presenter()->paintingMode, present::kPaintingBlit);
        EXPECT_EQ(Window()->GlWindow(), nullptr);
        ASSERT_SOON(ShowsColourBars(), 5000);
        m_ctrl.reset();
    }
    EXPECT_TRUE(BoxTexts().empty());
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
