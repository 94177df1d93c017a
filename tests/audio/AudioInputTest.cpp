// The microphone through SDL's disk driver, into the talk thread's capture
// queue: a known stereo file comes out as 640-byte blocks in order.
#include "audio/CaptureQueue.h"
#include "platform/AudioDevices.h"
#include "tests/audio/AudioTest.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrel::audio {
namespace {

using test::DiskAudio;
using AudioInputOnDisk = DiskAudio;

TEST_F(AudioInputOnDisk, DeliversTheFileIn640ByteBlocks) {
    // 8 blocks of 16-bit stereo whose bytes count up, so order and cuts show.
    constexpr std::size_t kBlocks = 8;
    std::string recorded(kBlocks * kCaptureBlockBytes, '\0');
    for (std::size_t i = 0; i < recorded.size(); ++i)
        recorded[i] = static_cast<char>((i * 7 + i / 640) & 0xFF);
    std::ofstream(inputPath, std::ios::binary) << recorded;

    CaptureQueue queue;
    const auto input = platform::CreateSdlAudioInput();
    std::string error;
    ASSERT_TRUE(input->Open(
        CaptureFormat(), kCaptureBlockBytes,
        [&queue](const uint8_t* block, std::size_t length) { queue.Push(block, length); }, error))
        << error;
    std::string taken;
    CapturedBlock block;
    while (taken.size() < recorded.size()) {
        ASSERT_EQ(queue.TakeBlock(block, 2000), CaptureQueue::Take::Block);
        ASSERT_EQ(block.length, kCaptureBlockBytes);
        EXPECT_EQ(block.droppedBefore, 0u);
        taken.append(reinterpret_cast<const char*>(block.bytes.data()), block.length);
    }
    input->Close();
    EXPECT_EQ(taken, recorded);
}

TEST_F(AudioInputOnDisk, FailsToOpenWithoutAMicrophone) {
    // The disk driver's microphone is its input file; there is none.
    const auto input = platform::CreateSdlAudioInput();
    std::string error;
    EXPECT_FALSE(input->Open(
        CaptureFormat(), kCaptureBlockBytes, [](const uint8_t*, std::size_t) {}, error));
    EXPECT_FALSE(error.empty());
    input->Close();
}

} // namespace
} // namespace tavrel::audio
