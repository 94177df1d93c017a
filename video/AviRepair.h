#pragma once
// Makes a recording whole after a crash: keeps every complete chunk of its
// movi list, cuts the torn tail, writes idx1, fills the OpenDML index chunks
// that stay with every chunk they list (none past the cut) and rewrites the
// header's sizes, lengths, rates and super index slots. Only files with the layout AviWriter writes
// are taken; any other file is refused untouched. Running it on a whole file rebuilds the same
// file, so it is idempotent.
//
// The scanner is pure: it reads through a callback, so a buffer (tests,
// fuzzing) or a file descriptor serves alike.
#include "video/AviWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel::video {

// Reads `length` bytes at `offset` into `out`; false when they are not all there.
using AviReadAt = std::function<bool(int64_t offset, uint8_t* out, size_t length)>;

struct AviChunk {
    uint32_t id = 0; // '00dc' or '01wb'
    uint32_t flags = 0;
    int64_t offset = 0; // of the chunk header, in the file
    uint32_t size = 0;
};

// A standard index chunk ('ix00' video, 'ix01' audio) found in movi.
struct AviIndexChunk {
    int stream = 0;     // 0 video, 1 audio
    int64_t offset = 0; // of its chunk header, in the file
    uint32_t capacity = 0;
};

struct AviScan {
    bool ours = false;   // the file has our header layout
    std::string problem; // why not, for the user
    AviVideoFormat video;
    AviAudioFormat audio;
    AviRates rates;                         // as the header says now
    std::vector<AviChunk> chunks;           // complete media chunks, in file order
    std::vector<AviIndexChunk> indexChunks; // complete, in file order
    int64_t moviEnd = 0;                    // just past the last complete chunk
};

// Reads the header (with or without the 'indx' super indexes: files of
// earlier versions have none) and walks movi up to the first chunk that is
// torn, unknown or idx1, taking the media chunks and the index chunks apart. Key flags: every
// Motion JPEG picture, an MPEG-4 picture that starts with a VOL, VOS or GOV start code (or a VOP
// header of an I picture), an H.264 chunk holding an IDR unit.
AviScan ScanAvi(const AviReadAt& read, int64_t fileSize);

enum class AviRepairResult { Repaired, NotOurs, ReadFailed, WriteFailed };

// Repairs `path` in place. `message` says what was done or why not.
AviRepairResult RepairAvi(const std::string& path, std::string& message);

} // namespace tavrel::video
