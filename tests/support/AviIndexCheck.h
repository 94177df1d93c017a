#pragma once
// Reads a recording's OpenDML index the way a player does (each stream's
// 'indx' super index in the header, then the 'ix##' chunks its slots name) and
// holds it against the chunks found by walking movi: the entries of a stream
// must be the first of its chunks, in order, with their offsets, sizes and
// durations. Independent of the writer's and the repair's code.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrel::test {

struct AviIndexReport {
    bool present = false;       // both 'indx' chunks are there
    int slotsInUse[2] = {0, 0}; // super index slots in use: video, audio
    int indexed[2] = {0, 0};    // entries: video frames, audio chunks
    int walked[2] = {0, 0};     // complete media chunks in movi
    int indexedKeys = 0;        // video entries without the not-a-key bit
    std::string fault;          // empty when every check held
};

inline AviIndexReport CheckAviIndex(const std::vector<uint8_t>& b) {
    AviIndexReport report;
    auto u32 = [&b](size_t at) -> uint32_t {
        return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                        static_cast<uint32_t>(b[at + 3]) << 24
                                  : 0;
    };
    auto fcc = [&b](size_t at) {
        return at + 4 <= b.size() ? std::string(b.begin() + static_cast<long>(at),
                                                b.begin() + static_cast<long>(at) + 4)
                                  : std::string();
    };
    // The media chunks of movi, per stream: where each one's data starts, and its size.
    std::vector<std::pair<uint32_t, uint32_t>> chunks[2];
    for (size_t at = 2060; at + 8 <= b.size();) {
        const std::string id = fcc(at);
        const uint32_t size = u32(at + 4);
        if (at + 8 + size > b.size())
            break;
        if (id == "00dc" || id == "01wb")
            chunks[id == "00dc" ? 0 : 1].emplace_back(static_cast<uint32_t>(at + 8), size);
        else if (id != "ix00" && id != "ix01")
            break;
        at += 8 + size + (size & 1);
    }
    report.walked[0] = static_cast<int>(chunks[0].size());
    report.walked[1] = static_cast<int>(chunks[1].size());

    const size_t superIndexes[2] = {212, 1164};
    report.present = fcc(212) == "indx" && fcc(1164) == "indx";
    if (!report.present)
        return report;
    const uint32_t blockAlign = b.size() > 1157 ? static_cast<uint32_t>(b[1156] | b[1157] << 8) : 0;
    for (int s = 0; s < 2; ++s) {
        const size_t sx = superIndexes[s];
        const std::string chunkId = s == 0 ? "00dc" : "01wb";
        if (fcc(sx + 16) != chunkId || u32(sx + 12) > 51) {
            report.fault = "super index " + std::to_string(s) + " header";
            return report;
        }
        report.slotsInUse[s] = static_cast<int>(u32(sx + 12));
        size_t next = 0;
        for (int slot = 0; slot < report.slotsInUse[s]; ++slot) {
            const size_t at = sx + 32 + 16 * static_cast<size_t>(slot);
            const size_t ix = u32(at);
            const uint32_t duration = u32(at + 12);
            const std::string where =
                "stream " + std::to_string(s) + " slot " + std::to_string(slot) + ": ";
            if (u32(at + 4) != 0 || fcc(ix) != (s == 0 ? "ix00" : "ix01") ||
                u32(at + 8) != u32(ix + 4) + 8 || ix + u32(at + 8) > b.size() ||
                fcc(ix + 16) != chunkId || u32(ix + 20) != 0 || u32(ix + 24) != 0) {
                report.fault = where + "no index chunk of this stream";
                return report;
            }
            const uint32_t used = u32(ix + 12);
            if (32 + 8 * static_cast<size_t>(used) > u32(ix + 4) + 8) {
                report.fault = where + "more entries than room";
                return report;
            }
            uint32_t sum = 0;
            for (uint32_t e = 0; e < used; ++e, ++next) {
                const uint32_t offset = u32(ix + 32 + 8 * e);
                const uint32_t size = u32(ix + 36 + 8 * e);
                if (next >= chunks[s].size() || chunks[s][next].first != offset ||
                    chunks[s][next].second != (size & 0x7FFFFFFF)) {
                    report.fault = where + "entry " + std::to_string(e) + " is not the chunk " +
                                   std::to_string(next) + " of the stream";
                    return report;
                }
                if (s == 0 && !(size >> 31))
                    ++report.indexedKeys;
                sum += s == 0 || blockAlign == 0 ? 1 : (size & 0x7FFFFFFF) / blockAlign;
            }
            if (sum != duration) {
                report.fault = where + "duration " + std::to_string(duration) + ", entries " +
                               std::to_string(sum);
                return report;
            }
        }
        report.indexed[s] = static_cast<int>(next);
    }
    return report;
}

inline AviIndexReport CheckAviIndex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return CheckAviIndex(std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}});
}

} // namespace tavrel::test
