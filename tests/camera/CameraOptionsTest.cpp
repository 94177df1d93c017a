// The camera's command line.
#include "camera/CameraOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::camera {
namespace {

using Outcome = ParsedOptions::Outcome;

TEST(CameraOptions, DefaultsServeAnOpenCamera) {
    const ParsedOptions parsed = ParseCameraOptions({});
    // ASSERT rather than EXPECT, because none of the field checks below mean anything unless the
    // parser chose Run.
    ASSERT_EQ(parsed.outcome, Outcome::Run);
    const CameraOptions& o = parsed.options;
    EXPECT_EQ(o.httpPort, 8080);
    EXPECT_EQ(o.rtspPort, 0);
    // credentials is an optional, and it stays empty when no --user is given; the server tests
    // start such a camera as an open one that asks for no login.
    EXPECT_FALSE(o.credentials);
    EXPECT_EQ(o.authScheme, AuthScheme::Basic);
    EXPECT_EQ(o.maxUsers, 10);
    EXPECT_EQ(o.currentUsers, 0);
    EXPECT_FALSE(o.log);
    EXPECT_EQ(o.pictureWidth, 640);
    EXPECT_EQ(o.pictureHeight, 480);
    EXPECT_EQ(o.fps, 15);
    EXPECT_EQ(o.jpegQuality, 80);
    const FaultSwitches& f = o.faults;
    // The fault switches are checked in two OR groups. A single switch left on makes its group
    // true and fails that expectation.
    EXPECT_FALSE(f.refuseLogin || f.closeMidPicture || f.zeroLength || f.extraHeader ||
                 f.garbageLines);
    EXPECT_FALSE(f.closeAfter || f.silentAfter || f.hugeLength || f.maxConnections ||
                 f.faultyRequests);
    // refuseConnectionsFor holds a duration whose count() is in milliseconds; the 1.25-second case
    // below reads back as 1250.
    EXPECT_EQ(f.refuseConnectionsFor.count(), 0);
    // faultPicture defaults to 1, so a picture fault hits the first picture unless --fault-picture
    // picks another.
    EXPECT_EQ(f.faultPicture, 1);
}

// Both value forms, a separate argument and --name=value, are mixed on one command line. The
// values sit at the edges of their ranges: a width of 33 with a height of 4096, where the refusals
// below show that 7 is too narrow and 4097 too tall; fps at its top of 1000; and quality at its
// bottom of 1.
TEST(CameraOptions, ReadsThePictureAndTheFaultSwitches) {
    const ParsedOptions parsed = ParseCameraOptions({"--size",
                                                     "33x4096",
                                                     "--fps=1000",
                                                     "--quality",
                                                     "1",
                                                     "--refuse-login",
                                                     "--close-mid-picture",
                                                     "--zero-length",
                                                     "--extra-header",
                                                     "--garbage-lines",
                                                     "--close-after",
                                                     "0",
                                                     "--silent-after=7",
                                                     "--huge-length",
                                                     "500000",
                                                     "--fault-picture",
                                                     "3",
                                                     "--faulty-requests",
                                                     "2",
                                                     "--refuse-connections",
                                                     "1.25",
                                                     "--max-connections",
                                                     "1"});
    // parsed.error is streamed so that a refused parse shows the parser's own reason.
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    const CameraOptions& o = parsed.options;
    EXPECT_EQ(o.pictureWidth, 33);
    EXPECT_EQ(o.pictureHeight, 4096);
    EXPECT_EQ(o.fps, 1000);
    EXPECT_EQ(o.jpegQuality, 1);
    const FaultSwitches& f = o.faults;
    EXPECT_TRUE(f.refuseLogin && f.closeMidPicture && f.zeroLength && f.extraHeader &&
                f.garbageLines);
    // --close-after 0 is a valid count of zero pictures, unlike --fault-picture 0 and
    // --huge-length 0, which are refused below.
    EXPECT_EQ(f.closeAfter, 0);
    EXPECT_EQ(f.silentAfter, 7);
    // hugeLength is unsigned, hence the u suffix; 500000 lies well below the refused 67108865.
    EXPECT_EQ(f.hugeLength, 500000u);
    EXPECT_EQ(f.faultPicture, 3);
    EXPECT_EQ(f.faultyRequests, 2);
    // Seconds become milliseconds: 1.25 gives 1250.
    EXPECT_EQ(f.refuseConnectionsFor.count(), 1250);
    EXPECT_EQ(f.maxConnections, 1u);
}

// A valid text is digits, optionally followed by a point and one to three decimals, no more than
// 86400 seconds. A bare leading or trailing point, a sign, an exponent, an empty text, a fourth
// decimal or 86400.001 must all be refused.
TEST(CameraOptions, RefuseConnectionsTakesSecondsWithUpToThreeDecimals) {
    const struct {
        const char* text;
        long long ms; // -1: refused
    } cases[] = {{"0", 0},          {"2", 2000},    {"0.5", 500}, {"0.05", 50}, {"86400", 86400000},
                 {"86400.001", -1}, {"1.2345", -1}, {"1.", -1},   {".5", -1},   {"-1", -1},
                 {"1e3", -1},       {"", -1}};
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseCameraOptions({"--refuse-connections", c.text});
        // A negative ms marks a text that must be refused. For the rest the exact milliseconds are
        // compared, e.g. "0.05" must give 50, not 5 or 500.
        if (c.ms < 0) {
            EXPECT_EQ(parsed.outcome, Outcome::Error) << c.text;
        } else {
            ASSERT_EQ(parsed.outcome, Outcome::Run) << c.text << ": " << parsed.error;
            EXPECT_EQ(parsed.options.faults.refuseConnectionsFor.count(), c.ms) << c.text;
        }
    }
}

