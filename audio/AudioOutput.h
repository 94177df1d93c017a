#pragma once
// The video window's sound output: the device, its format for the mode, the
// opened and muted flags, and Play_Audio with its play queue of 100 slots used
// in rotation.
//
// Threads: the window's thread opens and closes it and flips muted; one audio
// playback thread calls Play_Audio. Close may run while that thread plays: the
// device turns every later Play_Audio into a failure, so nothing touches a
// closed device. The object itself must outlive the playback thread.
//
// Beyond the 100-slot rotation, which trusts the device to play blocks as fast
// as the camera sends them, the device queues at most kMaxQueuedMs: a camera
// whose clock runs fast would otherwise build up ever more delay. Each drop is
// traced.
#include "audio/AudioFormats.h"
#include "platform/AudioDevices.h"
#include "platform/WaveFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrel::audio {

class AudioOutput {
  public:
    static constexpr int kPlaySlots = 100;
    static constexpr int kMaxQueuedMs = 200;

    // Not opened, not muted; plays through `device` once opened.
    explicit AudioOutput(std::unique_ptr<platform::AudioOutputDevice> device);
    // The same on the system's default output (SDL).
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The window's start: clears muted, fills the format for `mode` and opens the
    // device. False with `error` set (for the trace) when it can't be opened; the
    // caller shows "Can't initialize sound device" and goes on without sound.
    bool Open(AudioMode mode, std::string& error);
    // The window's stop. Safe while Play_Audio runs; closing twice does nothing.
    void Close();
    // Atomic: set by Open, cleared by Close.
    bool Opened() const { return m_opened.load(); }
    // Any thread: samples queued on the device and not yet played.
    std::size_t QueuedSamples() const { return m_device ? m_device->QueuedSamples() : 0; }
    const platform::WaveFormat& Format() const { return m_format; }

    // Queues one block on the device: 1 on success, 0 on failure (traced as
    // "MainWindow::Play_Audio: ..."). Every block of a window has the length of
    // the first (160 bytes of A-law, or 320 of PCM); a longer one fails before
    // it is copied.
    int Play_Audio(const uint8_t* data, int length);

    // Atomic: the window's thread writes it, the playback threads read it.
    bool Muted() const { return m_muted.load() != 0; }
    void SetMuted(bool muted) { m_muted.store(muted ? 1 : 0); }

    // The slot the next block goes to, and a slot's buffer and length (for tests;
    // the playback thread's view).
    int PlayIndex() const { return m_playIndex; }
    const uint8_t* SlotData(int slot) const;
    int SlotLength(int slot) const;

  private:
    // One play slot, as a wave header describes its buffer.
    struct WaveHeader {
        uint8_t* data = nullptr;
        int bufferLength = 0;
        bool prepared = false;
    };

    std::unique_ptr<platform::AudioOutputDevice> m_device; // thread-safe itself
    platform::WaveFormat m_format;                         // the window's thread, before playback
    std::atomic<bool> m_opened{false};
    std::atomic<int32_t> m_muted{0};
    // The playback thread only: allocated at its first block.
    std::unique_ptr<WaveHeader[]> m_headers;
    std::unique_ptr<uint8_t[]> m_buffers;
    int m_slotBytes = 0;
    int m_playIndex = 0;
};

} // namespace tavrel::audio
