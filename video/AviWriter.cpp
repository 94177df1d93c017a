#include "video/AviWriter.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace tavrel::video {
namespace {

constexpr uint32_t kRiff = FourCc("RIFF");
constexpr uint32_t kList = FourCc("LIST");
constexpr uint32_t kVideoChunk = FourCc("00dc");
constexpr uint32_t kAudioChunk = FourCc("01wb");
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kIsInterleaved = 0x100;
// The RIFF sizes are 32-bit; stay well clear of the signed limit that some
// readers assume.
constexpr int64_t kLargestFile = 0x7FFF0000;

class ByteWriter {
  public:
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    size_t Size() const { return m_out.size(); }
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }

  private:
    std::vector<uint8_t>& m_out;
};

// A stream's 'indx' super index (or JUNK of its size): 24 bytes of header,
// then 16-byte slots, those not in use all zero.
void PutSuperIndex(ByteWriter& w, uint32_t chunkId, std::span<const AviIndexSlot> indexSlots,
                   bool openDml) {
    w.U32(openDml ? FourCc("indx") : FourCc("JUNK"));
    w.U32(24 + 16 * AviWriter::kIndexSlots);
    const size_t count = openDml ? std::min<size_t>(indexSlots.size(), AviWriter::kIndexSlots) : 0;
    w.U16(openDml ? 4 : 0); // longs per entry
    w.U8(0);                // sub-type
    w.U8(0);                // index of indexes
    w.U32(static_cast<uint32_t>(count));
    w.U32(openDml ? chunkId : 0);
    for (int i = 0; i < 3; ++i)
        w.U32(0);
    for (size_t i = 0; i < static_cast<size_t>(AviWriter::kIndexSlots); ++i) {
        const AviIndexSlot slot = i < count ? indexSlots[i] : AviIndexSlot{};
        w.U32(static_cast<uint32_t>(slot.offset));
        w.U32(static_cast<uint32_t>(static_cast<uint64_t>(slot.offset) >> 32));
        w.U32(slot.size);
        w.U32(slot.duration);
    }
}

} // namespace

AviVideoFormat AviVideoFormatFor(int32_t encodingMode, int32_t width, int32_t height) {
    AviVideoFormat format;
    format.handler = encodingMode == 1   ? FourCc("XVID")
                     : encodingMode == 2 ? FourCc("H264")
                                         : FourCc("MJPG");
    format.width = width;
    format.height = height;
    return format;
}

AviAudioFormat AviAlawFormat() {
    // 1280 bits per sample is what the system has always written; readers take
    // A-law as 8 bits per sample whatever this field says.
    return AviAudioFormat{6, 1, 8000, 8000, 160, 1280, 0, 160};
}

AviAudioFormat AviGsmFormat() {
    return AviAudioFormat{0x31, 1, 8000, 1625, 65, 0, 2, 320};
}

AviRates ComputeAviRates(uint32_t frames, double durationSeconds, double elapsedSeconds) {
    double seconds = durationSeconds > 0 ? durationSeconds : elapsedSeconds;
    double fps = frames > 0 && seconds > 0 ? frames / seconds : 25.0;
    // Rates below 0.01 frames per second would truncate to a rate of 0.
    if (fps < 0.01)
        fps = 0.01;
    AviRates rates;
    rates.scale = 100;
    rates.rate = static_cast<uint32_t>(std::min(fps * 100.0, 4.0e9));
    rates.microsecondsPerFrame = static_cast<uint32_t>(std::min(1000000.0 / fps, 4.0e9));
    return rates;
}

