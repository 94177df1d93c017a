// The SDL2 back ends of the audio devices.
#include "platform/AudioDevices.h"

#include "platform/G711.h"
#include "platform/SampleQueue.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrel::platform {
namespace {

constexpr int kSamplesPerSecond = 8000;
// SDL's own buffer, in sample frames: 20 ms, one camera block, so the device
// adds little delay to our queue.
constexpr Uint16 kDeviceFrames = 160;

// SDL's subsystem start and stop, and device opens and closes, are not meant to
// run on two threads at once: the window's thread opens the output while the
// talk thread opens the microphone.
std::mutex g_sdlMutex;

// SDL keeps per-thread data (its error text, among others) that, on a thread
// SDL didn't create, is freed only by SDL_TLSCleanup: the talk thread, which
// opens and closes the microphone and then ends, would leak it. Each open and
// close frees the calling thread's when it is done (SDL makes it again if
// needed).
struct ThreadStateCleanup {
    ThreadStateCleanup() = default;
    ThreadStateCleanup(const ThreadStateCleanup&) = delete;
    ThreadStateCleanup& operator=(const ThreadStateCleanup&) = delete;
    ~ThreadStateCleanup() { SDL_TLSCleanup(); }
};

// Starts SDL's audio subsystem (counted by SDL), for one device. Caller holds
// g_sdlMutex.
bool AcquireSdlAudio(std::string& error) {
    // Audio brings up SDL's event subsystem, which would otherwise take SIGINT and
    // SIGTERM from the host and the camera.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

void ReleaseSdlAudio() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Opens the default device of the direction; 0 with `error` set on failure.
SDL_AudioDeviceID OpenSdlDevice(bool capture, int channels, Uint16 frames,
                                SDL_AudioCallback callback, void* user, std::string& error) {
    std::lock_guard lock(g_sdlMutex);
    const ThreadStateCleanup cleanup;
    if (!AcquireSdlAudio(error))
        return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = kSamplesPerSecond;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = frames;
    wanted.callback = callback;
    wanted.userdata = user;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware plays.
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &wanted, &obtained, 0);
    if (device == 0) {
        error = SDL_GetError();
        ReleaseSdlAudio();
    }
    return device;
}

void CloseSdlDevice(SDL_AudioDeviceID device) {
    std::lock_guard lock(g_sdlMutex);
    const ThreadStateCleanup cleanup;
    SDL_CloseAudioDevice(device); // waits for the device's thread to leave the callback
    ReleaseSdlAudio();
}

class SdlAudioOutput final : public AudioOutputDevice {
  public:
    ~SdlAudioOutput() override { Close(); }

