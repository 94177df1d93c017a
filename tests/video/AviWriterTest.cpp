// The AVI writer and the recorder on files in a temporary folder: header
// fields at their offsets, chunk layout and index, rates at the stop, write
// failures, roll-over, and ffprobe/ffmpeg as the files' real readers.
#include "platform/MessageBoxes.h"
#include "platform/SaveBroker.h"
#include "platform/Timing.h"
#include "video/AviRepair.h"
#include "video/AviWriter.h"
#include "video/Recorder.h"
#include "tests/support/AviIndexCheck.h"
#include "tests/support/MediaCheck.h"

#include <gsm.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using test::CountFrames;
using test::ExpectReadable;
using video::AviStatus;
using video::AviWriter;

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
std::string Fcc(const std::vector<uint8_t>& b, size_t at) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// Where each media chunk ('00dc', '01wb') of a file starts, in file order,
// past the index chunks ('ix##') between them; and where the walk stopped.
struct MediaChunks {
    std::vector<size_t> at;
    size_t end = 0;
};
MediaChunks WalkMovi(const std::vector<uint8_t>& b) {
    MediaChunks chunks;
    size_t at = 2060;
    while (at + 8 <= b.size()) {
        const std::string id = Fcc(b, at);
        if (id == "00dc" || id == "01wb")
            chunks.at.push_back(at);
        else if (id != "ix00" && id != "ix01")
            break;
        at += 8 + U32(b, at + 4) + (U32(b, at + 4) & 1);
    }
    chunks.end = at;
    return chunks;
}

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/tavrel-avi-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

  private:
    fs::path m_path;
};

// A small JPEG of a flat colour, made with TurboJPEG.
std::vector<uint8_t> MakeJpeg(int width, int height, uint8_t shade) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3), shade);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// `count` GSM 06.10 frames of a 440 Hz tone, encoded by libgsm.
std::vector<std::vector<uint8_t>> MakeGsmFrames(int count) {
    gsm handle = gsm_create();
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < count; ++f) {
        gsm_signal pcm[160];
        for (int i = 0; i < 160; ++i)
            pcm[i] =
                static_cast<gsm_signal>(8000 * std::sin((f * 160 + i) * 2 * M_PI * 440 / 8000));
        std::vector<uint8_t> frame(33);
        gsm_encode(handle, pcm, frame.data());
        frames.push_back(frame);
    }
    gsm_destroy(handle);
    return frames;
}

class RecorderFixture : public testing::Test {
  protected:
    void SetUp() override {
        m_boxes = std::make_shared<platform::HeadlessMessageBoxes>();
        m_previous = platform::SetMessageBoxPolicy(m_boxes);
        m_recorder.SetNotice([this](const std::u16string& text) { m_notices.push_back(text); });
    }
    void TearDown() override {
        platform::SetMessageBoxPolicy(m_previous);
        platform::SetSaveBroker(nullptr);
        platform::SetLimits({});
        platform::SetTiming({});
    }
    video::RecordingSetup Setup(int mode, const std::string& name, int w = 64, int h = 48) {
        return video::RecordingSetup{m_folder.Path().string(), name, mode, w, h};
    }

    TempFolder m_folder;
    video::Recorder m_recorder;
    std::vector<std::u16string> m_notices;
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes;
    std::shared_ptr<platform::MessageBoxPolicy> m_previous;
};

} // namespace

