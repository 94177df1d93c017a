/*
 * Checks that a file has the writer's header layout, then rewrites it in place. ScanAvi matches
 * FOURCCs at fixed offsets, reads the stream formats and rates, and walks movi up to the first
 * unusable chunk, flagging key frames. RepairAvi turns the scan into an idx1, per-stream
 * index-chunk entries and a rebuilt header with new counts and rates. It then writes them in an
 * order that keeps every media chunk intact until the final truncate and fsync. Reads go through a
 * callback, so the scan works on any byte source; RepairAvi supplies a pread loop.
 */
#include "video/AviRepair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrel::video {
namespace {

// Reads of an H.264 chunk for its unit types stop here.
constexpr uint32_t kLargestScannedChunk = 4 * 1024 * 1024;

// The top byte is widened to uint32_t before the 24-bit shift so that a set high bit cannot shift
// into an int's sign bit.
uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Finds a three-byte start code followed by a NAL header of type 5. A four-byte start code also
// matches because it ends in 00 00 01. i + 3 < length keeps the type byte inside the buffer, so
// inputs shorter than four bytes give false.
bool HasIdrUnit(const uint8_t* data, size_t length) {
    for (size_t i = 0; i + 3 < length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

} // namespace

AviScan ScanAvi(const AviReadAt& read, int64_t fileSize) {
    AviScan scan;
    // Large enough for the whole fixed header plus the movi list's 12-byte head; every check below
    // reads only from this buffer.
    uint8_t h[AviWriter::kMoviListOffset + 12];
    if (fileSize < static_cast<int64_t>(sizeof h) || !read(0, h, sizeof h)) {
        scan.problem = "too short for a recording of this viewer";
        return scan;
    }
    struct Mark {
        size_t at;
        uint32_t fourcc;
    };
    // Each FOURCC must sit at its fixed offset; the first mismatch refuses the file with `ours`
    // still false.
    for (const Mark m :
         {Mark{0, FourCc("RIFF")}, Mark{8, FourCc("AVI ")}, Mark{12, FourCc("LIST")},
          Mark{20, FourCc("hdrl")}, Mark{24, FourCc("avih")}, Mark{96, FourCc("strl")},
          Mark{108, FourCc("vids")}, Mark{164, FourCc("strf")}, Mark{2048, FourCc("LIST")},
          Mark{2056, FourCc("movi")}}) {
        if (Le32(h + m.at) != m.fourcc) {
            scan.problem = "not a recording of this viewer (its AVI header differs)";
            return scan;
        }
    }
    // The audio strl follows the video stream's super index, or its format
    // directly in files written before the super index (same fields, moved).
    const uint32_t afterVideo = Le32(h + kAviVideoSuperIndexOffset);
    const size_t audio =
        afterVideo == FourCc("LIST") ? kAviVideoSuperIndexOffset : kAviAudioStreamListOffset;
    const bool superIndexes = audio == kAviAudioStreamListOffset;
    for (const Mark m : {Mark{audio, FourCc("LIST")}, Mark{audio + 8, FourCc("strl")},
                         Mark{audio + 20, FourCc("auds")}, Mark{audio + 76, FourCc("strf")},
                         Mark{audio + 104, FourCc("JUNK")}}) {
        const uint32_t found = Le32(h + m.at);
        // Where a super index sits, JUNK may stand in its place.
        const bool superIndex = superIndexes && m.at == kAviAudioSuperIndexOffset;
        if (found != m.fourcc && !(superIndex && found == FourCc("indx"))) {
            scan.problem = "not a recording of this viewer (its AVI header differs)";
            return scan;
        }
    }
    // In the newer layout, the video super index position must hold "indx" or "JUNK"; "LIST" there
    // already selected the older layout.
    if (superIndexes && afterVideo != FourCc("indx") && afterVideo != FourCc("JUNK")) {
        scan.problem = "not a recording of this viewer (its AVI header differs)";
        return scan;
    }
    scan.video.handler = Le32(h + 112);
    scan.video.width = static_cast<int32_t>(Le32(h + 176));
    scan.video.height = static_cast<int32_t>(Le32(h + 180));
    // The audio format starts 8 bytes past its "strf" FOURCC, that is audio + 76 + 8; its eight
    // fields are read in order, little-endian.
    const uint8_t* format = h + audio + 84;
    scan.audio =
        AviAudioFormat{Le16(format),      Le16(format + 2),  Le32(format + 4),  Le32(format + 8),
                       Le16(format + 12), Le16(format + 14), Le16(format + 16), Le16(format + 18)};
    scan.rates = AviRates{Le32(h + 32), Le32(h + 128), Le32(h + 132)};
    // Set only after every header check passes. Problems met later in movi never clear it; they
    // only shorten what is kept.
    scan.ours = true;

    const uint32_t mjpg = FourCc("MJPG");
    const uint32_t xvid = FourCc("XVID");
    std::vector<uint8_t> body;
    // The walk starts just past the "movi" FOURCC. moviEnd starts there too, so a file with no
    // complete chunk keeps an empty movi list.
    int64_t at = AviWriter::kMoviFourccOffset + 4;
    scan.moviEnd = at;
    while (at + 8 <= fileSize) {
        uint8_t head[8];
        if (!read(at, head, 8))
            break;
        const uint32_t id = Le32(head);
        const uint32_t size = Le32(head + 4);
        const bool indexChunk = id == FourCc("ix00") || id == FourCc("ix01");
        if (id != FourCc("00dc") && id != FourCc("01wb") && !indexChunk)
            break; // idx1, or what a crash left
        // Chunk data is padded to an even length: a chunk of size 5 at `at` ends at at + 14.
        const int64_t end = at + 8 + size + (size & 1);
        if (end > fileSize)
            break; // torn
        if (indexChunk) {
            // Taken only as the writer makes them: a standard index of this
            // stream's chunks, its size a whole number of entries.
            const int stream = id == FourCc("ix00") ? 0 : 1;
            uint8_t ix[24];
            // Kept only with room for at least one entry, a whole number of 8-byte entries,
            // longs-per-entry 2, sub-type 0, index type 1 and the chunk id of its own stream.
            // Capacity is then (size - 24) / 8, e.g. 8024 gives 1000.
            if (size < 24 + 8 || (size - 24) % 8 != 0 || !read(at + 8, ix, sizeof ix) ||
                Le16(ix) != 2 || ix[2] != 0 || ix[3] != 1 ||
                Le32(ix + 8) != (stream == 0 ? FourCc("00dc") : FourCc("01wb")))
                break;
            scan.indexChunks.push_back(AviIndexChunk{stream, at, (size - 24) / 8});
            at = end;
            // Index chunks also advance moviEnd, so they stay inside the kept part of the file.
            scan.moviEnd = end;
            continue;
        }
        // Flags start at 0 and only the tests below set the key flag; audio chunks are never
        // flagged.
        AviChunk chunk{id, 0, at, size};
        if (id == FourCc("00dc")) {
            if (scan.video.handler == mjpg) {
                chunk.flags = AviWriter::kKeyFrameFlag;
            } else if (scan.video.handler == xvid) {
                uint8_t start[4] = {};
                // The chunk must open with a start code whose fourth byte is one of the three
                // listed values; a failed read leaves it unflagged.
                if (size >= 4 && read(at + 8, start, 4) && start[0] == 0 && start[1] == 0 &&
                    start[2] == 1 && (start[3] == 0x00 || start[3] == 0xB0 || start[3] == 0xB3))
                    chunk.flags = AviWriter::kKeyFrameFlag;
            } else if (size > 0) {
                // Any other handler is searched for an IDR unit in at most the first 4 MiB. `body`
                // is reused across chunks so it is not reallocated for each one.
                body.resize(std::min(size, kLargestScannedChunk));
                if (read(at + 8, body.data(), body.size()) && HasIdrUnit(body.data(), body.size()))
                    chunk.flags = AviWriter::kKeyFrameFlag;
            }
        }
        scan.chunks.push_back(chunk);
        at = end;
        scan.moviEnd = end;
    }
    return scan;
}

AviRepairResult RepairAvi(const std::string& path, std::string& message) {
    // O_NOFOLLOW refuses a path whose last component is a symbolic link; O_RDWR is needed because
    // the file is rewritten in place.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        message = path + ": " + std::strerror(errno);
        return AviRepairResult::ReadFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        message = path + ": not a regular file";
        return AviRepairResult::NotOurs;
    }
    const AviScan scan = ScanAvi(
        [fd](int64_t offset, uint8_t* out, size_t length) {
            // Keeps reading after partial reads and retries after EINTR. End of file (0) or any
            // other error makes the read fail, which ends the walk or refuses the header.
            while (length > 0) {
                const ssize_t n = ::pread(fd, out, length, offset);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR)
                        continue;
                    return false;
                }
                out += n;
                offset += n;
                length -= static_cast<size_t>(n);
            }
            return true;
        },
        st.st_size);
    // A refused file is closed before anything is written, so it stays byte for byte as it was.
    if (!scan.ours) {
        ::close(fd);
        message = path + ": " + scan.problem + "; left as it was";
        return AviRepairResult::NotOurs;
    }

    AviHeaderFields fields;
    fields.video = scan.video;
    fields.audio = scan.audio;
    std::vector<uint8_t> index;
    // idx1 is an 8-byte head plus 16 bytes per media chunk; the size written next excludes that
    // head.
    index.reserve(8 + scan.chunks.size() * 16);
    auto put = [&index](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            index.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(FourCc("idx1"));
    put(static_cast<uint32_t>(scan.chunks.size() * 16));
    uint64_t audioBytes = 0;
    for (const AviChunk& c : scan.chunks) {
        put(c.id);
        put(c.flags);
        // idx1 offsets are relative to the "movi" FOURCC, so the first chunk, just past it, gets
        // offset 4.
        put(static_cast<uint32_t>(c.offset - AviWriter::kMoviFourccOffset));
        put(c.size);
        if (c.id == FourCc("00dc")) {
            ++fields.videoFrames;
            fields.largestVideo = std::max(fields.largestVideo, c.size);
        } else {
            audioBytes += c.size;
            fields.largestAudio = std::max(fields.largestAudio, c.size);
        }
    }
    // A blockAlign of 0 gives 0 blocks instead of dividing; for example 64000 audio bytes with
    // blockAlign 2 give 32000.
    fields.audioBlocks =
        scan.audio.blockAlign ? static_cast<uint32_t>(audioBytes / scan.audio.blockAlign) : 0;

    // The OpenDML index as the writer keeps it: each media chunk listed in
    // the last index chunk of its stream ahead of it, while that has room.
    // Index chunks past the cut are gone with it, and with them their slots.
    struct Filled {
        AviIndexChunk chunk;
        std::vector<uint8_t> entries;
    };
    // `filled` has one element for each index chunk that got a slot. current[s] is the element of
    // stream s receiving entries, or -1 when it has none.
    std::vector<Filled> filled;
    std::vector<AviIndexSlot> indexSlots[2];
    int current[2] = {-1, -1};
    bool complete = true;
    size_t next = 0;
    for (const AviChunk& c : scan.chunks) {
        // Before chunk c is placed, every index chunk that precedes it in the file becomes its
        // stream's current one. When the stream already has kIndexSlots slots, it is skipped and
        // the stream has no current index until another one gets a slot.
        for (; next < scan.indexChunks.size() && scan.indexChunks[next].offset < c.offset; ++next) {
            const AviIndexChunk& ix = scan.indexChunks[next];
            auto& streamSlots = indexSlots[ix.stream];
            current[ix.stream] = -1;
            if (streamSlots.size() == static_cast<size_t>(AviWriter::kIndexSlots))
                continue;
            // The slot covers the index header plus room for every entry, used or not; its
            // duration grows as chunks are listed below.
            streamSlots.push_back(AviIndexSlot{
                ix.offset, static_cast<uint32_t>(AviWriter::kIndexHeaderBytes) + 8 * ix.capacity,
                0});
            current[ix.stream] = static_cast<int>(filled.size());
            filled.push_back(Filled{ix, {}});
        }
        const int stream = c.id == FourCc("00dc") ? 0 : 1;
        // A chunk with no current index, or a full one, still goes into idx1, but the header no
        // longer claims an OpenDML index.
        if (current[stream] < 0 ||
            filled[static_cast<size_t>(current[stream])].entries.size() / 8 >=
                filled[static_cast<size_t>(current[stream])].chunk.capacity) {
            complete = false;
            continue;
        }
        Filled& f = filled[static_cast<size_t>(current[stream])];
        // Each entry holds the absolute offset of the chunk's data, past its 8-byte head, and its
        // size; a video chunk without the key flag also gets the delta-frame bit.
        const uint32_t entry[2] = {static_cast<uint32_t>(c.offset + 8),
                                   c.size | (stream == 0 && !(c.flags & AviWriter::kKeyFrameFlag)
                                                 ? AviWriter::kDeltaFrameBit
                                                 : 0)};
        for (const uint32_t v : entry)
            for (int i = 0; i < 4; ++i)
                f.entries.push_back(static_cast<uint8_t>(v >> (8 * i)));
        // Video adds one per frame. Audio adds blocks: a 4096-byte chunk with blockAlign 2 adds
        // 2048, and a blockAlign of 0 adds 1.
        indexSlots[stream].back().duration +=
            stream == 0 || scan.audio.blockAlign == 0 ? 1 : c.size / scan.audio.blockAlign;
    }
    // Index chunks after the last media chunk still get slots while there is room. Their entry
    // count is then rewritten to 0.
    for (; next < scan.indexChunks.size(); ++next) {
        const AviIndexChunk& ix = scan.indexChunks[next];
        if (indexSlots[ix.stream].size() < static_cast<size_t>(AviWriter::kIndexSlots)) {
            indexSlots[ix.stream].push_back(AviIndexSlot{
                ix.offset, static_cast<uint32_t>(AviWriter::kIndexHeaderBytes) + 8 * ix.capacity,
                0});
            filled.push_back(Filled{ix, {}});
        }
    }
    fields.videoSlots = indexSlots[0];
    fields.audioSlots = indexSlots[1];
    fields.openDml = complete;
    // The duration the audio blocks cover; without audio the rates the last
    // checkpoint wrote stand, or 25 frames per second when there were none.
    const double seconds = scan.audio.averageBytesPerSecond
                               ? static_cast<double>(fields.audioBlocks) * scan.audio.blockAlign /
                                     scan.audio.averageBytesPerSecond
                               : 0.0;
    // Rates are recomputed when audio gives a duration or the header's scale or rate is 0;
    // otherwise the header's own rates are kept.
    if (seconds > 0 || scan.rates.scale == 0 || scan.rates.rate == 0)
        fields.rates = ComputeAviRates(fields.videoFrames, seconds, 0.0);
    else
        fields.rates = scan.rates;
    fields.moviBytes = static_cast<uint32_t>(scan.moviEnd - AviWriter::kMoviFourccOffset);
    // RIFF size counts the whole repaired file, movi plus idx1, except its 8-byte RIFF head.
    fields.riffBytes = static_cast<uint32_t>(scan.moviEnd + static_cast<int64_t>(index.size()) - 8);
    fields.indexed = true;
    const std::vector<uint8_t> header = BuildAviHeader(fields);

    // The index goes behind the kept chunks first, then the header; the
    // file is cut last, so a failure half-way leaves every chunk in place.
    auto writeAll = [fd](int64_t offset, const uint8_t* data, size_t length) {
        // The same retry rules as the reader: partial writes continue and EINTR is retried.
        while (length > 0) {
            const ssize_t n = ::pwrite(fd, data, length, offset);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            data += n;
            offset += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    };
    const int64_t end = scan.moviEnd + static_cast<int64_t>(index.size());
    bool ok = true;
    for (const Filled& f : filled) {
        const auto used = static_cast<uint32_t>(f.entries.size() / 8);
        const uint8_t count[4] = {static_cast<uint8_t>(used), static_cast<uint8_t>(used >> 8),
                                  static_cast<uint8_t>(used >> 16),
                                  static_cast<uint8_t>(used >> 24)};
        // Entries go right after the index header and the used count 12 bytes into the chunk.
        // After the first failed write, && skips every later one.
        ok = ok &&
             writeAll(f.chunk.offset + AviWriter::kIndexHeaderBytes, f.entries.data(),
                      f.entries.size()) &&
             writeAll(f.chunk.offset + 12, count, 4);
    }
    // idx1 lands only after the kept chunks, the header comes next, and the truncate and fsync
    // come last.
    ok = ok && writeAll(scan.moviEnd, index.data(), index.size()) &&
         writeAll(0, header.data(), header.size()) && ::ftruncate(fd, end) == 0 && ::fsync(fd) == 0;
    // errno is saved before close can change it; it is used only when a step failed.
    const int error = errno;
    ::close(fd);
    if (!ok) {
        message = path + ": " + std::strerror(error);
        return AviRepairResult::WriteFailed;
    }
    // The byte count is the original file size minus moviEnd, i.e. the torn or unreadable tail
    // that the new idx1 replaced.
    message = path + ": " + std::to_string(fields.videoFrames) + " video and " +
              std::to_string(fields.audioBlocks) + " audio blocks kept, " +
              std::to_string(st.st_size - scan.moviEnd) + " bytes after them replaced by the index";
    return AviRepairResult::Repaired;
}

} // namespace tavrel::video
