#include "video/FrameRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using tavrel::video::FrameRing;

namespace {

constexpr int32_t kSlots = FrameRing::kSlotCount;

// An entry whose bytes all carry its number, so a take shows which put it was.
std::vector<uint8_t> Entry(int number, int32_t length = 8) {
    return std::vector<uint8_t>(static_cast<std::size_t>(length), static_cast<uint8_t>(number));
}

bool Put(FrameRing& ring, const std::vector<uint8_t>& bytes) {
    return ring.Put(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The number written by Entry() into the slot, or -1 when the entry is missing.
int TakeNumber(FrameRing& ring) {
    const int32_t index = ring.Take();
    if (index == FrameRing::kNoEntry)
        return -1;
    const int number = ring.SlotData(index)[0];
    ring.Release(index);
    return number;
}

} // namespace

// The ring lock is the caller's; these single-thread cases need none.

TEST(FrameRing, FillsAtTwelveDropsTheThirteenthAndTakesTheOldest) {
    FrameRing ring;
    for (int i = 0; i < kSlots; ++i)
        ASSERT_TRUE(Put(ring, Entry(i + 1, 10 + i)));
    EXPECT_EQ(ring.Count(), 12);
    EXPECT_EQ(ring.WriteIndex(), ring.ReadIndex());

    EXPECT_FALSE(Put(ring, Entry(99, 500)));
    EXPECT_EQ(ring.Count(), 12);
    EXPECT_EQ(ring.Length(0), 10); // the dropped entry left slot 0 alone
    EXPECT_EQ(ring.SlotData(0)[0], 1);

    const int32_t index = ring.Take();
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ring.Length(index), 10);
    EXPECT_EQ(ring.SlotData(index)[0], 1);
    EXPECT_EQ(ring.Count(), 11);
    EXPECT_EQ(ring.ReadIndex(), 1);
}

TEST(FrameRing, TakeOnAnEmptyRingChangesNothing) {
    FrameRing ring;
    EXPECT_EQ(ring.Take(), FrameRing::kNoEntry);

    ASSERT_TRUE(Put(ring, Entry(1)));
    ASSERT_EQ(TakeNumber(ring), 1);
    EXPECT_EQ(ring.Take(), FrameRing::kNoEntry);
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.ReadIndex(), 1);
    EXPECT_EQ(ring.WriteIndex(), 1);
}

TEST(FrameRing, IndicesWrapAfterTwentyFivePutsAndTakes) {
    FrameRing ring;
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(Put(ring, Entry(i)));
        ASSERT_EQ(TakeNumber(ring), i);
    }
    EXPECT_EQ(ring.WriteIndex(), 1);
    EXPECT_EQ(ring.ReadIndex(), 1);
    EXPECT_EQ(ring.Count(), 0);
}

TEST(FrameRing, AudioBlocksEachTakeAWholeSlot) {
    FrameRing ring;
    ASSERT_TRUE(Put(ring, Entry(0xA1, 160))); // one G.711 block, 20 ms at 8 kHz
    ASSERT_TRUE(Put(ring, Entry(0x65, 33)));  // one GSM 06.10 frame
    EXPECT_EQ(ring.Length(0), 160);
    EXPECT_EQ(ring.Length(1), 33);
    EXPECT_EQ(ring.SlotData(1) - ring.SlotData(0), FrameRing::kSlotBytes);
    EXPECT_EQ(ring.SlotData(1)[0], 0x65);
    EXPECT_EQ(ring.SlotData(0)[159], 0xA1);
}

TEST(FrameRing, RefusesLengthsOutsideASlot) {
    struct Case {
        int32_t length;
        bool stored;
    } cases[] = {
        {0, true},
        {FrameRing::kSlotBytes, true},
        {FrameRing::kSlotBytes + 1, false},
        {-1, false},
        {INT32_MIN, false},
    };
    std::vector<uint8_t> bytes(FrameRing::kSlotBytes + 1, 0x5A);
    for (const Case& c : cases) {
        FrameRing ring;
        EXPECT_EQ(ring.Put(bytes.data(), c.length), c.stored) << c.length;
        EXPECT_EQ(ring.Count(), c.stored ? 1 : 0) << c.length;
        EXPECT_EQ(ring.WriteIndex(), c.stored ? 1 : 0) << c.length;
        EXPECT_EQ(ring.Length(0), c.stored ? c.length : 0) << c.length;
    }
}