// The fixed fields of a fresh header per EncodingMode, read at the offsets
// where the system's AVI library puts them.
TEST(AviWriter, HeaderFieldsPerEncodingMode) {
    struct Case {
        int mode;
        const char* handler;
        bool rtsp;
    };
    for (const Case c : {Case{0, "MJPG", false}, Case{1, "XVID", true}, Case{2, "H264", true},
                         Case{5, "MJPG", false}}) {
        SCOPED_TRACE(c.mode);
        TempFolder folder;
        const std::string path = folder / "a.avi";
        {
            AviWriter writer;
            const int fd = video::OpenRecordFile(folder.Path().string(), "a.avi", false);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(writer.Open(fd, video::AviVideoFormatFor(c.mode, 320, 240),
                                  c.rtsp ? video::AviAlawFormat() : video::AviGsmFormat()),
                      AviStatus::Ok);
        } // dropped without Close: the header as written at start
        const auto b = ReadFile(path);
        ASSERT_EQ(b.size(), 2060u);
        EXPECT_EQ(Fcc(b, 0), "RIFF");
        EXPECT_EQ(Fcc(b, 8), "AVI ");
        EXPECT_EQ(Fcc(b, 12), "LIST");
        EXPECT_EQ(Fcc(b, 20), "hdrl");
        EXPECT_EQ(Fcc(b, 24), "avih");
        EXPECT_EQ(U32(b, 28), 56u);
        EXPECT_EQ(U32(b, 32), 0u); // microseconds per frame, set at the stop
        EXPECT_EQ(U32(b, 56), 2u); // streams
        EXPECT_EQ(U32(b, 64), 320u);
        EXPECT_EQ(U32(b, 68), 240u);
        EXPECT_EQ(Fcc(b, 88), "LIST");
        EXPECT_EQ(Fcc(b, 96), "strl");
        EXPECT_EQ(Fcc(b, 100), "strh");
        EXPECT_EQ(Fcc(b, 108), "vids");
        EXPECT_EQ(Fcc(b, 112), c.handler);
        EXPECT_EQ(U32(b, 128), 0u);          // scale
        EXPECT_EQ(U32(b, 132), 0u);          // rate
        EXPECT_EQ(U32(b, 148), 0xFFFFFFFFu); // quality
        EXPECT_EQ(U16(b, 160), 320u);        // frame rectangle right, bottom
        EXPECT_EQ(U16(b, 162), 240u);
        EXPECT_EQ(Fcc(b, 164), "strf");
        EXPECT_EQ(U32(b, 168), 40u);
        EXPECT_EQ(U32(b, 172), 40u);
        EXPECT_EQ(U32(b, 176), 320u);
        EXPECT_EQ(U32(b, 180), 240u);
        EXPECT_EQ(U16(b, 184), 1u);  // planes
        EXPECT_EQ(U16(b, 186), 24u); // bit count
        EXPECT_EQ(Fcc(b, 188), c.handler);
        // Each strl ends with its stream's super index, empty until the
        // first checkpoint: 24 bytes of header and 51 slots of 16. The audio
        // strl follows the video one's at 1060 (the old 212 + 848), and the
        // JUNK after it pads the header to 2048 as before.
        for (const auto& [at, chunk] :
             {std::pair<size_t, const char*>{212, "00dc"}, {1164, "01wb"}}) {
            EXPECT_EQ(Fcc(b, at), "indx");
            EXPECT_EQ(U32(b, at + 4), 840u);
            EXPECT_EQ(U16(b, at + 8), 4u); // longs per slot
            EXPECT_EQ(b[at + 11], 0);      // an index of indexes
            EXPECT_EQ(U32(b, at + 12), 0u);
            EXPECT_EQ(Fcc(b, at + 16), chunk);
        }
        EXPECT_EQ(U32(b, 92), 1060u - 96); // the video strl's size
        const size_t a = 1060 - 212;       // the audio fields' shift
        EXPECT_EQ(Fcc(b, a + 212), "LIST");
        EXPECT_EQ(Fcc(b, a + 224), "strh");
        EXPECT_EQ(Fcc(b, a + 232), "auds");
        EXPECT_EQ(U32(b, a + 236), 0u);
        const uint32_t align = c.rtsp ? 160 : 65;
        EXPECT_EQ(U32(b, a + 252), align);                  // scale
        EXPECT_EQ(U32(b, a + 256), c.rtsp ? 8000u : 1625u); // rate
        EXPECT_EQ(U32(b, a + 276), align);                  // sample size
        EXPECT_EQ(Fcc(b, a + 288), "strf");
        EXPECT_EQ(U32(b, a + 292), 20u);
        EXPECT_EQ(U16(b, a + 296), c.rtsp ? 6u : 0x31u);
        EXPECT_EQ(U16(b, a + 298), 1u);
        EXPECT_EQ(U32(b, a + 300), 8000u);
        EXPECT_EQ(U16(b, a + 308), align);
        EXPECT_EQ(U16(b, a + 310), c.rtsp ? 1280u : 0u);
        EXPECT_EQ(U16(b, a + 312), c.rtsp ? 0u : 2u);
        EXPECT_EQ(U16(b, a + 314), c.rtsp ? 160u : 320u);
        EXPECT_EQ(Fcc(b, 2012), "JUNK");
        EXPECT_EQ(U32(b, 2016), 28u);
        EXPECT_EQ(Fcc(b, 2048), "LIST");
        EXPECT_EQ(Fcc(b, 2056), "movi");
    }
}

