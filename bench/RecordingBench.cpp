// recording-bench: what recording costs the media threads, and how fast the
// AVI writer writes.
//
//   recording-bench [--dir FOLDER] [--seconds N]
//
// The streams are stand-ins of the real sizes (random bytes; the writer never
// looks inside a JPEG or an A-law block):
//   Motion JPEG 1080p   250 kB pictures at 15 per second, GSM frames 50 per second
//   MPEG-4 720p         key 90 kB every 30th, others 12 kB, at 30 per second, A-law
//   H.264 1080p         key 150 kB every 30th, others 18 kB, at 30 per second, A-law
// Per encoding:
//   - paced: N seconds (default 6) at the stream's own rate through the
//     recorder, as the media threads call it, with the 2 s checkpoint: the
//     processor time of the recording calls per second of video, and the
//     longest single call (which includes a checkpoint) and the 99th
//     percentile;
//   - throughput: the same chunks as fast as they go (best of three rounds), through the recorder
//     and as plain write(2) calls of the same chunk bytes (header, data, pad)
//     into another file; MB/s of each and the ratio.
// Then the checkpoint's cost beside 300,000 index entries (a file near the
// roll-over threshold at 4 Mbit/s has about that many) against 1,000: each
// checkpoint follows 2 s of an H.264 stream's chunks (60 pictures, 100 A-law
// blocks), whose OpenDML index entries it writes with the header; its time
// and the bytes it wrote. And what rewriting a whole idx1 of that size would
// cost instead.
#include "platform/Timing.h"
#include "video/AviWriter.h"
#include "video/Recorder.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tavrel;
using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Stream {
    const char* name;
    int encodingMode;
    int fps;
    int keyInterval;
    size_t keyBytes;
    size_t otherBytes;
};

constexpr Stream kStreams[] = {
    {"Motion JPEG 1080p", 0, 15, 1, 250000, 250000},
    {"MPEG-4 720p", 1, 30, 30, 90000, 12000},
    {"H.264 1080p", 2, 30, 30, 150000, 18000},
};

// One picture of the stream: its bytes begin as its encoding's key or
// non-key picture does, the rest is noise.
std::vector<uint8_t> Picture(const Stream& s, bool key, std::mt19937& random) {
    std::vector<uint8_t> bytes(key ? s.keyBytes : s.otherBytes);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    if (s.encodingMode == 1) {
        const uint8_t head[4] = {0, 0, 1, static_cast<uint8_t>(key ? 0xB0 : 0xB6)};
        std::memcpy(bytes.data(), head, 4);
    } else if (s.encodingMode == 2) {
        const uint8_t head[5] = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)};
        std::memcpy(bytes.data(), head, 5);
    }
    return bytes;
}

std::vector<uint8_t> AudioBlock(const Stream& s) {
    std::vector<uint8_t> block(s.encodingMode == 0 ? 33 : 160, 0x55);
    if (s.encodingMode == 0)
        block[0] = 0xD3;
    return block;
}

struct Paced {
    double cpuPerSecond = 0;
    double longestMs = 0;
    double p99Ms = 0;
};

Paced RunPaced(const Stream& s, const std::string& dir, int seconds) {
    std::mt19937 random(1);
    const auto key = Picture(s, true, random);
    const auto other = Picture(s, false, random);
    const auto audio = AudioBlock(s);
    video::Recorder recorder;
    recorder.SetNotice([](const std::u16string&) {});
    if (recorder.StartRecording({dir, "paced.avi", s.encodingMode, 1920, 1080}) != 0)
        return {};
    std::vector<double> callsMs;
    double cpu = 0;
    // Audio comes every 20 ms; pictures at the stream's rate.
    const int ticks = seconds * 50;
    const auto start = Clock::now();
    int picture = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        auto timed = [&](auto&& call) {
            const double c0 = ThreadCpuSeconds();
            const auto w0 = Clock::now();
            call();
            callsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
            cpu += ThreadCpuSeconds() - c0;
        };
        // Every 20 ms: one GSM frame or one A-law block.
        timed([&] { recorder.AudioTaken(audio.data(), static_cast<int32_t>(audio.size())); });
        while (picture * 50 < (tick + 1) * s.fps) {
            const auto& bytes = picture % s.keyInterval == 0 ? key : other;
            timed([&] { recorder.VideoTaken(bytes.data(), static_cast<int32_t>(bytes.size())); });
            ++picture;
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (tick + 1)));
    }
    recorder.StopRecording();
    std::filesystem::remove(std::filesystem::path(dir) / "paced.avi");
    std::sort(callsMs.begin(), callsMs.end());
    Paced result;
    result.cpuPerSecond = cpu / seconds;
    result.longestMs = callsMs.empty() ? 0 : callsMs.back();
    result.p99Ms = callsMs.empty() ? 0 : callsMs[callsMs.size() * 99 / 100];
    return result;
}

struct Throughput {
    double writerMBs = 0;
    double plainMBs = 0;
};

