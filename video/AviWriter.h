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
// Crash safety: the file keeps an index that is true at every checkpoint, at
// a cost that does not grow with the file. It is the OpenDML two-level index,
// which ffmpeg, mpv and VLC read beside idx1:
// - each strl ends with an 'indx' super index of kIndexSlots slots, inside the
//   fixed 2048-byte header (the slots take the room the JUNK chunk had, so the
//   header keeps its size and movi its place);
// - in movi, just ahead of the first chunk it lists, each stream has a
//   standard index chunk ('ix00' for video, 'ix01' for audio) reserved at a
//   fixed capacity: 1,024 entries, each next one twice the last, up to
//   262,144. The space not yet filled is left as a hole in the file (zeros
//   when read), so reserving it writes 32 bytes. A full chunk gets the next
//   one in front of the chunk that did not fit.
// Checkpoint() writes only the entries added since the last checkpoint and
// each touched chunk's entry count, then rewrites the header (sizes, lengths,
// rates, super index slots). Its cost follows the chunks of the last
// interval, never the file's length. A file cut at any point after a
// checkpoint holds an index of every chunk written before it; the chunks
// after it are found by walking movi. Close() appends idx1 as well; the
// OpenDML index stays, so a finished file holds both. Should the slots ever
// run out (tens of hours of tiny chunks, past any roll-over), later chunks go
// unlisted in it and Close() turns both 'indx' chunks into JUNK, so that
// readers take idx1, which lists every chunk. A crashed file is made whole
// by RepairAvi (video/AviRepair.h).
//
// Not thread-safe: one owner (the recorder, under its record lock). Every
// write's result reaches the caller; nothing throws.
#include <array>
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

// One slot of an 'indx' super index: a standard index chunk of the stream.
struct AviIndexSlot {
    int64_t offset = 0;    // of the 'ix##' chunk, from the file's start
    uint32_t size = 0;     // the whole chunk, its 8-byte header included
    uint32_t duration = 0; // what it lists: video frames or audio blocks
};

class AviWriter {
  public:
    // Offsets of the fields a stop patches, and the first chunk's place.
    static constexpr int64_t kMicrosecondsPerFrameOffset = 32;
    static constexpr int64_t kVideoScaleOffset = 128;
    static constexpr int64_t kVideoRateOffset = 132;
    static constexpr int64_t kMoviListOffset = 2048;
    static constexpr int64_t kMoviFourccOffset = kMoviListOffset + 8;
    static constexpr uint32_t kKeyFrameFlag = 0x10;
    // The OpenDML index (see the top of this file).
    static constexpr int kIndexSlots = 51; // all the 2048-byte header has room for
    static constexpr uint32_t kFirstIndexEntries = 1024;
    static constexpr uint32_t kLargestIndexEntries = 262144;
    static constexpr int64_t kIndexHeaderBytes = 32;        // an 'ix##' chunk's, before its entries
    static constexpr uint32_t kDeltaFrameBit = 0x80000000u; // in an entry's size: not a key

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

    // Makes the file describe every chunk written so far, with `rates`: the
    // new index entries and their counts, then the 2048-byte header. Its
    // cost depends on the chunks since the last checkpoint only.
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
    // Every byte handed to the file so far (holes not counted).
    uint64_t BytesWritten() const { return m_bytesWritten; }

  private:
    struct IndexEntry {
        uint32_t chunkId;
        uint32_t flags;
        uint32_t offset; // from the 'movi' fourcc
        uint32_t size;
    };
    // The OpenDML index of one stream.
    struct StreamIndex {
        std::array<AviIndexSlot, kIndexSlots> indexSlots{};
        int slotCount = 0;
        uint32_t capacity = 0;      // entries of the last slot's chunk
        uint32_t used = 0;          // ... in use
        uint32_t written = 0;       // ... in the file already
        std::vector<uint8_t> queue; // entries used but not written (8 bytes each)
        bool complete = true;       // every chunk of the stream is listed
    };
    AviStatus WriteChunk(uint32_t chunkId, std::span<const uint8_t> prefix,
                         std::span<const uint8_t> data, uint32_t flags);
    // Room in the stream's index for one more entry: a new 'ix##' chunk at the
    // end of the file when the last one is full. False when none fits.
    AviStatus ReserveIndexChunk(int stream, bool& listed);
    AviStatus FlushIndex(int stream);
    std::vector<uint8_t> Header(const AviRates& rates, bool indexed, bool openDml) const;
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
    uint64_t m_bytesWritten = 0;
    std::vector<IndexEntry> m_index;
    std::array<StreamIndex, 2> m_streams; // video, audio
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
    // The super index slots of each stream; with `openDml` false both 'indx'
    // chunks are written as JUNK of the same size.
    std::span<const AviIndexSlot> videoSlots;
    std::span<const AviIndexSlot> audioSlots;
    bool openDml = true;
};
// Where each stream's 'indx' chunk starts in the header.
constexpr int64_t kAviVideoSuperIndexOffset = 212;
constexpr int64_t kAviAudioStreamListOffset =
    kAviVideoSuperIndexOffset + 8 + 24 + 16 * AviWriter::kIndexSlots;
constexpr int64_t kAviAudioSuperIndexOffset = kAviAudioStreamListOffset + 104;
std::vector<uint8_t> BuildAviHeader(const AviHeaderFields& fields);

} // namespace tavrel::video
