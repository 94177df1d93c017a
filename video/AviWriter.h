#pragma once
// A RIFF AVI 1.0 writer for one video and one audio stream, laid out as the
// system's own AVI library lays it out: the RIFF header, the hdrl list (the
// 56-byte avih, then one strl per stream: video first, audio second), a JUNK
// chunk that pads the header to 2048 bytes, the movi list of '00dc' and '01wb'
// chunks (an odd size padded with a zero byte that no size counts), and at
// the end idx1, whose offsets count from the 'movi' fourcc. So the main
// header's microseconds per frame sits at offset 32 and the video stream's
// scale and rate at 128 and 132.
//
// Crash safety: Checkpoint() rewrites the fixed-size header (sizes, lengths,
// rates) in place, at a cost that does not depend on the file's length, so a
// file cut at any point after a checkpoint still describes every chunk
// written before it; ffmpeg reads such a file by walking its movi list.
// Close() appends idx1. A file left without idx1 (a crash) is made whole by
// RepairAvi (video/AviRepair.h).
//
// Not thread-safe: one owner (the recorder, under its record lock). Every
// write's result reaches the caller; nothing throws.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrel::video {

constexpr uint32_t FourCc(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// The video stream: handler and compression fourcc, frame size.
struct AviVideoFormat {
    uint32_t handler = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The audio stream's 20-byte format record (WAVEFORMATEX with one extra word).
struct AviAudioFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 1;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint16_t extraWord = 0;
};

// The video format of an EncodingMode: 1 "XVID", 2 "H264", every other mode
// "MJPG" (a handler of 0 would be read as raw video and fail to decode).
AviVideoFormat AviVideoFormatFor(int32_t encodingMode, int32_t width, int32_t height);
// G.711 A-law in 160-byte blocks (RTSP modes).
AviAudioFormat AviAlawFormat();
// GSM 6.10 in 65-byte WAV49 blocks of two frames (Motion JPEG mode).
AviAudioFormat AviGsmFormat();

enum class AviStatus {
    Ok,
    WriteFailed, // a write failed or stopped short (errno in Error())
    NotOpen,
    TooLarge, // the chunk would pass the 32-bit sizes of the file
};

// The rate fields a stop writes: scale 100, rate = frames per second x 100,
// microseconds per frame = 1,000,000 / frames per second (both truncated).
struct AviRates {
    uint32_t microsecondsPerFrame = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
};
// `frames` video samples over `durationSeconds`. The duration comes from the
// audio blocks; when there are none (or it is 0), `elapsedSeconds` (wall
// clock) stands in, and failing that 25 frames per second, so no file says
// 0/0.
AviRates ComputeAviRates(uint32_t frames, double durationSeconds, double elapsedSeconds);

class AviWriter {
  public:
    // Offsets of the fields a stop patches, and the first chunk's place.
    static constexpr int64_t kMicrosecondsPerFrameOffset = 32;
    static constexpr int64_t kVideoScaleOffset = 128;
    static constexpr int64_t kVideoRateOffset = 132;
    static constexpr int64_t kMoviListOffset = 2048;
    static constexpr int64_t kMoviFourccOffset = kMoviListOffset + 8;
    static constexpr uint32_t kKeyFrameFlag = 0x10;

    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Takes `fd` (an empty file open for writing; closed by Close or the
    // destructor) and writes the header and the start of movi.
    AviStatus Open(int fd, const AviVideoFormat& video, const AviAudioFormat& audio);
    bool IsOpen() const { return m_fd >= 0; }

    // One video sample ('00dc'), key or not; `prefix` (may be empty) goes
    // into the same chunk ahead of `data`.
    AviStatus WriteVideo(std::span<const uint8_t> data, bool key) {
        return WriteVideo({}, data, key);
    }
    AviStatus WriteVideo(std::span<const uint8_t> prefix, std::span<const uint8_t> data, bool key);
    // One audio block ('01wb'); its length in blocks is bytes / block align.
    AviStatus WriteAudio(std::span<const uint8_t> data);

    // Rewrites the header so that it describes every chunk written so far,
    // with `rates`. Costs one 2048-byte write, whatever the file's length.
    AviStatus Checkpoint(const AviRates& rates);
    // Appends idx1, patches the header with `rates` and closes the file. The
    // file is closed even when a write fails (the result says so).
    AviStatus Close(const AviRates& rates);

    uint32_t VideoFrames() const { return m_videoFrames; }
    uint32_t AudioBlocks() const { return m_audioBlocks; }
    // Bytes in the file so far (header and chunks).
    int64_t FileBytes() const { return m_end; }
    // The errno of the last failed write, or 0.
    int Error() const { return m_error; }

  private:
    struct IndexEntry {
        uint32_t chunkId;
        uint32_t flags;
        uint32_t offset; // from the 'movi' fourcc
        uint32_t size;
    };
    AviStatus WriteChunk(uint32_t chunkId, std::span<const uint8_t> prefix,
                         std::span<const uint8_t> data, uint32_t flags);
    std::vector<uint8_t> Header(const AviRates& rates, bool indexed) const;
    AviStatus WriteAt(int64_t offset, const uint8_t* data, size_t length);
    AviStatus Fail(int error);

    int m_fd = -1;
    AviVideoFormat m_video;
    AviAudioFormat m_audio;
    int64_t m_end = 0; // where the next chunk goes
    uint32_t m_videoFrames = 0;
    uint32_t m_audioBlocks = 0;
    uint32_t m_largestVideo = 0;
    uint32_t m_largestAudio = 0;
    int m_error = 0;
    std::vector<IndexEntry> m_index;
};

// Builds the header a writer with these formats and counts would write;
// shared with the repair, which rebuilds a file's header from its chunks.
struct AviHeaderFields {
    AviVideoFormat video;
    AviAudioFormat audio;
    AviRates rates;
    uint32_t videoFrames = 0;
    uint32_t audioBlocks = 0;
    uint32_t largestVideo = 0;
    uint32_t largestAudio = 0;
    uint32_t moviBytes = 4; // the movi list's size ('movi' and its chunks)
    uint32_t riffBytes = 0; // the RIFF size (file length - 8)
    bool indexed = false;
};
std::vector<uint8_t> BuildAviHeader(const AviHeaderFields& fields);

} // namespace tavrel::video