// Chunks of odd and even size, the pad byte no size counts, idx1 with its
// offsets from the 'movi' fourcc and the key flags, and the OpenDML index:
// each stream's first chunk comes behind an 'ix##' chunk of 1,024 entries
// reserved for it, whose entries point at chunk data from the file's start
// (top bit of the size: not a key), named by the stream's super index slot.
TEST(AviWriter, ChunksPaddingAndIndex) {
    TempFolder folder;
    AviWriter writer;
    ASSERT_EQ(writer.Open(video::OpenRecordFile(folder.Path().string(), "b.avi", false),
                          video::AviVideoFormatFor(2, 16, 16), video::AviAlawFormat()),
              AviStatus::Ok);
    const std::vector<uint8_t> odd{1, 2, 3};
    const std::vector<uint8_t> block(160, 0xD5);
    ASSERT_EQ(writer.WriteVideo(odd, true), AviStatus::Ok);
    ASSERT_EQ(writer.WriteAudio(block), AviStatus::Ok);
    ASSERT_EQ(writer.WriteVideo({odd.data(), 2}, false), AviStatus::Ok);
    ASSERT_EQ(writer.Close(video::ComputeAviRates(2, 0.02, 0)), AviStatus::Ok);

    const auto b = ReadFile(folder / "b.avi");
    const size_t movi = 2056;
    const size_t ixBytes = 8 + 24 + 8 * 1024;
    const size_t ix00 = movi + 4, key = ix00 + ixBytes, ix01 = key + 12, audio = ix01 + ixBytes,
                 delta = audio + 168, idx = delta + 10;
    EXPECT_EQ(Fcc(b, key), "00dc");
    EXPECT_EQ(U32(b, key + 4), 3u);
    EXPECT_EQ(b[key + 8 + 3], 0); // pad
    EXPECT_EQ(Fcc(b, audio), "01wb");
    EXPECT_EQ(U32(b, audio + 4), 160u);
    EXPECT_EQ(Fcc(b, delta), "00dc");
    EXPECT_EQ(U32(b, delta + 4), 2u);
    ASSERT_EQ(Fcc(b, idx), "idx1");
    EXPECT_EQ(U32(b, idx + 4), 48u);
    const uint32_t expected[3][4] = {{video::FourCc("00dc"), 0x10, uint32_t(key - movi), 3},
                                     {video::FourCc("01wb"), 0, uint32_t(audio - movi), 160},
                                     {video::FourCc("00dc"), 0, uint32_t(delta - movi), 2}};
    for (int e = 0; e < 3; ++e)
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(U32(b, idx + 8 + static_cast<size_t>(e * 16 + f * 4)), expected[e][f])
                << "entry " << e << " field " << f;
    EXPECT_EQ(b.size(), idx + 56);
    EXPECT_EQ(U32(b, 4), b.size() - 8);  // RIFF size
    EXPECT_EQ(U32(b, 2052), idx - movi); // movi list size
    EXPECT_EQ(U32(b, 44) & 0x10, 0x10u); // has index
    EXPECT_EQ(U32(b, 48), 2u);           // total frames
    EXPECT_EQ(U32(b, 140), 2u);          // video length
    EXPECT_EQ(U32(b, 1112), 1u);         // audio length in blocks

    struct Ix {
        size_t at;
        const char* fourcc;
        const char* chunk;
        size_t superIndex;
        uint32_t duration;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
    };
    for (const Ix& ix : {Ix{ix00, "ix00", "00dc", 212, 2, {{key + 8, 3}, {delta + 8, 0x80000002}}},
                         Ix{ix01, "ix01", "01wb", 1164, 1, {{audio + 8, 160}}}}) {
        SCOPED_TRACE(ix.fourcc);
        EXPECT_EQ(Fcc(b, ix.at), ix.fourcc);
        EXPECT_EQ(U32(b, ix.at + 4), ixBytes - 8);
        EXPECT_EQ(U16(b, ix.at + 8), 2u); // longs per entry
        EXPECT_EQ(b[ix.at + 11], 1);      // an index of chunks
        EXPECT_EQ(U32(b, ix.at + 12), ix.entries.size());
        EXPECT_EQ(Fcc(b, ix.at + 16), ix.chunk);
        EXPECT_EQ(U32(b, ix.at + 20) | U32(b, ix.at + 24), 0u); // base offset
        for (size_t e = 0; e < ix.entries.size(); ++e) {
            EXPECT_EQ(U32(b, ix.at + 32 + 8 * e), ix.entries[e].first);
            EXPECT_EQ(U32(b, ix.at + 36 + 8 * e), ix.entries[e].second);
        }
        EXPECT_EQ(U32(b, ix.at + 32 + 8 * ix.entries.size()), 0u); // room not in use
        const size_t slot = ix.superIndex + 32;
        EXPECT_EQ(U32(b, ix.superIndex + 12), 1u); // slots in use
        EXPECT_EQ(U32(b, slot), ix.at);
        EXPECT_EQ(U32(b, slot + 4), 0u);
        EXPECT_EQ(U32(b, slot + 8), ixBytes);
        EXPECT_EQ(U32(b, slot + 12), ix.duration);
    }
}

// The rate fields a stop writes: from whole audio blocks, and from the wall
// clock when no audio was recorded.
TEST(AviWriter, RatesAtTheStop) {
    struct Case {
        uint32_t frames;
        double audioSeconds;
        double elapsedSeconds;
        uint32_t usPerFrame, rate;
    };
    for (const Case c : {
             Case{250, 10.0, 12.0, 40000, 2500}, // 250 pictures over 500 GSM frames
             Case{250, 0.0, 10.0, 40000, 2500},  // no audio: the wall clock
             Case{0, 0.0, 0.0, 40000, 2500},     // nothing at all: 25 per second
             Case{30, 2.0, 0.0, 66666, 1500},
         }) {
        SCOPED_TRACE(testing::Message() << c.frames << " over " << c.audioSeconds);
        const video::AviRates r =
            video::ComputeAviRates(c.frames, c.audioSeconds, c.elapsedSeconds);
        EXPECT_EQ(r.scale, 100u);
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.microsecondsPerFrame, c.usPerFrame);
    }
}

// A 10 s Motion JPEG recording of 250 pictures and 500 GSM frames: the stop
// writes 40,000 microseconds per frame, scale 100 and rate 2500; and ffprobe
// and ffmpeg read the whole file, both streams.
TEST_F(RecorderFixture, MotionJpegTenSecondsReadsBack) {
    ASSERT_EQ(m_recorder.StartRecording(Setup(0, "ten.avi", 64, 48)), 0);
    const auto gsm = MakeGsmFrames(500);
    for (int p = 0; p < 250; ++p) {
        const auto jpeg = MakeJpeg(64, 48, static_cast<uint8_t>(p));
        m_recorder.VideoTaken(jpeg.data(), static_cast<int32_t>(jpeg.size()));
        m_recorder.AudioTaken(gsm[2 * p].data(), 33);
        m_recorder.AudioTaken(gsm[2 * p + 1].data(), 33);
    }
    EXPECT_EQ(m_recorder.StopRecording(), 0);
    EXPECT_FALSE(m_recorder.Recording());
    const auto b = ReadFile(m_folder / "ten.avi");
    EXPECT_EQ(U32(b, 32), 40000u);
    EXPECT_EQ(U32(b, 128), 100u);
    EXPECT_EQ(U32(b, 132), 2500u);
    EXPECT_EQ(U32(b, 1112), 250u); // audio length: 250 WAV49 blocks
    ExpectReadable(m_folder / "ten.avi");
    EXPECT_EQ(CountFrames(m_folder / "ten.avi", "v:0"), 250);
    EXPECT_TRUE(m_notices.empty());
}

