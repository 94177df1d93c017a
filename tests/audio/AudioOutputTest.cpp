// The sound output: formats per mode, the play queue's rotation and failures
// (against a scripted device), and the real SDL device through the disk driver:
// the tone in both modes, the bounded queue, a closed device, no device.
#include "audio/AudioOutput.h"
#include "platform/G711.h"
#include "tests/audio/AudioTest.h"
#include "tests/support/ToneCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace tavrel::audio {
namespace {

using namespace std::chrono_literals;
using test::DiskAudio;
using test::TraceRecorder;

// The escaped `\\r\\n` puts a literal backslash-r backslash-n into the expected trace text, not a
// line break.
const std::string kPrepareError =
    "audio: MainWindow::Play_Audio: waveOutPrepareHeader error.\\r\\n";
const std::string kWriteError = "audio: MainWindow::Play_Audio: waveOutWrite error.\\r\\n";

// A device that does what the test says and remembers what it was given.
class ScriptedDevice final : public platform::AudioOutputDevice {
  public:
    // openSucceeds and writeSucceeds pick failures, and dropOnWrite is the count reported as
    // dropped on each good write. The other fields record what the output passed in.
    bool openSucceeds = true;
    bool writeSucceeds = true;
    std::size_t dropOnWrite = 0;
    bool open = false;
    platform::WaveFormat openedWith;
    int maxQueuedMs = 0;
    std::vector<std::string> blocks;

    bool Open(const platform::WaveFormat& format, int maxMs, std::string& error) override {
        openedWith = format;
        maxQueuedMs = maxMs;
        if (!openSucceeds) {
            error = "no sound card";
            return false;
        }
        open = true;
        return true;
    }
    // A failed write, or one while closed, returns the default result, which the output treats as
    // failure. A good write keeps the block and reports dropOnWrite dropped samples.
    platform::AudioWriteResult Write(const uint8_t* data, std::size_t length) override {
        if (!writeSucceeds || !open)
            return {};
        blocks.emplace_back(reinterpret_cast<const char*>(data), length);
        return {true, dropOnWrite};
    }
    std::size_t QueuedSamples() const override { return 0; }
    void Close() override { open = false; }
};

// `device` is declared first, so it is set before `output` is built from it. The output owns the
// device through the unique_ptr, and the raw pointer is only for inspecting the script while the
// output lives.
struct Scripted {
    ScriptedDevice* device = new ScriptedDevice;
    AudioOutput output{std::unique_ptr<platform::AudioOutputDevice>(device)};
};

std::vector<uint8_t> Block(uint8_t value, std::size_t length) {
    return std::vector<uint8_t>(length, value);
}

// RTSP opens A-law: 8 bits, 1 byte per sample, 8000 bytes a second. Motion JPEG opens PCM: 16
// bits, 2 bytes, 16000 bytes a second. Both are mono at 8000 Hz.
TEST(AudioOutput, OpensWithTheModesFormatAndClearsMuted) {
    const struct {
        AudioMode mode;
        uint16_t tag, bits, blockAlign;
        uint32_t bytesPerSecond;
    } cases[] = {{AudioMode::Rtsp, platform::kWaveFormatAlaw, 8, 1, 8000},
                 {AudioMode::MotionJpeg, platform::kWaveFormatPcm, 16, 2, 16000}};
    for (const auto& c : cases) {
        Scripted s;
        // Muting before Open shows that a successful Open clears the mute.
        s.output.SetMuted(true);
        std::string error;
        ASSERT_TRUE(s.output.Open(c.mode, error)) << error;
        EXPECT_TRUE(s.output.Opened());
        EXPECT_FALSE(s.output.Muted());
        const platform::WaveFormat& f = s.device->openedWith;
        EXPECT_EQ(f.formatTag, c.tag);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.blockAlign, c.blockAlign);
        EXPECT_EQ(f.avgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(f.channels, 1);
        EXPECT_EQ(f.samplesPerSec, 8000u);
        EXPECT_EQ(f.cbSize, 0);
        EXPECT_EQ(s.device->maxQueuedMs, AudioOutput::kMaxQueuedMs);
        s.output.Close();
        EXPECT_FALSE(s.output.Opened());
    }
    // A device that fails to open leaves the output closed and passes its own message through as
    // the error.
    Scripted failing;
    failing.device->openSucceeds = false;
    std::string error;
    EXPECT_FALSE(failing.output.Open(AudioMode::Rtsp, error));
    EXPECT_FALSE(failing.output.Opened());
    EXPECT_EQ(error, "no sound card");
}

TEST(AudioOutput, TheHundredAndFirstBlockReusesTheFirstSlot) {
    Scripted s;
    std::string error;
    ASSERT_TRUE(s.output.Open(AudioMode::Rtsp, error));
    const uint8_t* first = nullptr;
    // kPlaySlots + 1 blocks go in, so the index wraps and the last block lands in slot 0 again.
    // Block i is filled with the value i.
    for (int i = 0; i < AudioOutput::kPlaySlots + 1; ++i) {
        EXPECT_EQ(s.output.PlayIndex(), i % AudioOutput::kPlaySlots);
        const auto block = Block(static_cast<uint8_t>(i), kAlawBlockBytes);
        ASSERT_EQ(s.output.Play_Audio(block.data(), static_cast<int>(block.size())), 1) << i;
        // Slot 0's address is kept so the test can show that the same buffer is reused, not a new
        // one.
        if (i == 0)
            first = s.output.SlotData(0);
    }
    EXPECT_EQ(s.output.PlayIndex(), 1);
    EXPECT_EQ(s.output.SlotData(0), first);
    EXPECT_EQ(first[0], AudioOutput::kPlaySlots); // the 101st block's bytes
    EXPECT_EQ(s.output.SlotData(1)[0], 1);        // the 2nd block's, not yet reused
    // All 101 blocks reached the device, so reusing a slot loses no write.
    ASSERT_EQ(s.device->blocks.size(), 101u);
    EXPECT_EQ(s.device->blocks[100], std::string(kAlawBlockBytes, char(100)));
}

TEST(AudioOutput, FailuresAreTracedAndTheBlockIsDropped) {
    TraceRecorder trace;
    const auto block = Block(7, kPcmBlockBytes);
    const auto longer = Block(9, kPcmBlockBytes + 2);

    Scripted s;
    std::string error;
    // Not opened: the RTSP path plays anyway and traces each failure.
    EXPECT_EQ(s.output.Play_Audio(block.data(), int(block.size())), 0);
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{kPrepareError});
    // The failed play copied nothing into slot 0.
    EXPECT_EQ(s.output.SlotLength(0), 0);

