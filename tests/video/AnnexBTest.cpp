// The H.264 ring entry to Annex B unit rebuild: single NAL units pass as they
// are, FU-A entries get their NAL header back (in the unit and in the entry,
// which the recording reads), and nothing is written past the unit buffer.
#include "video/AnnexB.h"

#include <gtest/gtest.h>

#include <vector>

using tavrel::video::BuildAnnexBUnit;

TEST(AnnexB, BuildsTheUnitOfEachEntryKind) {
    using Bytes = std::vector<uint8_t>;
    const struct {
        const char* name;
        Bytes entry;
        int capacity;
        Bytes unit;  // empty: no unit
        Bytes after; // the entry afterwards
    } cases[] = {
        {"IDR start fragment: 0x7C 0x85 becomes 0x65",
         {0x7C, 0x85, 0x88, 0x84},
         16,
         {0, 0, 0, 1, 0x65, 0x88, 0x84},
         {0x7C, 0x65, 0x88, 0x84}},
        {"forbidden bit cleared, nal_ref_idc from the indicator",
         {0xDC, 0xC1, 0x9A},
         16,
         {0, 0, 0, 1, 0x41, 0x9A},
         {0xDC, 0x41, 0x9A}},
        {"SPS as it is",
         {0x67, 0x42, 0x00},
         16,
         {0, 0, 0, 1, 0x67, 0x42, 0x00},
         {0x67, 0x42, 0x00}},
        {"an FU indicator alone is passed on as one byte", {0x7C}, 16, {0, 0, 0, 1, 0x7C}, {0x7C}},
        {"exactly fits", {0x65, 1, 2}, 7, {0, 0, 0, 1, 0x65, 1, 2}, {0x65, 1, 2}},
        {"one byte short of fitting", {0x65, 1, 2}, 6, {}, {0x65, 1, 2}},
        {"empty entry", {}, 16, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes entry = c.entry;
        Bytes unit(static_cast<size_t>(c.capacity));
        const int length =
            BuildAnnexBUnit(entry.data(), static_cast<int>(entry.size()), unit.data(), c.capacity);
        EXPECT_EQ(Bytes(unit.begin(), unit.begin() + length), c.unit);
        EXPECT_EQ(entry, c.after);
    }
}