// H.264 and MPEG-4 record from the first key picture. An H.264 file's first
// chunk holds the newest SPS and PPS ahead of the IDR unit, and every unit
// without a picture rides in the chunk of the picture after it (a chunk
// without a picture fails ffmpeg's decode).
TEST_F(RecorderFixture, KeyPictureRulesAndParameterSets) {
    const std::vector<uint8_t> sps{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E};
    const std::vector<uint8_t> newerSps{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F};
    const std::vector<uint8_t> pps{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    const std::vector<uint8_t> sei{0, 0, 0, 1, 0x06, 0x05, 0x01};
    const std::vector<uint8_t> slice{0, 0, 0, 1, 0x41, 0x9A, 0x01};
    const std::vector<uint8_t> idr{0, 0, 0, 1, 0x65, 0x88, 0x84};
    m_recorder.ParameterSetSeen(sps.data(), 8);
    m_recorder.ParameterSetSeen(pps.data(), 8);
    ASSERT_EQ(m_recorder.StartRecording(Setup(2, "h264.avi")), 0);
    const std::vector<uint8_t> alaw(160, 0xD5);
    m_recorder.AudioTaken(alaw.data(), 160);   // before any key picture: dropped
    m_recorder.VideoTaken(slice.data(), 7);    // dropped
    m_recorder.VideoTaken(newerSps.data(), 8); // in-band change, before the key
    m_recorder.VideoTaken(idr.data(), 7);
    m_recorder.AudioTaken(alaw.data(), 160);
    m_recorder.VideoTaken(sei.data(), 7);
    m_recorder.VideoTaken(slice.data(), 7);
    ASSERT_EQ(m_recorder.StopRecording(), 0);

    const auto b = ReadFile(m_folder / "h264.avi");
    std::vector<uint8_t> first;
    for (const auto* part : {&newerSps, &pps, &newerSps, &idr})
        first.insert(first.end(), part->begin(), part->end());
    const MediaChunks chunks = WalkMovi(b);
    ASSERT_EQ(chunks.at.size(), 3u);
    size_t at = chunks.at[0];
    EXPECT_EQ(Fcc(b, at), "00dc");
    ASSERT_EQ(U32(b, at + 4), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), b.begin() + static_cast<long>(at) + 8));
    EXPECT_EQ(Fcc(b, chunks.at[1]), "01wb");
    at = chunks.at[2];
    EXPECT_EQ(Fcc(b, at), "00dc");
    ASSERT_EQ(U32(b, at + 4), 14u); // SEI and slice
    EXPECT_EQ(b[at + 12], 0x06);
    EXPECT_EQ(b[at + 19], 0x41);
    at = chunks.end;
    ASSERT_EQ(Fcc(b, at), "idx1");
    EXPECT_EQ(U32(b, at + 4), 3u * 16);
    EXPECT_EQ(U32(b, at + 12), 0x10u); // sets and IDR: key
    EXPECT_EQ(U32(b, at + 44), 0u);    // SEI and slice

    // MPEG-4: entries before the first start-code entry are not recorded.
    ASSERT_EQ(m_recorder.StartRecording(Setup(1, "mp4v.avi")), 0);
    const std::vector<uint8_t> pframe{0, 0, 1, 0xB6, 0x51};
    const std::vector<uint8_t> vol{0, 0, 1, 0xB0, 0x01};
    m_recorder.VideoTaken(pframe.data(), 5);
    m_recorder.AudioTaken(alaw.data(), 160);
    m_recorder.VideoTaken(vol.data(), 5);
    m_recorder.VideoTaken(pframe.data(), 5);
    ASSERT_EQ(m_recorder.StopRecording(), 0);
    const auto m = ReadFile(m_folder / "mp4v.avi");
    EXPECT_EQ(U32(m, 48), 2u);   // frames
    EXPECT_EQ(U32(m, 1112), 0u); // no audio before the key picture
    EXPECT_EQ(m[WalkMovi(m).at.at(0) + 8 + 3], 0xB0);
}

// Past the threshold Motion JPEG rolls over at once, H.264 at its next key
// picture; the new file is never one that exists, and both files read.
TEST_F(RecorderFixture, RollOverKeepsEveryPicture) {
    platform::Limits limits;
    // The header, the first index chunk (8 KiB) and about two pictures.
    limits.recordRollOverBytes = 2060 + 8224 + 1000;
    platform::SetLimits(limits);
    const std::string taken = video::RollOverName(std::time(nullptr));
    std::ofstream(m_folder / taken) << "keep";
    std::ofstream(m_folder / (taken.substr(0, taken.size() - 4) + "_1.avi")) << "keep";

    ASSERT_EQ(m_recorder.StartRecording(Setup(2, "first.avi")), 0);
    const std::vector<uint8_t> idr{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
    const std::vector<uint8_t> slice(600, 0x41);
    std::vector<uint8_t> p(slice);
    p[0] = p[1] = p[2] = 0, p[3] = 1;
    m_recorder.VideoTaken(idr.data(), 8);
    for (int i = 0; i < 3; ++i)
        m_recorder.VideoTaken(p.data(), 600); // past the threshold after the second
    EXPECT_EQ(m_notices.size(), 0u);          // waits for the key picture
    m_recorder.VideoTaken(idr.data(), 8);
    m_recorder.VideoTaken(p.data(), 600);
    const std::string second = m_recorder.CurrentName();
    EXPECT_EQ(m_recorder.StopRecording(), 0);
    EXPECT_NE(second, taken);
    EXPECT_EQ(ReadFile(m_folder / taken).size(), 4u); // untouched
    ASSERT_EQ(m_notices.size(), 2u);
    EXPECT_EQ(m_notices[0], u"Stop Recording first.avi File");
    EXPECT_EQ(m_notices[1],
              u"Start Recording " + std::u16string(second.begin(), second.end()) + u" File");
    const auto a = ReadFile(m_folder / "first.avi");
    const auto b = ReadFile(m_folder / second);
    EXPECT_EQ(U32(a, 48), 4u); // IDR and three pictures
    EXPECT_EQ(U32(b, 48), 2u); // IDR and one picture
    // The new file's first picture is the key picture, flagged in its index.
    EXPECT_EQ(b[WalkMovi(b).at.at(0) + 8 + 4], 0x65);
}

// A write that fails (the file-size limit, EFBIG) ends the recording: one
// "AVIStreamWrite failed", state 0, and a file that still reads. Run in a
// child process, whose file-size limit the test lowers.
TEST_F(RecorderFixture, WriteFailureEndsTheRecording) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (m_recorder.StartRecording(Setup(0, "full.avi")) != 0)
            ::_exit(10);
        const auto jpeg = MakeJpeg(64, 48, 100);
        for (int p = 0; p < 200 && m_recorder.Recording(); ++p)
            m_recorder.VideoTaken(jpeg.data(), static_cast<int32_t>(jpeg.size()));
        if (m_recorder.Recording())
            ::_exit(11);
        m_recorder.VideoTaken(jpeg.data(), static_cast<int32_t>(jpeg.size()));
        if (m_notices != std::vector<std::u16string>{u"AVIStreamWrite failed"})
            ::_exit(12);
        if (m_recorder.StopRecording() != -1) // nothing left open
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LE(fs::file_size(m_folder / "full.avi"), 20000u);
    ExpectReadable(m_folder / "full.avi");
}