std::vector<uint8_t> BuildAviHeader(const AviHeaderFields& f) {
    std::vector<uint8_t> out;
    out.reserve(AviWriter::kMoviListOffset + 12);
    ByteWriter w(out);
    w.U32(kRiff);
    w.U32(f.riffBytes);
    w.U32(FourCc("AVI "));
    w.U32(kList);
    const size_t hdrlSize = w.Size();
    w.U32(0);
    w.U32(FourCc("hdrl"));

    // avih: the main header.
    w.U32(FourCc("avih"));
    w.U32(56);
    w.U32(f.rates.microsecondsPerFrame); // offset 32
    w.U32(0);                            // max bytes per second
    w.U32(0);                            // padding granularity
    w.U32((f.indexed ? kHasIndex : 0) | kIsInterleaved);
    w.U32(f.videoFrames);
    w.U32(0); // initial frames
    w.U32(2); // streams
    w.U32(std::max(f.largestVideo, f.largestAudio) + 8);
    w.U32(static_cast<uint32_t>(f.video.width));
    w.U32(static_cast<uint32_t>(f.video.height));
    for (int i = 0; i < 4; ++i)
        w.U32(0);

    // The video stream: strh and a 40-byte BITMAPINFOHEADER.
    w.U32(kList);
    const size_t videoListSize = w.Size();
    w.U32(0);
    w.U32(FourCc("strl"));
    w.U32(FourCc("strh"));
    w.U32(56);
    w.U32(FourCc("vids"));
    w.U32(f.video.handler);
    w.U32(0);             // flags
    w.U16(0);             // priority
    w.U16(0);             // language
    w.U32(0);             // initial frames
    w.U32(f.rates.scale); // offset 128
    w.U32(f.rates.rate);  // offset 132
    w.U32(0);             // start
    w.U32(f.videoFrames);
    w.U32(f.largestVideo);
    w.U32(0xFFFFFFFF); // quality -1
    w.U32(0);          // sample size
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(f.video.width));
    w.U16(static_cast<uint16_t>(f.video.height));
    w.U32(FourCc("strf"));
    w.U32(40);
    w.U32(40);
    w.U32(static_cast<uint32_t>(f.video.width));
    w.U32(static_cast<uint32_t>(f.video.height));
    w.U16(1);  // planes
    w.U16(24); // bit count
    w.U32(f.video.handler);
    for (int i = 0; i < 5; ++i)
        w.U32(0); // image size, resolutions, colour counts
    PutSuperIndex(w, kVideoChunk, f.videoSlots, f.openDml);
    w.PatchU32(videoListSize, static_cast<uint32_t>(w.Size() - videoListSize - 4));

    // The audio stream: strh and the 20-byte wave format.
    w.U32(kList);
    const size_t audioListSize = w.Size();
    w.U32(0);
    w.U32(FourCc("strl"));
    w.U32(FourCc("strh"));
    w.U32(56);
    w.U32(FourCc("auds"));
    w.U32(0); // handler
    w.U32(0); // flags
    w.U16(0);
    w.U16(0);
    w.U32(0); // initial frames
    w.U32(f.audio.blockAlign);
    w.U32(f.audio.averageBytesPerSecond);
    w.U32(0); // start
    w.U32(f.audioBlocks);
    w.U32(f.largestAudio);
    w.U32(0xFFFFFFFF);
    w.U32(f.audio.blockAlign); // sample size
    for (int i = 0; i < 4; ++i)
        w.U16(0);
    w.U32(FourCc("strf"));
    w.U32(20);
    w.U16(f.audio.formatTag);
    w.U16(f.audio.channels);
    w.U32(f.audio.samplesPerSecond);
    w.U32(f.audio.averageBytesPerSecond);
    w.U16(f.audio.blockAlign);
    w.U16(f.audio.bitsPerSample);
    w.U16(f.audio.extraSize);
    w.U16(f.audio.extraWord);
    PutSuperIndex(w, kAudioChunk, f.audioSlots, f.openDml);
    w.PatchU32(audioListSize, static_cast<uint32_t>(w.Size() - audioListSize - 4));
    w.PatchU32(hdrlSize, static_cast<uint32_t>(w.Size() - hdrlSize - 4));

    // JUNK up to the movi list, as the system's AVI library pads it.
    w.U32(FourCc("JUNK"));
    const size_t junkBytes = AviWriter::kMoviListOffset - w.Size() - 4;
    w.U32(static_cast<uint32_t>(junkBytes));
    out.resize(out.size() + junkBytes, 0);

    w.U32(kList);
    w.U32(f.moviBytes);
    w.U32(FourCc("movi"));
    return out;
}

