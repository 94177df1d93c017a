#pragma once
// ffprobe and ffmpeg as the readers of our recordings: a file must probe
// without a word at -v error and decode whole with -xerror.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test {

// Runs a shell command: its exit status and what it printed (stdout and stderr).
inline std::pair<int, std::string> RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, out};
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// ffprobe silent at -v error, and a full decode with -xerror that exits 0
// without a word about the file.
inline void ExpectReadable(const std::string& path) {
    SCOPED_TRACE(path);
    const auto [probeStatus, probeOut] =
        RunCommand("ffprobe -v error -show_streams '" + path + "'");
    EXPECT_EQ(probeStatus, 0) << probeOut;
    EXPECT_EQ(probeOut.find("error"), std::string::npos) << probeOut;
    // The encoder takes the file's own time base (-enc_time_base -1). Left
    // to itself ffmpeg encodes at its guess of a standard rate (25 for a
    // recording whose rate, from its audio, is 25.21), two pictures a hair
    // apart then round to one timestamp, and the null muxer notes "non
    // monotonically increasing dts" though the file's timestamps are 0, 1, 2 ...
    const auto [decodeStatus, decodeOut] = RunCommand("ffmpeg -nostdin -v error -xerror -i '" +
                                                      path + "' -enc_time_base -1 -f null -");
    EXPECT_EQ(decodeStatus, 0) << decodeOut;
    EXPECT_EQ(decodeOut, "");
}

// ffprobe's count of decoded frames of one stream ("v:0" or "a:0"); -1 on failure.
inline int CountFrames(const std::string& path, const std::string& stream) {
    const auto [status, out] =
        RunCommand("ffprobe -v error -count_frames -select_streams " + stream +
                   " -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'");
    return status == 0 ? std::atoi(out.c_str()) : -1;
}

// The flags of the video packets in file order ("K__", "___", ...).
inline std::vector<std::string> VideoPacketFlags(const std::string& path) {
    const auto [status, out] = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                          "packet=flags -of csv=p=0 '" +
                                          path + "'");
    std::vector<std::string> flags;
    size_t start = 0;
    while (status == 0 && start < out.size()) {
        const size_t end = out.find('\n', start);
        flags.push_back(out.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return flags;
}

// The audio stream decoded to 16-bit mono at 8 kHz.
inline std::vector<int16_t> DecodedAudio(const std::string& path) {
    const std::string raw = path + ".pcm";
    RunCommand("ffmpeg -nostdin -v error -y -i '" + path +
               "' -map 0:a:0 -f s16le -ac 1 -ar 8000 '" + raw + "'");
    std::vector<int16_t> samples;
    if (FILE* file = std::fopen(raw.c_str(), "rb")) {
        int16_t buffer[4096];
        while (size_t n = std::fread(buffer, 2, 4096, file))
            samples.insert(samples.end(), buffer, buffer + n);
        std::fclose(file);
    }
    std::remove(raw.c_str());
    return samples;
}

} // namespace tavrel::test