// A start whose file does not open: -1, the box, nothing written.
TEST_F(RecorderFixture, StartRefusesABadPath) {
    for (const auto& [folder, name] : std::vector<std::pair<std::string, std::string>>{
             {"", "a.avi"},
             {"relative", "a.avi"},
             {m_folder.Path().string(), "../a.avi"},
             {m_folder.Path().string(), ".."},
             {m_folder.Path().string() + "/none", "a.avi"}}) {
        SCOPED_TRACE(folder + " " + name);
        EXPECT_EQ(m_recorder.StartRecording({folder, name, 0, 0, 0}), -1);
        EXPECT_FALSE(m_recorder.Recording());
    }
    EXPECT_EQ(m_notices.size(), 5u);
    EXPECT_TRUE(fs::is_empty(m_folder.Path()));
    // A link at the name is not followed.
    fs::create_symlink("/tmp/tavrel-avi-target", m_folder / "link.avi");
    EXPECT_EQ(m_recorder.StartRecording(Setup(0, "link.avi")), -1);
    EXPECT_FALSE(fs::exists("/tmp/tavrel-avi-target"));
}

// After a crash (no stop, no idx1, a torn chunk at the end) the last
// checkpoint still describes every chunk written before it, its OpenDML index
// lists exactly those, and ffprobe and ffmpeg read the file, the chunks after
// it too. The repair keeps every complete chunk, cuts the torn one, writes
// idx1 and lists the rest in the OpenDML index; a second repair changes
// nothing.
TEST_F(RecorderFixture, CrashedFileReadsAndRepairs) {
    platform::Timing timing;
    timing.recordCheckpointMs = 0;
    platform::SetTiming(timing);
    const auto jpeg = MakeJpeg(64, 48, 30);
    const auto gsm = MakeGsmFrames(20);
    const std::string path = m_folder / "crash.avi";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (m_recorder.StartRecording(Setup(0, "crash.avi")) != 0)
            ::_exit(10);
        for (int p = 0; p < 10; ++p) {
            if (p == 6) {
                timing.recordCheckpointMs = 3600000; // no checkpoint after the sixth
                platform::SetTiming(timing);
            }
            m_recorder.VideoTaken(jpeg.data(), static_cast<int32_t>(jpeg.size()));
            m_recorder.AudioTaken(gsm[2 * p].data(), 33);
            m_recorder.AudioTaken(gsm[2 * p + 1].data(), 33);
        }
        ::_exit(0); // no stop: as a process that was killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    {
        // The start of a picture the crash cut.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const uint8_t torn[8] = {'0', '0', 'd', 'c', 0x00, 0x40, 0x00, 0x00};
        out.write(reinterpret_cast<const char*>(torn), 8);
        out.write(reinterpret_cast<const char*>(jpeg.data()), 100);
    }
    const auto crashed = ReadFile(path);
    EXPECT_EQ(U32(crashed, 48), 6u);
    EXPECT_EQ(U32(crashed, 128), 100u);
    EXPECT_EQ(U32(crashed, 132), 2500u); // 6 pictures over 6 WAV49 blocks
    const test::AviIndexReport before = test::CheckAviIndex(crashed);
    EXPECT_EQ(before.fault, "");
    EXPECT_EQ(before.indexed[0], 6);
    EXPECT_EQ(before.indexed[1], 6);
    EXPECT_EQ(before.walked[0], 10);
    ExpectReadable(path);
    EXPECT_EQ(CountFrames(path, "v:0"), 10);

    std::string message;
    ASSERT_EQ(video::RepairAvi(path, message), video::AviRepairResult::Repaired) << message;
    const auto repaired = ReadFile(path);
    EXPECT_EQ(repaired.size(), crashed.size() - 108 + 8 + 20 * 16);
    EXPECT_EQ(Fcc(repaired, crashed.size() - 108), "idx1");
    EXPECT_EQ(U32(repaired, 44) & 0x10, 0x10u);
    EXPECT_EQ(U32(repaired, 48), 10u);
    const test::AviIndexReport after = test::CheckAviIndex(repaired);
    EXPECT_EQ(after.fault, "");
    EXPECT_EQ(after.indexed[0], 10);
    EXPECT_EQ(after.indexed[1], 10);
    ExpectReadable(path);
    EXPECT_EQ(CountFrames(path, "v:0"), 10);
    ASSERT_EQ(video::RepairAvi(path, message), video::AviRepairResult::Repaired) << message;
    EXPECT_EQ(ReadFile(path), repaired);
}