    ASSERT_TRUE(s.output.Open(AudioMode::MotionJpeg, error));
    // The first Motion JPEG block fixes the slot size at its length. The 2-byte-longer block is
    // then refused with the prepare error, and the index stays at 1.
    ASSERT_EQ(s.output.Play_Audio(block.data(), int(block.size())), 1);
    trace.Clear();
    // Longer than the slots made for the first block: refused before the copy.
    EXPECT_EQ(s.output.Play_Audio(longer.data(), int(longer.size())), 0);
    EXPECT_EQ(s.output.SlotLength(1), 0);
    EXPECT_EQ(s.output.PlayIndex(), 1);
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{kPrepareError});

    trace.Clear();
    s.device->writeSucceeds = false;
    // A failed write returns 0 and traces the write error. The index does not advance, so the next
    // block takes the same slot.
    EXPECT_EQ(s.output.Play_Audio(block.data(), int(block.size())), 0);
    EXPECT_EQ(s.output.PlayIndex(), 1); // the slot is used again by the next block
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{kWriteError});

    trace.Clear();
    s.device->writeSucceeds = true;
    s.output.Close();
    // After Close, play fails at prepare again. The device only ever received the one good block.
    EXPECT_EQ(s.output.Play_Audio(block.data(), int(block.size())), 0);
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{kPrepareError});
    EXPECT_EQ(s.device->blocks.size(), 1u);
}

TEST(AudioOutput, TracesWhatTheBoundedQueueDrops) {
    TraceRecorder trace;
    Scripted s;
    std::string error;
    ASSERT_TRUE(s.output.Open(AudioMode::Rtsp, error));
    // 800 dropped samples at 8000 Hz are 100 ms, and that is the figure the trace line reports
    // against the 200 ms bound.
    s.device->dropOnWrite = 800;
    const auto block = Block(1, kAlawBlockBytes);
    EXPECT_EQ(s.output.Play_Audio(block.data(), int(block.size())), 1);
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{
                                 "audio: more than 200 ms queued: dropped the oldest 100 ms"});
}

// The real device, SDL's disk driver writing the file.
using AudioOutputOnDisk = DiskAudio;

TEST_F(AudioOutputOnDisk, PlaysTheToneInBothModes) {
    for (const AudioMode mode : {AudioMode::Rtsp, AudioMode::MotionJpeg}) {
        SCOPED_TRACE(mode == AudioMode::Rtsp ? "A-law" : "PCM");
        AudioOutput output;
        std::string error;
        ASSERT_TRUE(output.Open(mode, error)) << error;
        // 200 ms of 440 Hz at -12 dBFS in 20 ms blocks, as the camera sends it.
        constexpr int kBlocks = 10;
        for (int i = 0; i < kBlocks; ++i) {
            // Each block continues the sine from sample i * 160, so the ten blocks form one
            // unbroken tone. A-law blocks are 160 bytes and PCM blocks 320 bytes of raw 16-bit
            // samples.
            const std::vector<int16_t> tone = test::Sine(440.0, 8000.0, 160, i * 160u);
            std::vector<uint8_t> block;
            if (mode == AudioMode::Rtsp) {
                for (int16_t sample : tone)
                    block.push_back(platform::LinearToAlaw(sample));
            } else {
                block.resize(tone.size() * 2);
                std::memcpy(block.data(), tone.data(), block.size());
            }
            ASSERT_EQ(output.Play_Audio(block.data(), int(block.size())), 1);
        }
        // The file fills in real time, silence first; 1 s more is plenty.
        ASSERT_TRUE(WaitForOutput(kBlocks * 160 + 1600, 2s));
        output.Close();
        const std::vector<int16_t> samples = test::ReadSamples(outputPath);
        const auto audible = test::Audible(samples);
        // About 1600 samples of tone, ten blocks of 160, must be audible, within 20 samples.
        EXPECT_NEAR(static_cast<double>(audible.size()), kBlocks * 160.0, 20.0);
        EXPECT_NEAR(test::ToneAmplitude(audible, 440.0), 8000.0, 400.0);
        EXPECT_LT(test::ToneAmplitude(audible, 1000.0), 200.0);
        EXPECT_EQ(trace.Count("dropped"), 0);
    }
}