    bool Open(const WaveFormat& format, int maxQueuedMs, std::string& error) override {
        const bool pcm = format.formatTag == kWaveFormatPcm && format.bitsPerSample == 16;
        const bool alaw = format.formatTag == kWaveFormatAlaw && format.bitsPerSample == 8;
        if ((!pcm && !alaw) || format.channels != 1 || format.samplesPerSec != kSamplesPerSecond) {
            error = "unsupported wave format";
            return false;
        }
        if (m_device != 0) {
            error = "the device is open already";
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            m_alaw = alaw;
            const std::size_t capacity =
                static_cast<std::size_t>(std::max(maxQueuedMs, 1)) * kSamplesPerSecond / 1000;
            m_queue.emplace(capacity, capacity / 2);
        }
        m_device = OpenSdlDevice(false, 1, kDeviceFrames, &SdlAudioOutput::Fill, this, error);
        if (m_device == 0)
            return false;
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    AudioWriteResult Write(const uint8_t* data, std::size_t length) override {
        std::lock_guard lock(m_mutex);
        AudioWriteResult result;
        if (!m_open || data == nullptr || length == 0)
            return result;
        int16_t samples[256];
        while (length > 0) {
            std::size_t count = 0;
            if (m_alaw) {
                count = std::min(length, std::size(samples));
                DecodeAlaw(data, count, samples);
                data += count;
                length -= count;
            } else {
                count = std::min(length / 2, std::size(samples));
                if (count == 0)
                    break;
                std::memcpy(samples, data, count * 2); // the block need not be aligned
                data += count * 2;
                length -= count * 2;
            }
            result.droppedSamples += m_queue->Push(samples, count);
        }
        result.written = true;
        return result;
    }

    std::size_t QueuedSamples() const override {
        std::lock_guard lock(m_mutex);
        return m_queue ? m_queue->Size() : 0;
    }

    void Close() override {
        if (m_device == 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_open = false;
        }
        CloseSdlDevice(m_device);
        m_device = 0;
        std::lock_guard lock(m_mutex);
        m_queue.reset();
    }

  private:
    // SDL's audio thread: the oldest queued samples, silence when there are none.
    static void Fill(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioOutput*>(user);
        const std::size_t wanted = static_cast<std::size_t>(length) / 2;
        std::size_t taken = 0;
        {
            std::lock_guard lock(self->m_mutex);
            if (self->m_open)
                taken = self->m_queue->Pop(reinterpret_cast<int16_t*>(stream), wanted);
        }
        std::memset(stream + taken * 2, 0, static_cast<std::size_t>(length) - taken * 2);
    }

    SDL_AudioDeviceID m_device = 0; // the owner's thread only (Open, Close)
    // Guards what follows between the writer, Close and SDL's audio thread.
    mutable std::mutex m_mutex;
    bool m_open = false;
    bool m_alaw = false;
    std::optional<SampleQueue> m_queue;
};

class SdlAudioInput final : public AudioInputDevice {
  public:
    ~SdlAudioInput() override { Close(); }

    bool Open(const WaveFormat& format, std::size_t blockBytes, CaptureSink sink,
              std::string& error) override {
        if (format.formatTag != kWaveFormatPcm || format.bitsPerSample != 16 ||
            format.channels < 1 || format.channels > 2 ||
            format.samplesPerSec != kSamplesPerSecond) {
            error = "unsupported wave format";
            return false;
        }
        const std::size_t frameBytes = 2u * format.channels;
        if (blockBytes == 0 || blockBytes % frameBytes != 0 || blockBytes / frameBytes > 8192) {
            error = "unsupported block size";
            return false;
        }
        if (!sink) {
            error = "no sink for the recorded blocks";
            return false;
        }
        if (m_device != 0) {
            error = "the device is open already";
            return false;
        }
        // Set before SDL's thread starts; only that thread uses them until Close.
        m_sink = std::move(sink);
        m_block.assign(blockBytes, 0);
        m_fill = 0;
        m_device =
            OpenSdlDevice(true, format.channels, static_cast<Uint16>(blockBytes / frameBytes),
                          &SdlAudioInput::Take, this, error);
        if (m_device == 0)
            return false;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    void Close() override {
        if (m_device == 0)
            return;
        CloseSdlDevice(m_device);
        m_device = 0;
        m_sink = nullptr;
    }

  private:
    // SDL's audio thread: cuts what arrives into whole blocks.
    static void Take(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioInput*>(user);
        std::size_t left = static_cast<std::size_t>(length);
        while (left > 0) {
            const std::size_t run = std::min(left, self->m_block.size() - self->m_fill);
            std::memcpy(self->m_block.data() + self->m_fill, stream, run);
            stream += run;
            left -= run;
            self->m_fill += run;
            if (self->m_fill == self->m_block.size()) {
                self->m_sink(self->m_block.data(), self->m_block.size());
                self->m_fill = 0;
            }
        }
    }

    SDL_AudioDeviceID m_device = 0; // the owner's thread only
    // Written by Open before the device starts, then used by SDL's audio thread
    // alone until Close has stopped it.
    CaptureSink m_sink;
    std::vector<uint8_t> m_block;
    std::size_t m_fill = 0;
};

} // namespace

std::unique_ptr<AudioOutputDevice> CreateSdlAudioOutput() {
    return std::make_unique<SdlAudioOutput>();
}

std::unique_ptr<AudioInputDevice> CreateSdlAudioInput() {
    return std::make_unique<SdlAudioInput>();
}

} // namespace tavrel::platform