TEST(FrameRing, ATakenSlotIsNotRefilledUntilReleased) {
    FrameRing ring;
    for (int i = 0; i < kSlots; ++i)
        ASSERT_TRUE(Put(ring, Entry(i)));
    const int32_t index = ring.Take(); // the consumer decodes from it outside the lock
    ASSERT_EQ(index, 0);
    ASSERT_TRUE(ring.Reserved(index));

    // Eleven entries wait and one slot is free by count, but it is the
    // reserved one: the put is dropped like a put into a full ring.
    EXPECT_EQ(ring.WriteIndex(), index);
    EXPECT_FALSE(Put(ring, Entry(77)));
    EXPECT_EQ(ring.Count(), 11);
    EXPECT_EQ(ring.SlotData(index)[0], 0);
    EXPECT_EQ(ring.Length(index), 8);

    ring.Release(index);
    EXPECT_FALSE(ring.Reserved(index));
    EXPECT_TRUE(Put(ring, Entry(77)));
    EXPECT_EQ(ring.SlotData(index)[0], 77);
    EXPECT_EQ(ring.Count(), 12);

    // Slots that were never taken are not reserved; nor is a bad index.
    ring.Release(-1);
    ring.Release(kSlots);
    EXPECT_FALSE(ring.Reserved(5));
}

TEST(FrameRing, ClearZeroesEverythingAndEndsReservations) {
    FrameRing ring;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Put(ring, Entry(0xEE, 1000 + i)));
    const int32_t taken = ring.Take();
    ASSERT_TRUE(ring.Reserved(taken));

    ring.Clear();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.CountHint(), 0);
    EXPECT_EQ(ring.WriteIndex(), 0);
    EXPECT_EQ(ring.ReadIndex(), 0);
    EXPECT_EQ(ring.Take(), FrameRing::kNoEntry);
    for (int32_t i = 0; i < kSlots; ++i) {
        EXPECT_EQ(ring.Length(i), 0) << i;
        EXPECT_FALSE(ring.Reserved(i)) << i;
        const uint8_t* data = ring.SlotData(i);
        for (int32_t b = 0; b < 1100; ++b)
            ASSERT_EQ(data[b], 0) << "slot " << i << " byte " << b;
    }
    // Usable again from slot 0, as after construction.
    EXPECT_TRUE(Put(ring, Entry(3)));
    EXPECT_EQ(TakeNumber(ring), 3);
}

// One producer and one consumer sharing the ring lock, as the receive and the
// MPEG-4 decoding threads do: the consumer reads each entry after it has left
// the lock and releases it afterwards. Every entry that arrives must be whole
// and in order; drops are allowed, overwrites are not.
TEST(FrameRing, ProducerNeverOverwritesAnEntryTheConsumerReads) {
    constexpr int kEntries = 4000;
    FrameRing ring;
    std::mutex ringLock;

    // Entry n: a 4-byte number, then bytes (n + i) & 0xFF; lengths vary.
    auto lengthOf = [](int n) { return 4 + (n * 37) % 3000; };

    std::atomic<bool> producerDone{false};
    int dropped = 0; // producer only until joined
    std::thread producer([&] {
        std::vector<uint8_t> entry;
        for (int n = 0; n < kEntries; ++n) {
            entry.resize(static_cast<std::size_t>(lengthOf(n)));
            std::memcpy(entry.data(), &n, 4);
            for (std::size_t i = 4; i < entry.size(); ++i)
                entry[i] = static_cast<uint8_t>(n + i);
            {
                std::lock_guard lock(ringLock);
                if (!ring.Put(entry.data(), static_cast<int32_t>(entry.size())))
                    ++dropped;
            }
            // Entries come in bursts, as from the network: each burst is
            // longer than the ring, so the ring fills while the consumer reads.
            if (n % 16 == 15)
                std::this_thread::yield();
        }
        producerDone = true;
    });

    int received = 0;
    int last = -1;
    int corrupt = 0;
    for (;;) {
        // Read the flag first: once it is seen set, the count read after it
        // includes the producer's last put.
        const bool done = producerDone;
        if (ring.CountHint() <= 0) {
            if (done)
                break;
            std::this_thread::yield();
            continue;
        }
        int32_t index = FrameRing::kNoEntry;
        int32_t length = 0;
        const uint8_t* data = nullptr;
        {
            std::lock_guard lock(ringLock);
            index = ring.Take();
            data = ring.SlotData(index);
            length = ring.Length(index);
        }
        if (index == FrameRing::kNoEntry) {
            ADD_FAILURE() << "the only consumer saw a count but took nothing";
            break;
        }
        // Outside the lock, slowly enough that the producer fills the ring.
        int n = -1;
        std::memcpy(&n, data, 4);
        std::this_thread::yield();
        bool whole = n > last && n < kEntries && length == lengthOf(n);
        for (int32_t i = 4; whole && i < length; ++i)
            whole = data[i] == static_cast<uint8_t>(n + i);
        if (!whole)
            ++corrupt;
        last = n;
        ++received;
        std::lock_guard lock(ringLock);
        ring.Release(index);
    }
    producer.join();

    EXPECT_EQ(corrupt, 0);
    EXPECT_EQ(received + dropped, kEntries);
}
