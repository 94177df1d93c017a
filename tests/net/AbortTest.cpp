// Stopping a connection: Abort() from another thread wakes every wait of the
// connection at once, and the waits that nobody aborts end at their time-outs.
#include "net/CameraConnection.h"
#include "net/StreamReaders.h"
#include "tests/net/LoopbackServer.h"
#include "tests/net/NetTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace tavrel;
using Clock = std::chrono::steady_clock;

namespace {

// Every scenario connects to a test listener on this address, so no call leaves the machine.
constexpr char16_t kLoopback[] = u"127.0.0.1";

// The cameras a blocked call can be waiting on.
struct Cameras {
    test::LoopbackServer silent;         // accepts, reads, never answers
    test::HangingListener unanswered{1}; // never completes a connect
    test::HangingListener notReading{0}; // completes one connect, never reads
};

// A null `prepare` is skipped, so scenarios that only need a fresh connection leave it out.
struct Scenario {
    const char* name;
    // Runs before the clock starts; false fails the scenario.
    std::function<bool(net::CameraConnection&, Cameras&)> prepare;
    // The call that blocks; checks its own result.
    std::function<void(net::CameraConnection&, Cameras&)> blocked;
};

// Built once on first use and shared by every pass of the loop below.
const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"picture read from a silent camera",
         [](net::CameraConnection& c, Cameras& cams) {
             return c.ConnectImageFeed(kLoopback, cams.silent.Port());
         },
         [](net::CameraConnection& c, Cameras&) {
             std::vector<uint8_t> picture(net::kImageBufferBytes);
             // An aborted read reports -1, the same as a failed read.
             EXPECT_EQ(c.ReadImagePart(picture.data()), -1);
         }},
        {"audio answer lines of ConnectStream from a silent camera", nullptr,
         [](net::CameraConnection& c, Cameras& cams) {
             // Only the blocking matters here: the result is not checked, since the abort makes it
             // fail anyway.
             c.ConnectStream(kLoopback, cams.silent.Port());
         }},
        {"connect to a camera that never answers", nullptr,
         [](net::CameraConnection& c, Cameras& cams) {
             EXPECT_FALSE(c.ConnectImageFeed(kLoopback, cams.unanswered.Port()));
             // A connect that is cut short must leave the video socket closed, not half open.
             EXPECT_FALSE(c.videoSocket.IsOpen());
         }},
        {"talk connect to a camera that never answers", nullptr,
         [](net::CameraConnection& c, Cameras& cams) {
             EXPECT_FALSE(c.OpenTalkChannel(kLoopback, cams.unanswered.Port()));
             EXPECT_FALSE(c.talkSocket.IsOpen());
         }},
        {"talk frames to a camera that stopped reading",
         [](net::CameraConnection& c, Cameras& cams) {
             return c.OpenTalkChannel(kLoopback, cams.notReading.Port());
         },
         [](net::CameraConnection& c, Cameras&) {
             // The listener never reads, so once its buffers fill a Send blocks. The loop ends
             // only when Send returns false, which here only the abort brings about.
             const std::vector<uint8_t> block(65536, 0x5A);
             while (c.talkSocket.Send(block.data(), block.size())) {
             }
         }},
        {"pause before a reconnect", nullptr,
         [](net::CameraConnection& c, Cameras&) { EXPECT_FALSE(c.WaitUnlessAborted(60000)); }},
    };
    return scenarios;
}

} // namespace

class AbortTest : public test::NetTest {};