// Fifty 160-sample blocks, one second of audio, are played at once, far faster than real time, so
// the output has to drop.
TEST_F(AudioOutputOnDisk, KeepsAtMostTwoHundredMillisecondsQueuedAndTheNewest) {
    AudioOutput output;
    std::string error;
    ASSERT_TRUE(output.Open(AudioMode::MotionJpeg, error)) << error;
    // A burst of a second's blocks, each a constant value 1..50.
    constexpr int kBlocks = 50;
    for (int i = 1; i <= kBlocks; ++i) {
        std::vector<int16_t> block(160, static_cast<int16_t>(1000 + i));
        // 320 bytes are the block's 160 16-bit samples.
        ASSERT_EQ(output.Play_Audio(reinterpret_cast<const uint8_t*>(block.data()), 320), 1);
    }
    EXPECT_GT(trace.Count("audio: more than 200 ms queued: dropped the oldest"), 0);
    // 8000 samples are one second of output at 8000 Hz.
    ASSERT_TRUE(WaitForOutput(8000, 3s)); // the queue has played out by now
    output.Close();
    const std::vector<int16_t> samples = test::ReadSamples(outputPath);
    const auto audible = test::Audible(samples);
    // At most what fits the bound, and one device buffer that left before the burst ended.
    EXPECT_LE(audible.size(), 1600u + 160u);
    // At least 800 samples, 100 ms, must survive the drops.
    EXPECT_GE(audible.size(), 800u);
    ASSERT_FALSE(audible.empty());
    EXPECT_EQ(audible.back(), 1000 + kBlocks); // the newest block played last
    // 800 samples back from the end is five blocks back, so that sample must belong to block 45 or
    // later.
    EXPECT_GE(audible[audible.size() - 800], 1000 + kBlocks - 5);
}

TEST_F(AudioOutputOnDisk, ClosingWhilePlayingMakesLaterPlaysFailCleanly) {
    AudioOutput output;
    std::string error;
    ASSERT_TRUE(output.Open(AudioMode::Rtsp, error)) << error;
    std::atomic<int> played{0};
    std::atomic<int> failed{0};
    std::atomic<bool> go{true};
    // The RTSP playback thread runs on while the window's thread closes the device.
    std::thread player([&] {
        const auto block = Block(0xD5 ^ 0x40, kAlawBlockBytes);
        while (go.load()) {
            (output.Play_Audio(block.data(), int(block.size())) ? played : failed)++;
            std::this_thread::sleep_for(1ms);
        }
    });
    // Waiting for 20 good plays makes the close land in the middle of the stream.
    while (played.load() < 20)
        std::this_thread::sleep_for(1ms);
    const int failedBeforeClose = failed.load();
    output.Close();
    const int failedAtClose = failed.load();
    // Five failures after Close show that the player thread has seen the close.
    while (failed.load() < failedAtClose + 5)
        std::this_thread::sleep_for(1ms);
    const int playedAfter = played.load();
    std::this_thread::sleep_for(20ms);
    go.store(false);
    player.join();
    EXPECT_EQ(played.load(), playedAfter); // nothing played once the close was seen
    EXPECT_GE(trace.Count("waveOutPrepareHeader error"), 5);
    // No play failed before the close.
    EXPECT_EQ(failedBeforeClose, 0);
}

TEST(AudioOutputWithoutDevice, FailsToOpenWithTheReason) {
    // The driver name is set before the output is made and opened, and it is cleared right after
    // Open so later tests get the default.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioOutput output;
    std::string error;
    EXPECT_FALSE(output.Open(AudioMode::MotionJpeg, error));
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(output.Opened());
    EXPECT_NE(error.find("no-such-driver"), std::string::npos) << error;
    TraceRecorder trace;
    const auto block = Block(0, kPcmBlockBytes);
    // Playing on an output that never opened still fails, with exactly one prepare error traced.
    EXPECT_EQ(output.Play_Audio(block.data(), int(block.size())), 0);
    EXPECT_EQ(trace.Count("waveOutPrepareHeader error"), 1);
}

} // namespace
} // namespace tavrel::audio
