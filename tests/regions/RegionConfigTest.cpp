/*
 * Checks the text exchange of the three detection regions with the camera's parameter CGI.
 * ReadRegionValue takes one region's MDn.Config entry out of a list reply, RegionUpdateTail builds
 * the query tail that sets all three, and LoadRegionValues and SaveRegionValues drive these
 * through a request function. FakeCamera stands in for that function by replaying canned replies
 * and recording each URL.
 */
#include "regions/RegionConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::regions {
namespace {

using platform::TrackerRect;

TEST(RegionReader, ReadsOrRefusesEachValue) {
    struct Case {
        const char* name;
        std::string reply;
        int n;
        std::optional<RegionValue> value;
    };
    // What every accepting case expects for region 2: flag 1, rectangle (150, 60, 300, 200) and a
    // last field of 70.
    const RegionValue v{1, {150, 60, 300, 200}, 70};
    const std::string filler(300, 'x');
    // Accepted: spaces after commas, a prefix ending in a dot, leading zeros, plus signs, and LF
    // or no line end. Refused: any count other than six fields, an empty or non-digit field, 2^31
    // (one past the largest 32-bit int), two signs, and a value on the next line. Only the first
    // occurrence of the key counts, so a bad first entry refuses the whole reply.
    const Case cases[] = {
        {"compact", "MD2.Config=1,150,60,300,200,70\r\n", 2, v},
        {"spaced", "MD2.Config=1, 150, 60, 300, 200, 70\r\n", 2, v},
        {"rooted", "root.MD2.Config=1,150,60,300,200,70\r\n", 2, v},
        {"leading zeros", "MD2.Config=01,0150,060,300,0200,070\r\n", 2, v},
        {"plus", "MD2.Config=+1,150,60,300,200,+70\r\n", 2, v},
        {"no final CR LF", "MD2.Config=1,150,60,300,200,70", 2, v},
        {"LF only, then more", "MD2.Config=1,150,60,300,200,70\nMD3.Config=0,1,2,3,4,5\n", 2, v},
        {"after 300 bytes", filler + "\r\nMD2.Config=1,150,60,300,200,70\r\n", 2, v},
        {"off, whole area", "MD1.Config=0, 10, 20, 630, 470, 100\r\n", 1,
         RegionValue{0, {10, 20, 630, 470}, 100}},
        {"negative kept for the normaliser", "MD3.Config=1,-5,7,9,11,55\r\n", 3,
         RegionValue{1, {-5, 7, 9, 11}, 55}},
        {"five fields", "MD2.Config=1,150,60,300,200\r\n", 2, std::nullopt},
        {"seven fields", "MD2.Config=1,150,60,300,200,70,5\r\n", 2, std::nullopt},
        {"empty field", "MD2.Config=1,,60,300,200,70\r\n", 2, std::nullopt},
        {"2^31", "MD2.Config=1,2147483648,60,300,200,70\r\n", 2, std::nullopt},
        {"non-digit", "MD2.Config=1,15a,60,300,200,70\r\n", 2, std::nullopt},
        {"two signs", "MD2.Config=1,+-15,60,300,200,70\r\n", 2, std::nullopt},
        {"value on the next line", "MD2.Config=\r\n1,150,60,300,200,70\r\n", 2, std::nullopt},
        {"other key", "MD1.Config=1,150,60,300,200,70\r\n", 2, std::nullopt},
        {"error page", "<html>401 Unauthorized</html>", 1, std::nullopt},
        {"first occurrence wins", "MD1.Config=bad\r\nMD1.Config=1,1,1,20,20,10\r\n", 1,
         std::nullopt},
    };
    // n selects the MDn.Config key that is sought; a refusal is std::nullopt.
    for (const Case& c : cases)
        EXPECT_EQ(ReadRegionValue(c.reply, c.n), c.value) << c.name;
}

TEST(RegionWriter, TailAndRoundTrip) {
    const std::array<RegionValue, kRegionCount> values = {RegionValue{1, {50, 50, 120, 120}, 50},
                                                          RegionValue{0, {150, 50, 220, 120}, 10},
                                                          RegionValue{1, {250, 50, 320, 120}, 100}};
    // MD1 to MD3 come in array order, each entry led by '&', with its six fields joined by commas
    // and no spaces.
    const std::string tail = RegionUpdateTail(values);
    EXPECT_EQ("?action=update" + tail,
              "?action=update&MD1.Config=1,50,50,120,120,50&MD2.Config=0,150,50,220,120,10"
              "&MD3.Config=1,250,50,320,120,100");
    // What Save writes, the reader reads back unchanged.
    for (int n = 1; n <= kRegionCount; ++n) {
        std::string listed = tail.substr(tail.find("MD" + std::to_string(n)));
        // One entry, from this region's key up to the next '&' or the end of the tail.
        listed = listed.substr(0, listed.find('&'));
        // With a CR LF added, each entry must read back as the value it was written from.
        EXPECT_EQ(ReadRegionValue(listed + "\r\n", n), values[n - 1]) << n;
    }
}

// A camera in a function: answers each URL with the next reply and records it.
struct FakeCamera {
    std::vector<control::ParamCgiReply> replies;
    std::vector<std::u16string> urls;
    // The callable captures this, so the FakeCamera must outlive every load or save that is given
    // it.
    ParamRequest Request() {
        return [this](const std::u16string& url) {
            urls.push_back(url);
            // Request k gets replies[k - 1]; later requests get a default reply, which the load
            // and save tests count as a failure.
            return urls.size() <= replies.size() ? replies[urls.size() - 1]
                                                 : control::ParamCgiReply{};
        };
    }
};

control::ParamCgiReply Reply(long status, std::string text) {
    return {true, status, std::move(text)};
}

TEST(RegionExchange, LoadListsInOrderAndStopsAtAFailure) {
    FakeCamera camera;
    // MD2's reply is a 200 without the key: that region reads as empty, yet the load goes on to
    // MD3 and is not marked failed.
    camera.replies = {Reply(200, "MD1.Config=1,1,2,30,40,20\r\n"), Reply(200, "no key\r\n"),
                      Reply(200, "MD3.Config=0,5,5,50,50,100\r\n")};
    const RegionLoad load =
        LoadRegionValues(u"http://cam:80/p?action=list&group=", camera.Request());
    EXPECT_FALSE(load.failed);
    EXPECT_EQ(camera.urls,
              (std::vector<std::u16string>{u"http://cam:80/p?action=list&group=MD1.Config",
                                           u"http://cam:80/p?action=list&group=MD2.Config",
                                           u"http://cam:80/p?action=list&group=MD3.Config"}));
    EXPECT_EQ(load.values[0], (RegionValue{1, {1, 2, 30, 40}, 20}));
    EXPECT_EQ(load.values[1], std::nullopt);
    EXPECT_EQ(load.values[2], (RegionValue{0, {5, 5, 50, 50}, 100}));

    // A 401 even with a good body, a 500, and the default reply each stop the load after the
    // second request, keeping region 1 and leaving region 2 empty.
    for (const control::ParamCgiReply& bad :
         {Reply(401, "MD2.Config=1,1,2,30,40,20\r\n"), Reply(500, ""), control::ParamCgiReply{}}) {
        FakeCamera failing;
        failing.replies = {Reply(200, "MD1.Config=1,1,2,30,40,20\r\n"), bad};
        const RegionLoad failed = LoadRegionValues(u"u=", failing.Request());
        EXPECT_TRUE(failed.failed) << bad.status;
        EXPECT_EQ(failing.urls.size(), 2u);
        EXPECT_TRUE(failed.values[0].has_value());
        EXPECT_FALSE(failed.values[1].has_value());
    }
}

TEST(RegionExchange, SaveSucceedsOnlyOn2xx) {
    const std::array<RegionValue, kRegionCount> values = {RegionValue{1, {50, 50, 120, 120}, 50},
                                                          RegionValue{0, {150, 50, 220, 120}, 10},
                                                          RegionValue{1, {250, 50, 320, 120}, 100}};
    struct Case {
        control::ParamCgiReply reply;
        bool saved;
    };
    // Only 200 and 204 save; a 500 whose body is OK does not, and neither does a 302.
    const Case cases[] = {{Reply(200, "OK"), true},         {Reply(204, ""), true},
                          {Reply(401, ""), false},          {Reply(404, ""), false},
                          {Reply(500, "OK"), false},        {Reply(302, ""), false},
                          {control::ParamCgiReply{}, false}};
    for (const Case& c : cases) {
        FakeCamera camera;
        camera.replies = {c.reply};
        EXPECT_EQ(SaveRegionValues(u"http://cam:80/p?action=update", values, camera.Request()),
                  c.saved)
            << c.reply.status;
        // Whatever the reply, exactly one request is sent, carrying the prefix and the whole tail.
        ASSERT_EQ(camera.urls.size(), 1u);
        EXPECT_EQ(camera.urls[0],
                  u"http://cam:80/p?action=update&MD1.Config=1,50,50,120,120,50"
                  u"&MD2.Config=0,150,50,220,120,10&MD3.Config=1,250,50,320,120,100");
    }
}

} // namespace
} // namespace tavrel::regions
