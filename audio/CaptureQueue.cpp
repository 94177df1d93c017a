/*
 * Keeps a fixed ring of eight blocks under one mutex. Push appends after the newest, replacing the
 * oldest when full. TakeBlock copies out the oldest together with the drop count, and Stop wakes
 * every waiter for good.
 */
#include "audio/CaptureQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tavrel::audio {

void CaptureQueue::Push(const uint8_t* bytes, std::size_t length) {
    {
        std::lock_guard lock(m_mutex);
        // When full, the head advances and the new block lands in the old head's slot. For
        // example, with head 5 and count 8, the head becomes 6 and the write goes to (6 + 7) % 8 =
        // 5.
        if (m_count == kBlocks) {
            m_head = (m_head + 1) % kBlocks;
            --m_count;
            ++m_dropped;
        }
        CapturedBlock& block = m_blocks[(m_head + m_count) % kBlocks];
        block.length = std::min(length, block.bytes.size());
        if (bytes != nullptr)
            std::memcpy(block.bytes.data(), bytes, block.length);
        else
            block.length = 0;
        ++m_count;
    }
    m_changed.notify_one();
}

CaptureQueue::Take CaptureQueue::TakeBlock(CapturedBlock& block, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // A negative timeout waits 0 ms. The predicate keeps spurious wakeups from returning early.
    m_changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                       [this] { return m_stopped || m_count > 0; });
    if (m_stopped)
        return Take::Stopped;
    if (m_count == 0)
        return Take::TimedOut;
    const CapturedBlock& oldest = m_blocks[m_head];
    block.length = oldest.length;
    std::memcpy(block.bytes.data(), oldest.bytes.data(), oldest.length);
    // The drops are reported once, with the next block taken, and then reset.
    block.droppedBefore = m_dropped;
    m_dropped = 0;
    m_head = (m_head + 1) % kBlocks;
    --m_count;
    return Take::Block;
}

void CaptureQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

} // namespace tavrel::audio