// Each value option appears in one of the two forms. A value after = is kept whole, so
// "--password=a b=c" keeps its blank and its second equals sign. maxUsers and currentUsers take
// any 32-bit integer, so -1 passes, and so does a current count above the maximum.
TEST(CameraOptions, ReadsEveryOptionInBothForms) {
    const ParsedOptions parsed =
        ParseCameraOptions({"--port", "0", "--rtsp-port=8554", "--user", "root", "--password=a b=c",
                            "--auth", "digest", "--max-users", "-1", "--current-users=51",
                            "--rtsp-path", "m/1", "--h264-path=h/2", "--log", "--port", "65535"});
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    const CameraOptions& o = parsed.options;
    EXPECT_EQ(o.httpPort, 65535); // the later --port wins
    EXPECT_EQ(o.rtspPort, 8554);
    // The ASSERT stops the test here, so the -> below never reaches into an empty optional.
    ASSERT_TRUE(o.credentials);
    EXPECT_EQ(o.credentials->user, "root");
    EXPECT_EQ(o.credentials->password, "a b=c");
    EXPECT_EQ(o.authScheme, AuthScheme::Digest);
    EXPECT_EQ(o.maxUsers, -1);
    EXPECT_EQ(o.currentUsers, 51);
    EXPECT_EQ(o.rtspPath, "m/1");
    EXPECT_EQ(o.h264Path, "h/2");
    EXPECT_TRUE(o.log);
}

// --user alone creates credentials, even with an empty name, and the password is then empty.
// --password without --user is refused below.
TEST(CameraOptions, AUserWithoutPasswordHasAnEmptyOne) {
    const ParsedOptions parsed = ParseCameraOptions({"--user", ""});
    ASSERT_EQ(parsed.outcome, Outcome::Run);
    ASSERT_TRUE(parsed.options.credentials);
    EXPECT_EQ(parsed.options.credentials->user, "");
    EXPECT_EQ(parsed.options.credentials->password, "");
}

