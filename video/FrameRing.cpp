/*
 * Put copies an entry into the slot at the write index and advances it; Take hands out the slot at
 * the read index and marks it reserved in a bit mask until Release clears the bit. Put refuses any
 * slot still reserved, so a slot can only be refilled after its Take is followed by a Release. The
 * count is the only atomic; the indices, lengths and the mask rely on the caller's ring lock.
 */
#include "video/FrameRing.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tavrel::video {

namespace {

// The accessors use this check, so kNoEntry (-1) or any index outside 0..11 gives null, 0 or a
// default time point instead of reading past the arrays.
bool ValidIndex(int32_t index) {
    return index >= 0 && index < FrameRing::kSlotCount;
}

} // namespace

bool FrameRing::EnsureSlots() {
    if (!m_slots) {
        // calloc maps fresh zero pages: the 11.25 MiB cost memory only as
        // entries touch them, and the zero bytes are what Clear restores.
        m_slots.reset(static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(kSlotCount),
                                                        static_cast<std::size_t>(kSlotBytes))));
    }
    return static_cast<bool>(m_slots);
}

bool FrameRing::Put(const uint8_t* bytes, int32_t length,
                    std::chrono::steady_clock::time_point arrived) {
    // All checks come before any write, so a dropped entry changes nothing; a length of 0 with
    // null bytes is accepted.
    if (length < 0 || length > kSlotBytes || (length > 0 && !bytes))
        return false;
    const int32_t count = m_count.load(std::memory_order_relaxed);
    // A count below 12 is not enough: with a full ring and one slot taken but not released, the
    // write index lands on that reserved slot.
    if (count >= kSlotCount || Reserved(m_writeIndex))
        return false;
    if (!EnsureSlots())
        return false;
    if (length > 0)
        std::memcpy(SlotData(m_writeIndex), bytes, static_cast<std::size_t>(length));
    m_lengths[m_writeIndex] = length;
    m_arrived[m_writeIndex] = arrived;
    // The high-water mark only grows: a 1000-byte put followed by a 500-byte one leaves 1000,
    // which Clear later zeroes.
    if (length > m_used[m_writeIndex])
        m_used[m_writeIndex] = length;
    m_writeIndex = (m_writeIndex + 1) % kSlotCount;
    m_count.store(count + 1, std::memory_order_relaxed);
    return true;
}

int32_t FrameRing::Take() {
    const int32_t count = m_count.load(std::memory_order_relaxed);
    if (count <= 0)
        return kNoEntry;
    const int32_t index = m_readIndex;
    m_readIndex = (index + 1) % kSlotCount;
    m_count.store(count - 1, std::memory_order_relaxed);
    // Slots 0..11 fit the 32-bit mask.
    m_reserved |= 1u << index;
    return index;
}

void FrameRing::Release(int32_t index) {
    if (ValidIndex(index))
        m_reserved &= ~(1u << index);
}

bool FrameRing::Reserved(int32_t index) const {
    return ValidIndex(index) && (m_reserved & (1u << index)) != 0;
}

uint8_t* FrameRing::SlotData(int32_t index) {
    if (!ValidIndex(index) || !m_slots)
        return nullptr;
    return m_slots.get() + static_cast<std::size_t>(index) * kSlotBytes;
}

int32_t FrameRing::Length(int32_t index) const {
    return ValidIndex(index) ? m_lengths[index] : 0;
}

std::chrono::steady_clock::time_point FrameRing::Arrived(int32_t index) const {
    return ValidIndex(index) ? m_arrived[index] : std::chrono::steady_clock::time_point{};
}

void FrameRing::Clear() {
    if (m_slots) {
        // Zeroing only the written prefix of each slot returns it to the calloc state without
        // touching pages that were never written.
        for (int32_t i = 0; i < kSlotCount; ++i)
            std::memset(SlotData(i), 0, static_cast<std::size_t>(m_used[i]));
    }
    std::memset(m_lengths, 0, sizeof m_lengths);
    std::memset(m_used, 0, sizeof m_used);
    std::fill(std::begin(m_arrived), std::end(m_arrived), std::chrono::steady_clock::time_point{});
    m_writeIndex = 0;
    m_readIndex = 0;
    m_count.store(0, std::memory_order_relaxed);
    m_reserved = 0;
}

} // namespace tavrel::video