// A file cut inside an index chunk or inside a chunk it lists: the repair
// drops the slot of an index chunk past the cut and lists only the chunks
// kept, so no entry points past the end. 1,100 pictures fill the first video
// index chunk (1,024 entries) and start the second (2,048).
TEST_F(RecorderFixture, RepairDropsTheIndexPastTheCut) {
    const std::string path = m_folder / "cut.avi";
    {
        AviWriter writer;
        ASSERT_EQ(writer.Open(video::OpenRecordFile(m_folder.Path().string(), "cut.avi", false),
                              video::AviVideoFormatFor(0, 16, 16), video::AviGsmFormat()),
                  AviStatus::Ok);
        const std::vector<uint8_t> picture(30, 0xAB);
        for (int p = 0; p < 1100; ++p)
            ASSERT_EQ(writer.WriteVideo(picture, true), AviStatus::Ok);
        ASSERT_EQ(writer.Close(video::ComputeAviRates(1100, 0, 44)), AviStatus::Ok);
    }
    const auto whole = ReadFile(path);
    const test::AviIndexReport full = test::CheckAviIndex(whole);
    ASSERT_EQ(full.fault, "");
    ASSERT_EQ(full.slotsInUse[0], 2);
    ASSERT_EQ(full.indexed[0], 1100);
    // Where the second index chunk starts: behind the first 1,024 pictures.
    const size_t second = 2060 + 8224 + 1024 * 38;
    ASSERT_EQ(Fcc(whole, second), "ix00");
    struct Cut {
        const char* where;
        size_t length;
        int slots;
        int pictures;
    };
    for (const Cut c :
         {Cut{"inside the second index chunk", second + 100, 1, 1024},
          Cut{"inside the 1,051st picture", second + 16416 + 26 * 38 + 20, 2, 1050}}) {
        SCOPED_TRACE(c.where);
        fs::resize_file(path, c.length);
        std::string message;
        ASSERT_EQ(video::RepairAvi(path, message), video::AviRepairResult::Repaired) << message;
        const test::AviIndexReport report = test::CheckAviIndex(ReadFile(path));
        EXPECT_EQ(report.fault, "");
        EXPECT_EQ(report.slotsInUse[0], c.slots);
        EXPECT_EQ(report.indexed[0], c.pictures);
        EXPECT_EQ(report.walked[0], c.pictures);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(whole.data()), static_cast<long>(whole.size()));
    }
}

// The checkpoint writes what came since the last one: the new entries, their
// count and the header (2048 bytes and movi's list header), the same beside 900 entries as beside
// 300,000. A checkpoint with nothing new writes the header alone.
TEST(AviWriter, CheckpointCostFollowsTheNewChunksOnly) {
    TempFolder folder;
    for (const int entries : {900, 300000}) {
        SCOPED_TRACE(entries);
        AviWriter writer;
        ASSERT_EQ(writer.Open(video::OpenRecordFile(folder.Path().string(), "n.avi", false),
                              video::AviVideoFormatFor(2, 16, 16), video::AviAlawFormat()),
                  AviStatus::Ok);
        const uint8_t tiny[2] = {0, 1};
        for (int i = 0; i < entries; ++i)
            ASSERT_EQ(writer.WriteVideo(tiny, i % 30 == 0), AviStatus::Ok);
        const video::AviRates rates = video::ComputeAviRates(writer.VideoFrames(), 0, 10);
        ASSERT_EQ(writer.Checkpoint(rates), AviStatus::Ok);
        uint64_t before = writer.BytesWritten();
        ASSERT_EQ(writer.Checkpoint(rates), AviStatus::Ok);
        EXPECT_EQ(writer.BytesWritten() - before, 2060u);
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(writer.WriteVideo(tiny, false), AviStatus::Ok);
        before = writer.BytesWritten();
        ASSERT_EQ(writer.Checkpoint(rates), AviStatus::Ok);
        EXPECT_EQ(writer.BytesWritten() - before, 60u * 8 + 4 + 2060);
        writer.Close(rates);
    }
}

// A file finished by the stop comes out of the repair byte for byte as it was.
TEST_F(RecorderFixture, RepairOfAWholeFileChangesNothing) {
    ASSERT_EQ(m_recorder.StartRecording(Setup(0, "whole.avi")), 0);
    const auto gsm = MakeGsmFrames(40);
    for (int p = 0; p < 20; ++p) {
        const auto jpeg = MakeJpeg(64, 48, static_cast<uint8_t>(10 * p));
        m_recorder.VideoTaken(jpeg.data(), static_cast<int32_t>(jpeg.size()));
        m_recorder.AudioTaken(gsm[2 * p].data(), 33);
        m_recorder.AudioTaken(gsm[2 * p + 1].data(), 33);
    }
    ASSERT_EQ(m_recorder.StopRecording(), 0);
    const auto whole = ReadFile(m_folder / "whole.avi");
    std::string message;
    ASSERT_EQ(video::RepairAvi(m_folder / "whole.avi", message), video::AviRepairResult::Repaired);
    EXPECT_EQ(ReadFile(m_folder / "whole.avi"), whole);
}