AviWriter::~AviWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
}

AviStatus AviWriter::Fail(int error) {
    m_error = error;
    return AviStatus::WriteFailed;
}

AviStatus AviWriter::WriteAt(int64_t offset, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::pwrite(m_fd, data, length, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (n == 0)
            return Fail(EIO);
        m_bytesWritten += static_cast<uint64_t>(n);
        data += n;
        offset += n;
        length -= static_cast<size_t>(n);
    }
    return AviStatus::Ok;
}

AviStatus AviWriter::Open(int fd, const AviVideoFormat& video, const AviAudioFormat& audio) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_end = 0;
    m_videoFrames = m_audioBlocks = m_largestVideo = m_largestAudio = 0;
    m_error = 0;
    m_bytesWritten = 0;
    m_index.clear();
    m_index.reserve(16384); // about two minutes of a 30-frame stream with its audio
    for (StreamIndex& stream : m_streams) {
        stream = StreamIndex{};
        stream.queue.reserve(8 * 512);
    }
    m_video = video;
    m_audio = audio;
    AviHeaderFields fields;
    fields.video = video;
    fields.audio = audio;
    fields.riffBytes = static_cast<uint32_t>(kMoviListOffset + 12 - 8);
    // A file that just opened says 0/0 for scale and rate, as the system's
    // files always did until their first checkpoint.
    const std::vector<uint8_t> header = BuildAviHeader(fields);
    m_end = static_cast<int64_t>(header.size());
    return WriteAt(0, header.data(), header.size());
}

AviStatus AviWriter::FlushIndex(int stream) {
    StreamIndex& index = m_streams[static_cast<size_t>(stream)];
    if (index.queue.empty())
        return AviStatus::Ok;
    const AviIndexSlot& slot = index.indexSlots[static_cast<size_t>(index.slotCount - 1)];
    AviStatus status = WriteAt(slot.offset + kIndexHeaderBytes + 8 * int64_t{index.written},
                               index.queue.data(), index.queue.size());
    if (status != AviStatus::Ok)
        return status;
    index.queue.clear();
    index.written = index.used;
    uint8_t count[4];
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<uint8_t>(index.used >> (8 * i));
    return WriteAt(slot.offset + 12, count, 4);
}

AviStatus AviWriter::ReserveIndexChunk(int stream, bool& listed) {
    StreamIndex& index = m_streams[static_cast<size_t>(stream)];
    listed = index.complete && index.used < index.capacity;
    if (listed || !index.complete)
        return AviStatus::Ok;
    if (index.slotCount == kIndexSlots) {
        index.complete = false; // idx1 at the stop still lists everything
        return AviStatus::Ok;
    }
    const uint32_t capacity = index.slotCount == 0
                                  ? kFirstIndexEntries
                                  : std::min(index.capacity * 2, kLargestIndexEntries);
    const int64_t bytes = kIndexHeaderBytes + 8 * int64_t{capacity};
    // A chunk that still fits the file keeps that room for itself.
    const int64_t indexBytes = static_cast<int64_t>(m_index.size() + 1) * 16 + 8;
    if (m_end + bytes + indexBytes + (int64_t{1} << 24) > kLargestFile) {
        index.complete = false;
        return AviStatus::Ok;
    }
    if (AviStatus status = FlushIndex(stream); status != AviStatus::Ok)
        return status;
    const uint32_t chunkId = stream == 0 ? kVideoChunk : kAudioChunk;
    std::vector<uint8_t> head;
    ByteWriter w(head);
    w.U32(stream == 0 ? FourCc("ix00") : FourCc("ix01"));
    w.U32(static_cast<uint32_t>(bytes - 8));
    w.U16(2); // longs per entry
    w.U8(0);  // sub-type
    w.U8(1);  // index of chunks
    w.U32(0); // entries in use
    w.U32(chunkId);
    w.U32(0); // base offset (64 bits): entries hold offsets from the file's start
    w.U32(0);
    w.U32(0);
    if (AviStatus status = WriteAt(m_end, head.data(), head.size()); status != AviStatus::Ok)
        return status;
    // The entries' room stays a hole until they are written: reading it
    // gives zeros, and reserving it costs nothing.
    index.indexSlots[static_cast<size_t>(index.slotCount++)] =
        AviIndexSlot{m_end, static_cast<uint32_t>(bytes), 0};
    index.capacity = capacity;
    index.used = index.written = 0;
    m_end += bytes;
    listed = true;
    return AviStatus::Ok;
}

