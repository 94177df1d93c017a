/*
 * Writes what the camera hears as a mono 16-bit 8 kHz PCM WAV. Open creates the file with a header
 * whose sizes are zero. Each Append, under the mutex, converts samples to little-endian bytes in
 * runs of up to 160 through a stack buffer, writes them at the end of the data, then rewrites the
 * whole header with the new total and flushes.
 */
#include "camera/TalkWav.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrel::camera {
namespace {

constexpr uint32_t kSampleRate = 8000;

// Writes the low `bytes` bytes of value, least significant first; for example 8000 (0x1F40) with 2
// bytes gives 0x40 then 0x1F.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 44-byte header of a PCM WAV with `dataBytes` of samples.
void MakeHeader(uint8_t (&header)[44], uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the other 36 header bytes plus the
    // data.
    PutLe(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4); // fmt chunk size
    PutLe(header + 20, 1, 2);  // PCM
    PutLe(header + 22, 1, 2);  // mono
    PutLe(header + 24, kSampleRate, 4);
    // 8000 samples per second times 2 bytes per sample gives 16000.
    PutLe(header + 28, kSampleRate * 2, 4); // bytes per second
    PutLe(header + 32, 2, 2);               // block align
    PutLe(header + 34, 16, 2);              // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, dataBytes, 4);
}

} // namespace

TalkWav::~TalkWav() {
    if (m_file)
        std::fclose(m_file);
}

bool TalkWav::Open(const std::string& path, std::string& error) {
    std::lock_guard lock(m_mutex);
    // "w+b" empties an existing file and opens it for both reading and writing, which lets Append
    // seek back to the header.
    m_file = std::fopen(path.c_str(), "w+b");
    if (!m_file) {
        error = "can't create " + path + ": " + std::strerror(errno);
        return false;
    }
    m_dataBytes = 0;
    uint8_t header[44];
    MakeHeader(header, 0);
    if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header ||
        std::fflush(m_file) != 0) {
        error = "can't write " + path;
        return false;
    }
    return true;
}

bool TalkWav::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

bool TalkWav::Append(const int16_t* samples, std::size_t count) {
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return false;
    uint8_t bytes[2 * 160];
    while (count > 0) {
        const std::size_t run = std::min<std::size_t>(count, 160);
        for (std::size_t i = 0; i < run; ++i)
            PutLe(bytes + 2 * i, static_cast<uint16_t>(samples[i]), 2);
        // The seek is needed on every run because the previous Append left the position just past
        // the header; data resumes at 44 plus the bytes written so far.
        if (std::fseek(m_file, 44 + static_cast<long>(m_dataBytes), SEEK_SET) != 0 ||
            std::fwrite(bytes, 1, 2 * run, m_file) != 2 * run)
            return false;
        m_dataBytes += static_cast<uint32_t>(2 * run);
        samples += run;
        count -= run;
    }
    uint8_t header[44];
    MakeHeader(header, m_dataBytes);
    return std::fseek(m_file, 0, SEEK_SET) == 0 &&
           std::fwrite(header, 1, sizeof header, m_file) == sizeof header &&
           std::fflush(m_file) == 0;
}

} // namespace tavrel::camera