Throughput RunThroughput(const Stream& s, const std::string& dir) {
    std::mt19937 random(2);
    const auto key = Picture(s, true, random);
    const auto other = Picture(s, false, random);
    const auto audio = AudioBlock(s);
    const int pictures = s.encodingMode == 0 ? 1200 : 6000; // about 300 MB and 130 MB
    uint64_t bytes = 0;
    Throughput result;
    {
        video::Recorder recorder;
        recorder.SetNotice([](const std::u16string&) {});
        recorder.StartRecording({dir, "fast.avi", s.encodingMode, 1920, 1080});
        const auto t0 = Clock::now();
        for (int p = 0; p < pictures; ++p) {
            const auto& v = p % s.keyInterval == 0 ? key : other;
            recorder.VideoTaken(v.data(), static_cast<int32_t>(v.size()));
            recorder.AudioTaken(audio.data(), static_cast<int32_t>(audio.size()));
            recorder.AudioTaken(audio.data(), static_cast<int32_t>(audio.size()));
            bytes += v.size() + 2 * audio.size();
        }
        recorder.StopRecording();
        result.writerMBs = static_cast<double>(bytes) / 1e6 /
                           std::chrono::duration<double>(Clock::now() - t0).count();
    }
    {
        const std::string path = dir + "/plain.bin";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto t0 = Clock::now();
        uint8_t head[8] = {};
        uint8_t pad = 0;
        auto put = [&](const std::vector<uint8_t>& data) {
            iovec parts[3] = {{head, 8},
                              {const_cast<uint8_t*>(data.data()), data.size()},
                              {&pad, data.size() & 1}};
            if (::writev(fd, parts, 3) < 0)
                std::perror("writev");
        };
        for (int p = 0; p < pictures; ++p) {
            put(p % s.keyInterval == 0 ? key : other);
            put(audio);
            put(audio);
        }
        ::close(fd);
        result.plainMBs = static_cast<double>(bytes) / 1e6 /
                          std::chrono::duration<double>(Clock::now() - t0).count();
        std::filesystem::remove(path);
    }
    std::filesystem::remove(std::filesystem::path(dir) / "fast.avi");
    return result;
}

// A checkpoint after 2 s of chunks, with `entries` chunks in the index
// before them (medians of 50).
struct CheckpointCost {
    double ms = 0;
    uint64_t bytes = 0;
};
CheckpointCost CheckpointAt(const std::string& dir, int entries) {
    video::AviWriter writer;
    const int fd = video::OpenRecordFile(dir, "index.avi", false);
    writer.Open(fd, video::AviVideoFormatFor(2, 1920, 1080), video::AviAlawFormat());
    const uint8_t tiny[2] = {0, 1};
    const std::vector<uint8_t> block(160, 0xD5);
    auto twoSeconds = [&] {
        for (int i = 0; i < 60; ++i) {
            writer.WriteVideo(tiny, i % 30 == 0);
            writer.WriteAudio(block);
            if (i % 3 != 2)
                writer.WriteAudio(block);
        }
    };
    for (int i = 0; i < entries / 160; ++i)
        twoSeconds();
    writer.Checkpoint(video::ComputeAviRates(writer.VideoFrames(), 0, 1));
    std::vector<double> ms;
    std::vector<uint64_t> bytes;
    for (int i = 0; i < 50; ++i) {
        twoSeconds();
        const uint64_t before = writer.BytesWritten();
        const auto t0 = Clock::now();
        writer.Checkpoint(video::ComputeAviRates(writer.VideoFrames(), 0, 1));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        bytes.push_back(writer.BytesWritten() - before);
    }
    writer.Close(video::ComputeAviRates(writer.VideoFrames(), 0, 1));
    std::filesystem::remove(std::filesystem::path(dir) / "index.avi");
    std::sort(ms.begin(), ms.end());
    std::sort(bytes.begin(), bytes.end());
    return {ms[ms.size() / 2], bytes[bytes.size() / 2]};
}

// What a checkpoint that rewrote a whole idx1 of `entries` would cost.
double WholeIndexMs(const std::string& dir, int entries) {
    const std::vector<uint8_t> index(static_cast<size_t>(entries) * 16 + 8, 0x10);
    const std::string path = dir + "/idx.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        if (::pwrite(fd, index.data(), index.size(), 0) < 0)
            std::perror("pwrite");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    ::close(fd);
    std::filesystem::remove(path);
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = std::filesystem::temp_directory_path().string();
    int seconds = 6;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--dir") == 0)
            dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("recording-bench: files in %s, %d s paced per encoding\n", dir.c_str(), seconds);
    std::printf("%-18s %12s %12s %10s %14s %14s %7s\n", "stream", "CPU ms/s", "longest ms",
                "p99 ms", "writer MB/s", "write(2) MB/s", "ratio");
    for (const Stream& s : kStreams) {
        const Paced paced = RunPaced(s, dir, seconds);
        // Best of three, the two ways in turns, so both see a page cache alike.
        Throughput fast;
        for (int round = 0; round < 3; ++round) {
            const Throughput t = RunThroughput(s, dir);
            fast.writerMBs = std::max(fast.writerMBs, t.writerMBs);
            fast.plainMBs = std::max(fast.plainMBs, t.plainMBs);
        }
        std::printf("%-18s %12.3f %12.3f %10.3f %14.0f %14.0f %6.0f%%\n", s.name,
                    paced.cpuPerSecond * 1000, paced.longestMs, paced.p99Ms, fast.writerMBs,
                    fast.plainMBs, 100 * fast.writerMBs / fast.plainMBs);
    }
    const CheckpointCost small = CheckpointAt(dir, 1000);
    const CheckpointCost large = CheckpointAt(dir, 300000);
    std::printf("checkpoint after 2 s of chunks: %.3f ms and %llu bytes beside 1,000 index "
                "entries, %.3f ms and %llu bytes beside 300,000; a whole idx1 of 300,000 "
                "entries rewritten: %.3f ms\n",
                small.ms, static_cast<unsigned long long>(small.bytes), large.ms,
                static_cast<unsigned long long>(large.bytes), WholeIndexMs(dir, 300000));
    return 0;
}