// Protected mode through a scripted broker: the dialog first (owner, the
// record name, AVI filter, flags 0x800806), then the broker's folder, a file
// of a unique name made there ("bob...avi"), and at the stop the save of that
// file, which then goes. A cancelled dialog records nothing and says nothing;
// no folder gives its box; a failed save gives -1 and keeps the recording.
// Nothing is ever made in the record folder.
TEST_F(RecorderFixture, ProtectedModeRecordsThroughTheBroker) {
    struct Case {
        const char* what;
        bool folder, dialog, save;
        int32_t start, stop;
        std::vector<std::string> calls;
        std::u16string box; // empty: none
        bool delivered, temporaryKept;
    };
    const Case cases[] = {
        {"saved",
         true,
         true,
         true,
         0,
         0,
         {"IsProtectedModeProcess", "ShowSaveFileDialog", "GetWriteableFolderPath", "SaveFile"},
         u"",
         true,
         false},
        {"dialog cancelled",
         true,
         false,
         true,
         -1,
         -1,
         {"IsProtectedModeProcess", "ShowSaveFileDialog"},
         u"",
         false,
         false},
        {"no writable folder",
         false,
         true,
         true,
         -1,
         -1,
         {"IsProtectedModeProcess", "ShowSaveFileDialog", "GetWriteableFolderPath",
          "CancelSaveFile"},
         u"IEGetWriteableFolderPath false",
         false,
         false},
        {"save failed",
         true,
         true,
         false,
         0,
         -1,
         {"IsProtectedModeProcess", "ShowSaveFileDialog", "GetWriteableFolderPath", "SaveFile",
          "CancelSaveFile"},
         u"",
         false,
         true},
    };
    const auto jpeg = MakeJpeg(64, 48, 90);
    const auto gsm = MakeGsmFrames(40);
    int owner = 0;
    m_recorder.SetDialogOwner(&owner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_notices.clear();
        TempFolder destinations;
        const std::string destination = destinations / "chosen.avi";
        auto broker = std::make_shared<platform::TestSaveBroker>(destinations.Path().string());
        ASSERT_FALSE(broker->Folder().empty());
        broker->SetScript({c.folder, c.dialog, destination, c.save});
        platform::SetSaveBroker(broker);
        EXPECT_EQ(m_recorder.StartRecording(Setup(0, "page.avi")), c.start);
        for (int p = 0; p < 20 && m_recorder.Recording(); ++p) {
            m_recorder.VideoTaken(jpeg.data(), static_cast<int32_t>(jpeg.size()));
            m_recorder.AudioTaken(gsm[2 * p].data(), 33);
            m_recorder.AudioTaken(gsm[2 * p + 1].data(), 33);
        }
        EXPECT_EQ(m_recorder.StopRecording(), c.stop);
        platform::SetSaveBroker(nullptr);

        std::vector<std::string> names;
        for (const auto& call : broker->Calls()) {
            names.push_back(call.name);
            if (call.name == "ShowSaveFileDialog") {
                EXPECT_EQ(call.dialog.owner, &owner);
                EXPECT_EQ(call.dialog.initialName, u"page.avi");
                EXPECT_EQ(call.dialog.filter, u"AVI files|*.avi|All files|*.*|");
                EXPECT_EQ(call.dialog.defaultExtension, u"avi");
                EXPECT_EQ(call.dialog.filterIndex, 1);
                EXPECT_EQ(call.dialog.flags, 0x800806u);
            }
            if (call.name == "SaveFile") {
                const fs::path temporary(call.temporaryPath);
                EXPECT_EQ(temporary.parent_path(), fs::path(broker->Folder()));
                EXPECT_EQ(temporary.filename().string().rfind("bob", 0), 0u);
                EXPECT_EQ(temporary.extension(), ".avi");
                EXPECT_EQ(fs::exists(temporary), c.temporaryKept);
            }
        }
        EXPECT_EQ(names, c.calls);
        EXPECT_EQ(m_notices, c.box.empty() ? std::vector<std::u16string>{}
                                           : std::vector<std::u16string>{c.box});
        EXPECT_EQ(fs::exists(destination), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(U32(ReadFile(destination), 48), 20u);
            ExpectReadable(destination);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(broker->Folder()), {}),
                  c.temporaryKept ? 1 : 0);
        EXPECT_TRUE(fs::is_empty(m_folder.Path()));
    }
}

// A protected recording that rolls over: the new file is made in the
// broker's folder too, under a name of its own (two controls never share
// one), and at the stop the user is asked where it goes, with its
// time-stamped name; both files are saved and leave the folder.
TEST_F(RecorderFixture, ProtectedRollOverAsksForTheNewFileAtTheStop) {
    platform::Limits limits;
    limits.recordRollOverBytes = 2060 + 8224 + 8224 + 3000;
    platform::SetLimits(limits);
    TempFolder destinations;
    auto broker = std::make_shared<platform::TestSaveBroker>(destinations.Path().string());
    broker->SetScript({true, true, destinations / "chosen.avi", true});
    platform::SetSaveBroker(broker);
    video::Recorder other;
    ASSERT_EQ(other.StartRecording(Setup(0, "other.avi")), 0);
    ASSERT_EQ(m_recorder.StartRecording(Setup(0, "page.avi")), 0);
    const auto jpeg = MakeJpeg(64, 48, 90);
    const auto gsm = MakeGsmFrames(60);
    for (int p = 0; p < 30; ++p) {
        if (m_notices.size() == 2) // one roll-over is enough
            platform::SetLimits({});
        m_recorder.VideoTaken(jpeg.data(), static_cast<int32_t>(jpeg.size()));
        m_recorder.AudioTaken(gsm[2 * p].data(), 33);
        m_recorder.AudioTaken(gsm[2 * p + 1].data(), 33);
    }
    ASSERT_EQ(m_notices.size(), 2u); // stop and start boxes of the roll-over
    EXPECT_EQ(std::distance(fs::directory_iterator(broker->Folder()), {}), 3);
    EXPECT_EQ(m_recorder.StopRecording(), 0);
    EXPECT_EQ(other.StopRecording(), 0);
    platform::SetSaveBroker(nullptr);

    std::vector<std::string> dialogs;
    std::vector<std::string> saved;
    for (const auto& call : broker->Calls()) {
        if (call.name == "ShowSaveFileDialog")
            dialogs.emplace_back(call.dialog.initialName.begin(), call.dialog.initialName.end());
        if (call.name == "SaveFile")
            saved.push_back(call.temporaryPath);
    }
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0], "other.avi");
    EXPECT_EQ(dialogs[1], "page.avi");
    EXPECT_EQ(dialogs[2].rfind("Record_", 0), 0u);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(std::set<std::string>(saved.begin(), saved.end()).size(), 3u);
    EXPECT_TRUE(fs::is_empty(broker->Folder()));
    EXPECT_TRUE(fs::is_empty(m_folder.Path()));
}

