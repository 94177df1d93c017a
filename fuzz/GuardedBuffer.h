#pragma once
// A buffer kept for the whole run and lent to each input with a size of its
// own. Everything past that size, to the end of the allocation, is poisoned
// for AddressSanitizer, so the first read or write past it stops the run where
// it happens, as the end of a fresh allocation of that size would; the largest
// size ends where the allocation does, before ASan's own redzone. Allocating
// large buffers afresh for every input (mapping, poisoning, faulting the pages
// in) would cost more than the code under test.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#if !__has_feature(address_sanitizer)
#error "GuardedBuffer guards its bytes with AddressSanitizer: build with -fsanitize=address"
#endif

namespace tavrel::fuzz {

class GuardedBuffer {
  public:
    explicit GuardedBuffer(std::size_t bytes) { Allocate(bytes); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { ASAN_UNPOISON_MEMORY_REGION(m_memory.get(), m_allocated); }

    // The first `bytes` bytes, open; the rest poisoned. A larger size than
    // the buffer has replaces it by one of exactly that size. The bytes keep
    // what the last input left in them.
    uint8_t* Open(std::size_t bytes) {
        if (bytes > m_allocated)
            Allocate(bytes);
        ASAN_UNPOISON_MEMORY_REGION(m_memory.get(), bytes);
        ASAN_POISON_MEMORY_REGION(m_memory.get() + bytes, m_allocated - bytes);
        return m_memory.get();
    }

  private:
    void Allocate(std::size_t bytes) {
        ASAN_UNPOISON_MEMORY_REGION(m_memory.get(), m_allocated);
        m_memory = std::make_unique<uint8_t[]>(bytes);
        m_allocated = bytes;
    }

    std::unique_ptr<uint8_t[]> m_memory;
    std::size_t m_allocated = 0;
};

} // namespace tavrel::fuzz
