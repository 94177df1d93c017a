#pragma once
// What the viewer says through the camera, as a WAV file (16-bit PCM, mono,
// 8000 samples per second): every upload connection's decoded frames appended
// in arrival order. The sizes in the header are brought up to date after each
// append, so the file can be read whole at any time.
//
// Connection threads append; one lock keeps their writes apart.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace tavrel::camera {

class TalkWav {
  public:
    TalkWav() = default;
    ~TalkWav();
    TalkWav(const TalkWav&) = delete;
    TalkWav& operator=(const TalkWav&) = delete;

    // Creates (or empties) the file and writes an empty WAV. False with `error`.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const;
    // Appends samples; false when the file is not open or the write failed.
    bool Append(const int16_t* samples, std::size_t count);

  private:
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr; // guarded by m_mutex
    uint32_t m_dataBytes = 0;    // guarded by m_mutex
};

} // namespace tavrel::camera
