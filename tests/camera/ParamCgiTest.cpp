// The parameter CGI over the camera's parameters, read back the way the viewer
// reads the replies: substring search and atoi for the viewer counts, the sscanf
// pattern for the RTSP lines, and the position rule for the region values.
#include "camera/CameraServer.h"
#include "camera/ParamCgi.h"
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tavrel::camera {
namespace {

// The viewer's reading of the viewer counts: the integer after each key, 0 when absent.
int ViewerCount(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? 0 : platform::ParseAtoi(text.c_str() + at + key.size());
}

struct RtspValues {
    int scanned = 0;
    std::string port, path, h264Path;
};

// The viewer's reading of the RTSP reply: one sscanf from "Network.RTSP.Port=".
RtspValues ViewerRtsp(const std::string& text) {
    RtspValues values;
    const std::size_t at = text.find("Network.RTSP.Port=");
    if (at == std::string::npos)
        return values;
    char port[6] = {}, path[128] = {}, h264[128] = {}, rest[64] = {};
    values.scanned = std::sscanf(text.c_str() + at,
                                 "Network.RTSP.Port=%5s\r\nNetwork.RTSP.Path=%127s\r\n"
                                 "Network.RTSP.H264Path=%127s\r\n%63s",
                                 port, path, h264, rest);
    values.port = port;
    values.path = path;
    values.h264Path = h264;
    return values;
}

struct Region {
    int enable = -1, left = -1, top = -1, right = -1, bottom = -1, sensitivity = -1;
    bool operator==(const Region&) const = default;
};

// The region editor's reading: atoi at each field, the enable flag taken as one
// character, every later field two characters after the previous number as
// written in decimal.
Region ViewerRegion(const std::string& text, int n) {
    Region region;
    const std::string key = "MD" + std::to_string(n) + ".Config=";
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return region;
    const char* p = text.c_str() + at + key.size();
    region.enable = platform::ParseAtoi(p);
    p += 3;
    int* fields[] = {&region.left, &region.top, &region.right, &region.bottom, &region.sensitivity};
    for (int* field : fields) {
        *field = platform::ParseAtoi(p);
        p += std::to_string(*field).size() + 2;
    }
    return region;
}

class ParamCgiTest : public ::testing::Test {
  protected:
    ParamCgiTest() { AddCameraParameters(store, options, 554); }

    std::string Body(const std::string& query) {
        const Response response = cgi.Handle(query);
        EXPECT_EQ(response.status, 200) << query;
        return response.body;
    }

    CameraOptions options;
    ParameterStore store;
    ParamCgi cgi{store};
};

TEST_F(ParamCgiTest, ListsEachGroupExactly) {
    const struct {
        const char* group;
        const char* body;
    } cases[] = {
        {"Properties.VideoServer",
         "Properties.VideoServer.MaxUsers=10\r\nProperties.VideoServer.CurrentUsers=0\r\n"},
        {"Network.RTSP", "Network.RTSP.Port=554\r\nNetwork.RTSP.Path=mpeg4/media.amp\r\n"
                         "Network.RTSP.H264Path=h264/media.amp\r\n"},
        {"MD1.Config", "MD1.Config=0, 50, 50, 120, 120, 50\r\n"},
        {"MD2.Config", "MD2.Config=0, 150, 50, 220, 120, 50\r\n"},
        {"MD3.Config", "MD3.Config=0, 250, 50, 320, 120, 50\r\n"},
        // Only whole name components make a group.
        {"Network.RTS", "# Error: no such group\r\n"},
        {"Nothing", "# Error: no such group\r\n"},
        {"MD4.Config", "# Error: no such group\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(std::string("action=list&group=") + c.group), c.body) << c.group;

    const std::string all = Body("action=list&group=");
    EXPECT_EQ(all, Body("action=list"));
    EXPECT_EQ(all.rfind("Properties.VideoServer.MaxUsers=10\r\n", 0), 0u) << all;
    for (const char* line :
         {"Network.RTSP.H264Path=h264/media.amp\r\n", "MD3.Config=0, 250, 50, 320, 120, 50\r\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line;
}

TEST_F(ParamCgiTest, ViewerReadsTheCountsAndTheRtspLines) {
    options.maxUsers = 51;
    options.currentUsers = -3;
    options.rtspPath = "live/one";
    ParameterStore other;
    AddCameraParameters(other, options, 8554);
    ParamCgi otherCgi(other);

    const std::string counts = otherCgi.Handle("action=list&group=Properties.VideoServer").body;
    EXPECT_EQ(ViewerCount(counts, "Properties.VideoServer.MaxUsers="), 51);
    EXPECT_EQ(ViewerCount(counts, "Properties.VideoServer.CurrentUsers="), -3);

    // The fourth value, read and dropped by the viewer, is absent here.
    const RtspValues rtsp = ViewerRtsp(otherCgi.Handle("action=list&group=Network.RTSP").body);
    EXPECT_EQ(rtsp.scanned, 3);
    EXPECT_EQ(rtsp.port, "8554");
    EXPECT_EQ(rtsp.path, "live/one");
    EXPECT_EQ(rtsp.h264Path, "h264/media.amp");
    // The whole listing keeps the three lines together, so all of them are read too.
    EXPECT_EQ(ViewerRtsp(otherCgi.Handle("action=list").body).scanned, 4);
}

TEST_F(ParamCgiTest, StoresTheEditorsUpdateAndListsItAsTheEditorReadsIt) {
    // The editor's request for regions 1 and 3 on with sensitivities 50, 10 and 100.
    EXPECT_EQ(Body("action=update&MD1.Config=1,50,50,120,120,50&MD2.Config=0,150,50,220,120,10"
                   "&MD3.Config=1,250,50,320,120,100"),
              "OK\r\n");
    EXPECT_EQ(Body("action=list&group=MD1.Config"), "MD1.Config=1, 50, 50, 120, 120, 50\r\n");
    EXPECT_EQ(Body("action=list&group=MD2.Config"), "MD2.Config=0, 150, 50, 220, 120, 10\r\n");
    EXPECT_EQ(Body("action=list&group=MD3.Config"), "MD3.Config=1, 250, 50, 320, 120, 100\r\n");

    // Values that would shift the editor's fields if listed as sent: an enable
    // flag of two digits, leading zeros, blanks.
    const struct {
        const char* sent;
        Region read;
    } cases[] = {
        {"1,150,60,300,200,70", {1, 150, 60, 300, 200, 70}},
        {"0,007,0,20,0480,0100", {0, 7, 0, 20, 480, 100}},
        {" 1 , 0,10 ,640, 480 ,10 ", {1, 0, 10, 640, 480, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Body(std::string("action=update&MD2.Config=") + c.sent), "OK\r\n") << c.sent;
        EXPECT_EQ(ViewerRegion(Body("action=list&group=MD2.Config"), 2), c.read) << c.sent;
    }
}

TEST(ParamCgiListing, CompactListsAsStoredAndSeedsStartTheStore) {
    CameraOptions options;
    options.mdListCompact = true;
    options.mdSeeds = {{"MD2.Config", "1, 150, 60, 300, 200, 70"}, {"MD3.Config", "1,5,7,9,11,55"}};
    ParameterStore store;
    AddCameraParameters(store, options, 554);
    ParamCgi cgi{store};
    EXPECT_EQ(cgi.Handle("action=list&group=MD1.Config").body, "MD1.Config=0,50,50,120,120,50\r\n");
    EXPECT_EQ(cgi.Handle("action=list&group=MD2.Config").body,
              "MD2.Config=1,150,60,300,200,70\r\n");
    // A seed may be out of range; an update may not.
    EXPECT_EQ(cgi.Handle("action=list&group=MD3.Config").body, "MD3.Config=1,5,7,9,11,55\r\n");
    EXPECT_EQ(cgi.Handle("action=update&MD1.Config=1,10,20,30,40,50").body, "OK\r\n");
    EXPECT_EQ(cgi.Handle("action=list&group=MD1.Config").body, "MD1.Config=1,10,20,30,40,50\r\n");
    EXPECT_EQ(cgi.RefusedUpdates(), 0);
}

TEST_F(ParamCgiTest, RefusedUpdatesChangeNothing) {
    const std::string before = Body("action=list");
    const struct {
        const char* query;
        const char* answer;
    } cases[] = {
        {"action=update&MD1.Config=1,2,3,4,5", "# Error: bad value for MD1.Config\r\n"},
        // Out of range: enable, edges, sides under 8, sensitivity off the tens.
        {"action=update&MD1.Config=2,10,10,100,100,50", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,-1,10,100,100,50", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,10,10,641,100,50", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,10,10,100,481,50", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,100,10,10,100,50", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,10,10,17,100,50", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,10,10,100,17,50", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,10,10,100,100,55", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,10,10,100,100,0", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,10,10,100,100,110", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,2,3,4,5,6,7", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,2,3,4,5,x", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,2,3,4,5,%2B6", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=1,2,3,4,5,2147483648", "# Error: bad value for MD1.Config\r\n"},
        {"action=update&MD1.Config=", "# Error: bad value for MD1.Config\r\n"},
        // The first region is valid, the second is not: neither is stored.
        {"action=update&MD1.Config=1,2,3,40,50,60&MD2.Config=1,,3,4,5,6",
         "# Error: bad value for MD2.Config\r\n"},
        {"action=update&Network.RTSP.Port=1", "# Error: read-only parameter Network.RTSP.Port\r\n"},
        {"action=update&MD1.Config=1,2,3,40,50,60&MD9.Config=1,2,3,4,5,6",
         "# Error: unknown parameter MD9.Config\r\n"},
        // A name that decodes to "KEY=value" is echoed without its '='.
        {"action=update&Properties.VideoServer.MaxUsers%3D99=1",
         "# Error: unknown parameter Properties.VideoServer.MaxUsers\\x3d99\r\n"},
        {"action=update", "# Error: nothing to update\r\n"},
        {"action=remove&MD1.Config=1,2,3,4,5,6", "# Error: unknown action\r\n"},
        {"MD1.Config=1,2,3,4,5,6", "# Error: unknown action\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(c.query), c.answer) << c.query;
    EXPECT_EQ(Body("action=list"), before);
    EXPECT_EQ(cgi.RefusedUpdates(), 17); // every "bad value" above counted
}

} // namespace
} // namespace tavrel::camera