AviStatus AviWriter::WriteChunk(uint32_t chunkId, std::span<const uint8_t> prefix,
                                std::span<const uint8_t> data, uint32_t flags) {
    if (m_fd < 0)
        return AviStatus::NotOpen;
    const size_t length = prefix.size() + data.size();
    const int64_t padded = static_cast<int64_t>(length) + static_cast<int64_t>(length & 1);
    const int stream = chunkId == kVideoChunk ? 0 : 1;
    bool listed = false;
    if (length <= std::numeric_limits<uint32_t>::max()) {
        if (AviStatus status = ReserveIndexChunk(stream, listed); status != AviStatus::Ok)
            return status;
    }
    // Room for the chunk, its index entry and idx1's own header.
    const int64_t indexBytes = static_cast<int64_t>(m_index.size() + 1) * 16 + 8;
    if (length > std::numeric_limits<uint32_t>::max() ||
        m_end + 8 + padded + indexBytes > kLargestFile)
        return AviStatus::TooLarge;
    const uint32_t size = static_cast<uint32_t>(length);
    uint8_t head[8];
    for (int i = 0; i < 4; ++i) {
        head[i] = static_cast<uint8_t>(chunkId >> (8 * i));
        head[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    static const uint8_t zero = 0;
    constexpr int kParts = 4;
    iovec parts[kParts] = {{head, 8},
                           {const_cast<uint8_t*>(prefix.data()), prefix.size()},
                           {const_cast<uint8_t*>(data.data()), data.size()},
                           {const_cast<uint8_t*>(&zero), static_cast<size_t>(length & 1)}};
    size_t total = static_cast<size_t>(8 + padded);
    int64_t offset = m_end;
    int first = 0;
    while (total > 0) {
        while (first < kParts && parts[first].iov_len == 0)
            ++first;
        const ssize_t n = ::pwritev(m_fd, parts + first, kParts - first, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (n == 0)
            return Fail(EIO);
        m_bytesWritten += static_cast<uint64_t>(n);
        offset += n;
        total -= static_cast<size_t>(n);
        size_t done = static_cast<size_t>(n);
        while (first < kParts && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < kParts) {
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    m_index.push_back(
        IndexEntry{chunkId, flags, static_cast<uint32_t>(m_end - kMoviFourccOffset), size});
    if (listed) {
        // Offsets count from the file's start (base 0) and point at the
        // chunk's data; the size's top bit marks a picture that is not a key.
        StreamIndex& index = m_streams[static_cast<size_t>(stream)];
        const uint32_t entry[2] = {
            static_cast<uint32_t>(m_end + 8),
            size | (stream == 0 && !(flags & kKeyFrameFlag) ? kDeltaFrameBit : 0)};
        for (const uint32_t v : entry)
            for (int i = 0; i < 4; ++i)
                index.queue.push_back(static_cast<uint8_t>(v >> (8 * i)));
        ++index.used;
        index.indexSlots[static_cast<size_t>(index.slotCount - 1)].duration +=
            stream == 0 || m_audio.blockAlign == 0 ? 1 : size / m_audio.blockAlign;
    }
    m_end = offset;
    return AviStatus::Ok;
}

AviStatus AviWriter::WriteVideo(std::span<const uint8_t> prefix, std::span<const uint8_t> data,
                                bool key) {
    const AviStatus status = WriteChunk(kVideoChunk, prefix, data, key ? kKeyFrameFlag : 0);
    if (status == AviStatus::Ok) {
        ++m_videoFrames;
        m_largestVideo =
            std::max(m_largestVideo, static_cast<uint32_t>(prefix.size() + data.size()));
    }
    return status;
}

AviStatus AviWriter::WriteAudio(std::span<const uint8_t> data) {
    const AviStatus status = WriteChunk(kAudioChunk, {}, data, 0);
    if (status == AviStatus::Ok) {
        m_audioBlocks +=
            m_audio.blockAlign ? static_cast<uint32_t>(data.size()) / m_audio.blockAlign : 1;
        m_largestAudio = std::max(m_largestAudio, static_cast<uint32_t>(data.size()));
    }
    return status;
}

std::vector<uint8_t> AviWriter::Header(const AviRates& rates, bool indexed, bool openDml) const {
    AviHeaderFields fields;
    fields.video = m_video;
    fields.audio = m_audio;
    fields.rates = rates;
    fields.videoFrames = m_videoFrames;
    fields.audioBlocks = m_audioBlocks;
    fields.largestVideo = m_largestVideo;
    fields.largestAudio = m_largestAudio;
    fields.moviBytes = static_cast<uint32_t>(m_end - kMoviFourccOffset);
    const int64_t indexBytes = indexed ? 8 + static_cast<int64_t>(m_index.size()) * 16 : 0;
    fields.riffBytes = static_cast<uint32_t>(m_end + indexBytes - 8);
    fields.indexed = indexed;
    fields.videoSlots =
        std::span(m_streams[0].indexSlots).first(static_cast<size_t>(m_streams[0].slotCount));
    fields.audioSlots =
        std::span(m_streams[1].indexSlots).first(static_cast<size_t>(m_streams[1].slotCount));
    fields.openDml = openDml;
    return BuildAviHeader(fields);
}

AviStatus AviWriter::Checkpoint(const AviRates& rates) {
    if (m_fd < 0)
        return AviStatus::NotOpen;
    for (int stream = 0; stream < 2; ++stream)
        if (AviStatus status = FlushIndex(stream); status != AviStatus::Ok)
            return status;
    const std::vector<uint8_t> header = Header(rates, false, true);
    return WriteAt(0, header.data(), header.size());
}

AviStatus AviWriter::Close(const AviRates& rates) {
    if (m_fd < 0)
        return AviStatus::NotOpen;
    AviStatus status = AviStatus::Ok;
    for (int stream = 0; stream < 2 && status == AviStatus::Ok; ++stream)
        status = FlushIndex(stream);
    // An OpenDML index that misses a chunk would hide it from readers that
    // prefer it to idx1; it gives way to idx1 then.
    const bool openDml = status == AviStatus::Ok && m_streams[0].complete && m_streams[1].complete;
    std::vector<uint8_t> index;
    index.reserve(8 + m_index.size() * 16);
    ByteWriter w(index);
    w.U32(FourCc("idx1"));
    w.U32(static_cast<uint32_t>(m_index.size() * 16));
    for (const IndexEntry& e : m_index) {
        w.U32(e.chunkId);
        w.U32(e.flags);
        w.U32(e.offset);
        w.U32(e.size);
    }
    if (status == AviStatus::Ok)
        status = WriteAt(m_end, index.data(), index.size());
    // Without its idx1 the file is still described by its header, read by
    // walking movi; and a file that was cut short of idx1 must not keep a
    // part of one behind its chunks.
    const bool indexed = status == AviStatus::Ok;
    if (!indexed)
        (void)::ftruncate(m_fd, m_end); // a torn idx1 after movi is harmless if this fails
    const std::vector<uint8_t> header = Header(rates, indexed, openDml);
    const AviStatus headerStatus = WriteAt(0, header.data(), header.size());
    if (status == AviStatus::Ok)
        status = headerStatus;
    if (::close(m_fd) != 0 && status == AviStatus::Ok)
        status = Fail(errno);
    m_fd = -1;
    return status;
}

} // namespace tavrel::video
