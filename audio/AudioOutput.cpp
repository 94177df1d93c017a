/*
 * Plays camera blocks through one output device. Open picks the mode's format and opens the
 * device. Play_Audio copies each block into the next of 100 slots and writes it from there. Close
 * lowers the opened flag, so later blocks are refused.
 */
#include "audio/AudioOutput.h"

#include "platform/Trace.h"

#include <cstring>
#include <new>

namespace tavrel::audio {
namespace {

constexpr const char* kTrace = "audio";

} // namespace

AudioOutput::AudioOutput(std::unique_ptr<platform::AudioOutputDevice> device)
    : m_device(std::move(device)) {}

AudioOutput::AudioOutput() : AudioOutput(platform::CreateSdlAudioOutput()) {}

AudioOutput::~AudioOutput() {
    // Closing here means the device is closed before m_device is destroyed, even when the window
    // never called Close.
    Close();
}

bool AudioOutput::Open(AudioMode mode, std::string& error) {
    // Muted is cleared and the format filled even when the open then fails, so Format always
    // reflects the requested mode.
    m_muted.store(0);
    m_format = PlaybackFormat(mode);
    // A null device, such as one the SDL factory could not create, fails here with the error text
    // set.
    if (!m_device) {
        error = "no output device";
        return false;
    }
    if (!m_device->Open(m_format, kMaxQueuedMs, error))
        return false;
    // Raised only after the device opened; Play_Audio refuses every block while it is down.
    m_opened.store(true);
    return true;
}

void AudioOutput::Close() {
    // The flag goes down before the device closes, so a block checked after this point is refused.
    m_opened.store(false);
    if (m_device)
        m_device->Close();
}

int AudioOutput::Play_Audio(const uint8_t* data, int length) {
    // The slots are allocated at the first block, and that block's length fixes every slot's size
    // from then on. For example, a first A-law block of 160 bytes gives 100 × 160 + 1 bytes, with
    // slot 3 starting at byte 480.
    if (!m_headers) {
        m_headers.reset(new (std::nothrow) WaveHeader[kPlaySlots]());
        if (!m_headers) {
            platform::Trace(kTrace, "MainWindow::Play_Audio: alloc WAVEHDR memoyr error.\r\n");
            return 0;
        }
        m_slotBytes = length > 0 ? length : 0;
        m_buffers.reset(new (std::nothrow)
                            uint8_t[static_cast<std::size_t>(m_slotBytes) * kPlaySlots + 1]());
        if (!m_buffers) {
            // The two arrays exist together or not at all, so the next call retries the whole
            // allocation.
            m_headers.reset();
            platform::Trace(kTrace, "MainWindow::Play_Audio: alloc data memoyr error.\r\n");
            return 0;
        }
    }
    // A block that doesn't fit its slot is refused before the copy; so is one on a
    // device that is not open, which has nothing to prepare a header for.
    if (data == nullptr || length <= 0 || length > m_slotBytes || !m_opened.load()) {
        platform::Trace(kTrace, "MainWindow::Play_Audio: waveOutPrepareHeader error.\r\n");
        return 0;
    }
    WaveHeader& header = m_headers[m_playIndex];
    header.data = m_buffers.get() + static_cast<std::size_t>(m_playIndex) * m_slotBytes;
    std::memcpy(header.data, data, static_cast<std::size_t>(length));
    header.bufferLength = length;
    header.prepared = true;

    // The write reports whether the device took the block and how many of its oldest samples it
    // discarded to stay within kMaxQueuedMs.
    const platform::AudioWriteResult written =
        m_device->Write(header.data, static_cast<std::size_t>(header.bufferLength));
    if (!written.written) {
        platform::Trace(kTrace, "MainWindow::Play_Audio: waveOutWrite error.\r\n");
        // The index does not advance on failure, so the next block reuses this slot.
        return 0;
    }
    if (written.droppedSamples > 0)
        platform::TraceF(kTrace, "more than %d ms queued: dropped the oldest %zu ms", kMaxQueuedMs,
                         written.droppedSamples * 1000 / m_format.samplesPerSec);
    // Wraps 99 back to 0.
    m_playIndex = (m_playIndex + 1) % kPlaySlots;
    return 1;
}

const uint8_t* AudioOutput::SlotData(int slot) const {
    // Before the first block no headers exist, so every slot reads as null with length 0.
    if (!m_headers || slot < 0 || slot >= kPlaySlots)
        return nullptr;
    return m_headers[slot].data;
}

int AudioOutput::SlotLength(int slot) const {
    if (!m_headers || slot < 0 || slot >= kPlaySlots)
        return 0;
    return m_headers[slot].bufferLength;
}

} // namespace tavrel::audio