// --resize-after consumes the next two arguments, a picture count and a WxH size. --rtsp-406 wants
// a method in capitals; lower-case "play" is refused below.
TEST(CameraOptions, ReadsTheRtspOptionsAndSwitches) {
    const ParsedOptions parsed = ParseCameraOptions(
        {"--key-interval", "12", "--describe-404=3", "--rtsp-406", "SETUP", "--no-sprop",
         "--resize-after", "40", "320x240", "--fps", "30", "--kbits", "5000", "--noise",
         "--drop-first-key", "--rtp-pause-mid-payload", "1500", "--no-audio"});
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    const CameraOptions& o = parsed.options;
    EXPECT_EQ(o.keyInterval, 12);
    EXPECT_EQ(o.fps, 30); // the option after the size pair is read as an option
    EXPECT_EQ(o.faults.describe404, 3);
    EXPECT_EQ(o.faults.rtsp406Method, "SETUP");
    EXPECT_TRUE(o.faults.noSprop);
    EXPECT_EQ(o.faults.resizeAfter, 40);
    EXPECT_EQ(o.faults.resizeWidth, 320);
    EXPECT_EQ(o.faults.resizeHeight, 240);
    EXPECT_EQ(o.videoKbits, 5000);
    EXPECT_TRUE(o.noise);
    EXPECT_TRUE(o.noAudio);
    EXPECT_TRUE(o.faults.dropFirstKey);
    // The pause accepts milliseconds from 1 to 600000. Both ends are checked here, one in the =
    // form, and the values just outside them are refused below.
    EXPECT_EQ(o.faults.rtpPauseMidPayloadMs, 1500);
    EXPECT_EQ(ParseCameraOptions({"--rtp-pause-mid-payload=1"}).options.faults.rtpPauseMidPayloadMs,
              1);
    EXPECT_EQ(ParseCameraOptions({"--rtp-pause-mid-payload", "600000"})
                  .options.faults.rtpPauseMidPayloadMs,
              600000);

    // The same fields with no arguments: a key interval of 30, a bitrate of 0 and every RTSP fault
    // off.
    const CameraOptions defaults = ParseCameraOptions({}).options;
    EXPECT_EQ(defaults.keyInterval, 30);
    EXPECT_EQ(defaults.faults.describe404, 0);
    EXPECT_TRUE(defaults.faults.rtsp406Method.empty());
    EXPECT_FALSE(defaults.faults.noSprop || defaults.faults.resizeAfter ||
                 defaults.faults.dropFirstKey || defaults.noise ||
                 defaults.faults.rtpPauseMidPayloadMs);
    EXPECT_EQ(defaults.videoKbits, 0);
}

// --audio-close-after accepts 0 as a count of frames, while --audio-cut-frame counts frames from 1
// and refuses 0 below.
TEST(CameraOptions, ReadsTheAudioOptionsAndSwitches) {
    const ParsedOptions parsed = ParseCameraOptions(
        {"--talk-wav", "/tmp/talk.wav", "--audio-cut-frame=4", "--audio-close-after", "0"});
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    EXPECT_EQ(parsed.options.talkWav, "/tmp/talk.wav");
    EXPECT_EQ(parsed.options.faults.audioCutFrame, 4);
    EXPECT_EQ(parsed.options.faults.audioCloseAfter, 0);

    const CameraOptions defaults = ParseCameraOptions({}).options;
    EXPECT_TRUE(defaults.talkWav.empty());
    EXPECT_FALSE(defaults.faults.audioCutFrame || defaults.faults.audioCloseAfter);
}

// --md may repeat. Each value is split at its = into a key and a value, and the pairs keep the
// order of the arguments. MD2 and MD3 pass while MD4 is refused below.
TEST(CameraOptions, ReadsTheRegionOptionsAndSwitches) {
    const ParsedOptions parsed = ParseCameraOptions({"--md-list",
                                                     "compact",
                                                     "--md",
                                                     "MD2.Config=1,150,60,300,200,70",
                                                     "--md=MD3.Config=0,1,2,3,4,5",
                                                     "--update-status",
                                                     "404",
                                                     "--cgi-stall",
                                                     "--cgi-garbage",
                                                     "--cgi-oversize",
                                                     "5000000",
                                                     "--cgi-skip",
                                                     "3",
                                                     "--cgi-faulty=1",
                                                     "--lying-length",
                                                     "100000",
                                                     "--trickle-ms",
                                                     "20",
                                                     "--clean-requests",
                                                     "1"});
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.error;
    const CameraOptions& o = parsed.options;
    EXPECT_TRUE(o.mdListCompact);
    EXPECT_EQ(o.mdSeeds,
              (std::vector<std::pair<std::string, std::string>>{
                  {"MD2.Config", "1,150,60,300,200,70"}, {"MD3.Config", "0,1,2,3,4,5"}}));
    // --update-status takes only 401, 404 or 500; 403 is refused below.
    EXPECT_EQ(o.faults.updateStatus, 404);
    EXPECT_TRUE(o.faults.cgiStall && o.faults.cgiGarbage);
    EXPECT_EQ(o.faults.cgiOversize, 5000000u);
    EXPECT_EQ(o.faults.cgiSkip, 3);
    EXPECT_EQ(o.faults.cgiFaulty, 1);
    EXPECT_EQ(o.faults.lyingLength, 100000u);
    EXPECT_EQ(o.faults.trickleMs, 20);
    EXPECT_EQ(o.faults.cleanRequests, 1);
}

// --help gives Outcome::Help even with a valid option before it and another after it.
TEST(CameraOptions, HelpWinsOverOtherOptions) {
    EXPECT_EQ(ParseCameraOptions({"--log", "--help", "--port", "0"}).outcome, Outcome::Help);
}

