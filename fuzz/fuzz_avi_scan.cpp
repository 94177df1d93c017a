// The repair's scanner on any bytes as a file: it never reads outside the
// file, and what it keeps (media chunks and index chunks together) is a run of
// whole chunks, in order, inside movi and inside the file. A file it does not
// take as ours yields no chunks.
#include "fuzz/FuzzCheck.h"
#include "video/AviRepair.h"

#include <cstdint>
#include <cstring>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int64_t fileSize = static_cast<int64_t>(size);
    const video::AviScan scan = video::ScanAvi(
        [&](int64_t offset, uint8_t* out, size_t length) {
            FUZZ_CHECK(offset >= 0);
            if (offset > fileSize || static_cast<int64_t>(length) > fileSize - offset)
                return false;
            std::memcpy(out, data + offset, length);
            return true;
        },
        fileSize);
    if (!scan.ours) {
        FUZZ_CHECK(scan.chunks.empty() && scan.indexChunks.empty());
        return 0;
    }
    int64_t next = video::AviWriter::kMoviFourccOffset + 4;
    size_t media = 0;
    size_t index = 0;
    while (media < scan.chunks.size() || index < scan.indexChunks.size()) {
        if (index < scan.indexChunks.size() && scan.indexChunks[index].offset == next) {
            const video::AviIndexChunk& ix = scan.indexChunks[index++];
            FUZZ_CHECK(ix.capacity > 0 && (ix.stream == 0 || ix.stream == 1));
            next = ix.offset + video::AviWriter::kIndexHeaderBytes + 8 * int64_t{ix.capacity};
        } else {
            FUZZ_CHECK(media < scan.chunks.size());
            const video::AviChunk& chunk = scan.chunks[media++];
            FUZZ_CHECK(chunk.offset == next);
            next = chunk.offset + 8 + chunk.size + (chunk.size & 1);
        }
        FUZZ_CHECK(next <= fileSize);
    }
    FUZZ_CHECK(scan.moviEnd == next);
    return 0;
}
