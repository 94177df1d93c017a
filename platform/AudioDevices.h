#pragma once
// The wave output and input devices: the system's default sound output and
// microphone. The back end is SDL2's audio (PulseAudio, PipeWire or ALSA as the
// desktop has them); SDL's "disk" driver makes them files for tests
// (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE, SDL_DISKAUDIOFILEIN). A machine
// without a sound card fails to open, with the reason in `error`.
//
// Both back ends feed SDL from a callback on SDL's own audio thread; the output
// keeps our own locked queue of samples between the writer and that callback,
// so that the queue's length is ours to bound (SDL_QueueAudio can only clear
// the whole queue).
#include "platform/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrel::platform {

struct AudioWriteResult {
    bool written = false;           // false: the device is not open, or the block is empty
    std::size_t droppedSamples = 0; // queued samples dropped to keep the queue bounded
};

// Plays one channel at 8 kHz, as 16-bit PCM or as A-law (decoded to 16-bit PCM
// here, with the G.711 table).
class AudioOutputDevice {
  public:
    virtual ~AudioOutputDevice() = default;

    // Opens the default output for `format` (mono, 8000 samples per second;
    // PCM with 16 bits or A-law with 8) and starts it; silence plays while the
    // queue is empty. At most `maxQueuedMs` of audio wait in the queue: a write
    // that would queue more first drops the oldest samples, down to half of it. False with `error`
    // set when the format is not one of those or no device opens. Called by the
    // owner's thread, while no write runs on the device's behalf elsewhere
    // (opening a device twice fails).
    virtual bool Open(const WaveFormat& format, int maxQueuedMs, std::string& error) = 0;
    // Any thread. Queues one block in the opened format (a trailing odd byte of a
    // 16-bit block is ignored). Fails without touching anything once Close has
    // begun.
    virtual AudioWriteResult Write(const uint8_t* data, std::size_t length) = 0;
    // Any thread: samples waiting to be played.
    virtual std::size_t QueuedSamples() const = 0;
    // The owner's thread. Stops the device and drops what is queued; later
    // writes fail. Closing a closed device does nothing.
    virtual void Close() = 0;
};

// Called on SDL's audio thread with each full block the microphone recorded.
using CaptureSink = std::function<void(const uint8_t* block, std::size_t length)>;

// Records 16-bit PCM and hands it on in blocks of a fixed size.
class AudioInputDevice {
  public:
    virtual ~AudioInputDevice() = default;

    // Opens the default input for `format` (16-bit PCM, one or two channels) and
    // starts it; every `blockBytes` recorded go to `sink` as one block. False
    // with `error` set when no device opens.
    virtual bool Open(const WaveFormat& format, std::size_t blockBytes, CaptureSink sink,
                      std::string& error) = 0;
    // Stops the device; when it returns the sink is no longer called. Closing a
    // closed device does nothing.
    virtual void Close() = 0;
};

std::unique_ptr<AudioOutputDevice> CreateSdlAudioOutput();
std::unique_ptr<AudioInputDevice> CreateSdlAudioInput();

} // namespace tavrel::platform