// A crashed file of an earlier version, whose header had no super indexes
// (bytes: a two-picture H.264 recording of that writer, its idx1 left off):
// the repair takes it, keeps its chunks and writes today's header, the
// OpenDML index given way to idx1 (JUNK), since no index chunk lists them.
TEST(AviRepair, TakesFilesWithoutSuperIndexes) {
    TempFolder folder;
    const std::string path = folder / "earlier.avi";
    fs::copy_file(TAVREL_VIDEO_DATA_DIR "/earlier-layout-h264.avi", path);
    const auto earlier = ReadFile(path);
    ASSERT_EQ(Fcc(earlier, 212), "LIST");
    std::string message;
    ASSERT_EQ(video::RepairAvi(path, message), video::AviRepairResult::Repaired) << message;
    const auto b = ReadFile(path);
    EXPECT_EQ(Fcc(b, 212), "JUNK");
    EXPECT_EQ(Fcc(b, 1060), "LIST");
    EXPECT_EQ(Fcc(b, 1164), "JUNK");
    EXPECT_TRUE(std::equal(earlier.begin() + 2048, earlier.begin() + 2048 + 12, b.begin() + 2048));
    const test::AviIndexReport report = test::CheckAviIndex(b);
    EXPECT_FALSE(report.present);
    EXPECT_EQ(report.walked[0], 2);
    EXPECT_EQ(report.walked[1], 1);
    EXPECT_EQ(U32(b, 48), 2u);
    EXPECT_EQ(U32(b, 1112), 1u);
    EXPECT_EQ(U32(b, 44) & 0x10, 0x10u);
    ASSERT_EQ(video::RepairAvi(path, message), video::AviRepairResult::Repaired) << message;
    EXPECT_EQ(ReadFile(path), b);
}

// Files the viewer did not write are refused and left as they were.
TEST(AviRepair, RefusesOtherFiles) {
    TempFolder folder;
    std::vector<uint8_t> wave(4096, 0);
    std::memcpy(wave.data(), "RIFF\xf8\x0f\0\0WAVEfmt ", 16);
    std::vector<uint8_t> shortAvi(3000, 0);
    std::memcpy(shortAvi.data(), "RIFF\0\0\0\0AVI LIST", 16);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"notes.txt", std::vector<uint8_t>(5000, 'a')},
        {"sound.wav", wave},
        {"other.avi", shortAvi},
        {"empty.avi", {}}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        std::string message;
        EXPECT_EQ(video::RepairAvi(path, message), video::AviRepairResult::NotOurs);
        EXPECT_NE(message.find("left as it was"), std::string::npos) << message;
        EXPECT_EQ(ReadFile(path), bytes);
    }
    std::string message;
    EXPECT_EQ(video::RepairAvi(folder / "missing.avi", message),
              video::AviRepairResult::ReadFailed);
}

// A video and an audio thread write while the window's thread starts and
// stops recordings and roll-overs happen: every file ends finished (idx1,
// sizes true), whichever thread got there first. Races show under TSan.
TEST_F(RecorderFixture, StartsStopsAndRollOversRaceNoWriter) {
    platform::Limits limits;
    limits.recordRollOverBytes = 40000;
    platform::SetLimits(limits);
    std::atomic<bool> running{true};
    const std::vector<uint8_t> alaw(160, 0xD5);
    std::vector<uint8_t> idr(3000, 0x11), slice(1500, 0x22);
    idr[3] = slice[3] = 1;
    idr[0] = idr[1] = idr[2] = slice[0] = slice[1] = slice[2] = 0;
    idr[4] = 0x65;
    slice[4] = 0x41;
    std::thread video([&] {
        for (int i = 0; running; ++i) {
            const auto& unit = i % 5 == 0 ? idr : slice;
            m_recorder.VideoTaken(unit.data(), static_cast<int32_t>(unit.size()));
            std::this_thread::yield();
        }
    });
    std::thread audio([&] {
        while (running) {
            m_recorder.AudioTaken(alaw.data(), 160);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 30; ++round) {
        m_recorder.StartRecording(Setup(2, "race" + std::to_string(round) + ".avi"));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        m_recorder.StopRecording();
    }
    m_recorder.BeginTeardown();
    running = false;
    video.join();
    audio.join();
    EXPECT_EQ(m_recorder.StartRecording(Setup(2, "late.avi")), -1);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_folder.Path())) {
        SCOPED_TRACE(entry.path().string());
        const auto b = ReadFile(entry.path());
        ++files;
        ASSERT_GE(b.size(), 2068u);
        EXPECT_EQ(U32(b, 4), b.size() - 8);
        const size_t idx = 2056 + U32(b, 2052);
        ASSERT_LE(idx + 8, b.size());
        EXPECT_EQ(Fcc(b, idx), "idx1");
        EXPECT_EQ(idx + 8 + U32(b, idx + 4), b.size());
    }
    EXPECT_GE(files, 30);
}