// Each case must be refused, and its error text must contain the given phrase. The rest of the
// message is not compared, so wording around the phrase may change.
TEST(CameraOptions, RefusesWrongOptionsAndValues) {
    const struct {
        std::vector<std::string> args;
        const char* error; // a part of the message
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus", "1"}, "unknown option '--bogus'"},
        {{"8080"}, "unexpected argument '8080'"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "65536"}, "not a port number"},
        {{"--port", "-1"}, "not a port number"},
        {{"--port", "80x"}, "not a port number"},
        {{"--port="}, "not a port number"},
        {{"--rtsp-port", " 1"}, "not a port number"},
        {{"--max-users", "2147483648"}, "not a 32-bit integer"},
        {{"--current-users", "ten"}, "not a 32-bit integer"},
        {{"--auth", "Digest"}, "neither basic nor digest"},
        {{"--auth", "ntlm"}, "neither basic nor digest"},
        {{"--rtsp-path", "a b"}, "without blanks"},
        {{"--h264-path", ""}, "without blanks"},
        {{"--h264-path", std::string(128, 'p')}, "without blanks"},
        {{"--log=1"}, "--log takes no value"},
        {{"--zero-length=2"}, "--zero-length takes no value"},
        {{"--size", "640"}, "not WxH"},
        {{"--size", "7x480"}, "not WxH"},
        {{"--size", "640x4097"}, "not WxH"},
        {{"--size", "640X480"}, "not WxH"},
        {{"--fps", "0"}, "from 1 to 1000"},
        {{"--rtp-pause-mid-payload", "0"}, "milliseconds from 1 to 600000"},
        {{"--rtp-pause-mid-payload", "600001"}, "milliseconds from 1 to 600000"},
        {{"--rtp-pause-mid-payload", "1.5"}, "milliseconds from 1 to 600000"},
        {{"--rtp-pause-mid-payload"}, "--rtp-pause-mid-payload needs a value"},
        {{"--fps", "1001"}, "from 1 to 1000"},
        {{"--quality", "101"}, "from 1 to 100"},
        {{"--close-after", "-1"}, "not a count"},
        {{"--silent-after", "x"}, "not a count"},
        {{"--faulty-requests", ""}, "not a count"},
        {{"--fault-picture", "0"}, "not a picture number"},
        {{"--huge-length", "0"}, "not a length"},
        {{"--md-list", "wide"}, "neither compact nor spaced"},
        {{"--md", "MD4.Config=1,2,3,4,5,6"}, "not MDn.Config=VALUE"},
        {{"--md", "MD1.Config"}, "not MDn.Config=VALUE"},
        {{"--update-status", "403"}, "not 401, 404 or 500"},
        {{"--cgi-oversize", "0"}, "not a length"},
        {{"--trickle-ms", "0"}, "from 1 to 60000"},
        {{"--huge-length", "67108865"}, "not a length"},
        {{"--max-connections", "0"}, "from 1 to 1024"},
        {{"--refuse-connections", "soon"}, "not a number of seconds"},
        {{"--password", "p"}, "--password needs --user"},
        {{"--key-interval", "0"}, "from 1 to 100000"},
        {{"--describe-404", "-2"}, "not a count"},
        {{"--rtsp-406", "play"}, "not a method name"},
        {{"--rtsp-406", ""}, "not a method name"},
        {{"--no-sprop=1"}, "--no-sprop takes no value"},
        {{"--kbits", "0"}, "from 1 to 100000"},
        {{"--kbits", "100001"}, "from 1 to 100000"},
        {{"--resize-after", "5"}, "needs a size WxH"},
        {{"--resize-after", "5", "4x4"}, "needs a size WxH"},
        {{"--resize-after", "x", "320x240"}, "not a count"},
        {{"--talk-wav", ""}, "--talk-wav needs a file name"},
        {{"--audio-cut-frame", "0"}, "not a frame number"},
        {{"--audio-close-after", "-1"}, "not a count"},
    };
    // c.args.front() names the case in failure messages, so every case needs at least one
    // argument.
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseCameraOptions(c.args);
        EXPECT_EQ(parsed.outcome, Outcome::Error) << c.args.front();
        // find gives npos when the phrase is absent; the whole error is printed to show what the
        // parser said instead.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << c.args.front() << ": " << parsed.error;
    }
}

} // namespace
} // namespace tavrel::camera