TEST_F(AbortTest, WakesEveryBlockedWaitAtOnce) {
    // Every time-out is a minute: only the abort can end these calls.
    SetTimes(60000, 60000);
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        // A new connection and new listeners for each scenario: an abort stays in force until
        // ResetAbort, so a shared connection would make later scenarios fail at once.
        Cameras cameras;
        net::CameraConnection connection;
        if (scenario.prepare) {
            ASSERT_TRUE(scenario.prepare(connection, cameras));
        }

        // The clock starts after `prepare`, so connect time is not counted against the blocked
        // call.
        const Clock::time_point start = Clock::now();
        // The stopper aborts from a second thread after 100 ms while this thread is blocked inside
        // `scenario.blocked`.
        std::thread stopper([&connection] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            connection.Abort();
        });
        scenario.blocked(connection, cameras);
        const int64_t elapsedMs = MillisecondsSince(start);
        // Joined before the checks, so the thread never outlives `connection`, which it uses.
        stopper.join();

        // 90 rather than 100 leaves room for timer slack. With one-minute time-outs, the 600 ms
        // bound below can only be met through the abort.
        EXPECT_GE(elapsedMs, 90) << "the call must have waited for the abort";
        EXPECT_LT(elapsedMs, 600);
        // Stopping must not raise any message box for the user.
        EXPECT_TRUE(m_boxes->Records().empty());
    }
}

TEST_F(AbortTest, AbortedConnectionFailsAtOnceUntilReset) {
    SetTimes(60000, 60000);
    test::LoopbackServer camera;
    net::CameraConnection connection;
    // Aborting before any call: the flag is set and checked by every later call.
    connection.Abort();
    EXPECT_TRUE(connection.Aborted());

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(connection.ConnectImageFeed(kLoopback, camera.Port()));
    // No box while stopping, even for a host that does not resolve.
    EXPECT_FALSE(connection.ConnectStream(u"no-such-host.invalid", 80));
    // Returns false at once when aborted, instead of sleeping for the minute.
    EXPECT_FALSE(connection.WaitUnlessAborted(60000));
    EXPECT_LT(MillisecondsSince(start), 500);
    EXPECT_TRUE(m_boxes->Records().empty());

    // Clears the flag, after which waits and connects behave normally again.
    connection.ResetAbort();
    EXPECT_FALSE(connection.Aborted());
    const Clock::time_point pause = Clock::now();
    // True means the pause ran its full 50 ms without an abort.
    EXPECT_TRUE(connection.WaitUnlessAborted(50));
    EXPECT_GE(MillisecondsSince(pause), 50);
    ASSERT_TRUE(connection.ConnectImageFeed(kLoopback, camera.Port()));
    // Shows that the connection made after the reset really reached the camera.
    EXPECT_TRUE(camera.WaitForRequests(1));
}

TEST_F(AbortTest, TimeOutsEndTheWaitsNobodyAborts) {
    // Short time-outs, so each case must end by itself after about 150 ms.
    SetTimes(150, 150);
    struct Case {
        const char* name;
        std::function<bool(net::CameraConnection&, Cameras&)> prepare;
        std::function<void(net::CameraConnection&, Cameras&)> call;
    } const cases[] = {
        {"receive time-out",
         [](net::CameraConnection& c, Cameras& cams) {
             return c.ConnectImageFeed(kLoopback, cams.silent.Port());
         },
         [](net::CameraConnection& c, Cameras&) {
             std::vector<uint8_t> picture(net::kImageBufferBytes);
             EXPECT_EQ(c.ReadImagePart(picture.data()), -1);
         }},
        {"connect time-out", nullptr,
         [](net::CameraConnection& c, Cameras& cams) {
             EXPECT_FALSE(c.ConnectImageFeed(kLoopback, cams.unanswered.Port()));
             EXPECT_FALSE(c.videoSocket.IsOpen());
         }},
        {"pause", nullptr,
         [](net::CameraConnection& c, Cameras&) { EXPECT_TRUE(c.WaitUnlessAborted(150)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cameras cameras;
        net::CameraConnection connection;
        if (c.prepare) {
            ASSERT_TRUE(c.prepare(connection, cameras));
        }
        const Clock::time_point start = Clock::now();
        c.call(connection, cameras);
        const int64_t elapsedMs = MillisecondsSince(start);
        // 145 allows 5 ms of slack under 150. The 1500 upper bound catches a wait that ignores its
        // time-out.
        EXPECT_GE(elapsedMs, 145);
        EXPECT_LT(elapsedMs, 1500);
    }
}
