#pragma once
// Snapshots. A media thread that serves a snapshot request takes the picture
// (the camera's JPEG bytes, or the decoded picture as a BMP file) and hands it
// to the pipeline's SnapshotWriter; the writer's own thread ("snapshot")
// writes the file and shows the boxes, one snapshot after the other, so a box
// waiting for the user never holds a media thread or a lock.
//
// The file goes to the snapshot folder under the request's name, through a
// temporary file in the same folder that is renamed over the name: a failed
// write leaves an earlier file of that name intact. In a protected process
// the file goes to a unique temporary file in the broker's folder, and the
// broker's save dialog and save put it where the user chooses.
#include "platform/SaveBroker.h"
#include "video/SaveTargets.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::video {

enum class SnapshotKind { Jpeg, Bmp };

struct SnapshotJob {
    SnapshotKind kind = SnapshotKind::Jpeg;
    SnapshotRequest request;
    std::vector<uint8_t> bytes; // the whole file
    std::u16string savedText;   // the start of the saved message; the path follows
    void* owner = nullptr;      // the window that owns the broker's dialog
};

// Writes one snapshot and shows its boxes (they block the caller):
// 0 when the file was written and reported, -1 otherwise. Call with no lock
// held.
int32_t WriteSnapshot(const SnapshotJob& job, platform::SaveBroker& broker);

// Writes the decoded picture into `pixels` in the display's format, top row
// first, rows `pitch` bytes apart, at most `rows` rows; false when it can't.
using PictureFillFunction = std::function<bool(uint8_t* pixels, int32_t pitch, int32_t rows)>;

// A BMP file of a width x height picture at 16 (5-6-5 bit fields), 24 or 32
// bits per pixel: headers, then the rows bottom row first, each padded to a
// multiple of 4 bytes. Empty for another depth, a size outside 1..16384, or a
// failed fill.
std::vector<uint8_t> MakeBmpFile(int32_t bitsPerPixel, int32_t width, int32_t height,
                                 const PictureFillFunction& fill);

class SnapshotWriter {
  public:
    SnapshotWriter() = default;
    ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // Before the media threads start: the saved message's start in the
    // page's language and the window that owns the broker's dialog.
    void SetSavedText(std::u16string text) { m_savedText = std::move(text); }
    void SetOwner(void* owner) { m_owner = owner; }

    // --- the media thread that served the request ---

    // Queues the camera's JPEG bytes, unchanged.
    void SaveJpegSnapshot(SnapshotRequest request, const uint8_t* bytes, int32_t length);
    // Queues the decoded picture as a BMP file.
    void SaveBmpSnapshot(SnapshotRequest request, int32_t bitsPerPixel, int32_t width,
                         int32_t height, const PictureFillFunction& fill);

    // --- the window's thread ---

    // Writes what is queued, dismisses the boxes still to be seen, and ends
    // the thread. Later requests are dropped. Returns within a second.
    void Stop();
    // Tests: waits until the queue is empty and nothing is being written.
    void WaitIdle();

  private:
    void Queue(SnapshotJob job);
    void Run();

    std::u16string m_savedText; // set before the media threads start
    void* m_owner = nullptr;    // set before the media threads start
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SnapshotJob> m_jobs; // guarded by m_mutex
    bool m_busy = false;            // guarded by m_mutex: a job is being written
    bool m_stopping = false;        // guarded by m_mutex
    std::thread m_thread;           // started by the first job (under m_mutex)
};

} // namespace tavrel::video
