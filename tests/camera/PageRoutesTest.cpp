// The camera's pages read back as the viewer reads them: one object per view,
// each naming the camera, its encoding and mode, and a Code that deciphers to
// the camera's login.
#include "camera/PageRoutes.h"
#include "control/CredentialCode.h"
#include "control/TavrelControl.h"
#include "host/PageReader.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Builds a GET request. The query defaults to empty so the root page can be asked for with no
// parameters.
camera::Request Get(std::string path, std::string query = "") {
    camera::Request request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    return request;
}

// Returns the literal "(none)" when the object lacks the parameter, so an absent parameter can be
// checked with EXPECT_EQ like a present one.
std::u16string Param(const host::PageObject& object, std::u16string_view name) {
    return object.params.Read(name).value_or(u"(none)");
}

} // namespace

// Each case pairs a path and query with the expected object count, object size and the two mode
// parameters. For example, "/grid.html?n=9" must give nine objects, each 320 by 240.
TEST(PageRoutes, PagesNameTheCameraForEachView) {
    camera::CameraOptions options;
    struct Case {
        std::string path, query;
        std::size_t objects;
        int width, height;
        const char16_t* encodingMode;
        // "(none)" here means the page must leave MDMode out.
        const char16_t* mdMode;
    } cases[] = {
        {"/", "", 1, 640, 480, u"0", u"(none)"},
        {"/", "encoding=mpeg4", 1, 640, 480, u"1", u"(none)"},
        {"/", "encoding=h264", 1, 640, 480, u"2", u"(none)"},
        {"/md.html", "", 1, 640, 680, u"0", u"1"},
        {"/grid.html", "n=1", 1, 320, 240, u"0", u"(none)"},
        {"/grid.html", "n=9", 9, 320, 240, u"0", u"(none)"},
        {"/grid.html", "n=64", 64, 320, 240, u"0", u"(none)"},
    };
    for (const Case& c : cases) {
        // The trace names the failing path and query, since every case runs inside one test.
        SCOPED_TRACE(c.path + "?" + c.query);
        const camera::Response answer =
            camera::PageAnswer(Get(c.path, c.query), options, "cam.local", 8081);
        ASSERT_EQ(answer.status, 200);
        const auto objects = host::ReadPageObjects(answer.body);
        ASSERT_EQ(objects.size(), c.objects);
        for (const host::PageObject& object : objects) {
            // The expected class id drops the constant's first character and keeps the next 36,
            // prefixed with "clsid:".
            EXPECT_EQ(object.classId,
                      std::string("clsid:") + std::string(control::kControlClassId).substr(1, 36));
            EXPECT_EQ(object.width, c.width);
            EXPECT_EQ(object.height, c.height);
            EXPECT_EQ(Param(object, u"IP"), u"cam.local");
            EXPECT_EQ(Param(object, u"Port"), u"8081");
            EXPECT_EQ(Param(object, u"WebPort"), u"8081");
            EXPECT_EQ(Param(object, u"EncodingMode"), c.encodingMode);
            EXPECT_EQ(Param(object, u"MDMode"), c.mdMode);
            EXPECT_EQ(Param(object, u"Encryption"), u"0");
            // Without credentials, the page must carry no Code parameter.
            EXPECT_EQ(Param(object, u"Code"), u"(none)");
        }
    }
    // Unknown encodings and grid counts outside 1 to 64 must be refused with 400. This includes a
    // count too large for a 32-bit int.
    for (const auto& [path, query] :
         std::vector<std::pair<std::string, std::string>>{{"/", "encoding=mp3"},
                                                          {"/grid.html", "n=0"},
                                                          {"/grid.html", "n=65"},
                                                          {"/grid.html", "n=-1"},
                                                          {"/grid.html", "n=99999999999"}}) {
        EXPECT_EQ(camera::PageAnswer(Get(path, query), options, "h", 80).status, 400) << query;
    }
}

TEST(PageRoutes, ACameraWithALoginGivesItsCode) {
    camera::CameraOptions options;
    // The login holds a two-byte UTF-8 character. The password holds a quote, angle brackets and
    // an ampersand, which must survive both the page markup and the code.
    options.credentials = camera::CameraCredentials{"op\xc3\xa9rateur", "a\"<b>&c"};
    const auto objects = host::ReadPageObjects(camera::PageAnswer(Get("/"), options, "h", 80).body);
    ASSERT_EQ(objects.size(), 1u);
    const auto code = objects[0].params.Read(u"Code");
    ASSERT_TRUE(code);
    // With credentials, Encryption is left out entirely, unlike the "0" given without them.
    EXPECT_FALSE(objects[0].params.Read(u"Encryption"));
    net::CameraCredentials decoded;
    // The decoded fields are compared as C strings, so every byte must come back unchanged.
    control::DecodeCredentialCode(*code, decoded);
    EXPECT_STREQ(decoded.login, "op\xc3\xa9rateur");
    EXPECT_STREQ(decoded.password, "a\"<b>&c");
}
