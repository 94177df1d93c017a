/*
 * Writes snapshot files on one worker thread. Queue stamps each job with the saved text and owner,
 * then appends it under the mutex, starting the worker on the first job. Run pops one job at a
 * time and releases the lock while WriteSnapshot writes and shows its blocking boxes. It sets
 * m_busy meanwhile, so Stop and WaitIdle can tell when everything is done. WriteSnapshot goes
 * through the broker in a protected process and otherwise replaces the named file in the snapshot
 * folder. MakeBmpFile builds a whole BMP in memory from a fill callback, flipping the rows and
 * then writing the headers.
 */
#include "video/SnapshotWriter.h"

#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tavrel::video {
namespace {

// At 32 bits, 16384 x 16384 is 2^30 pixel bytes, so the file size still fits the 32-bit header
// fields.
constexpr int32_t kMaxBmpSide = 16384;
// Sizes of the file header, the info header and the three 4-byte colour masks, which are used at
// 16 bits only.
constexpr std::size_t kBmpFileHeaderBytes = 14;
constexpr std::size_t kBmpInfoHeaderBytes = 40;
constexpr std::size_t kBmpMaskBytes = 12;

// Writes the low 16 bits little-endian; any higher bits are dropped.
void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PathWrongBox() {
    platform::ShowMessageBox(platform::BoxKind::Unowned, u"", u"The path of saving file is wrong.");
}

void SaveFailedBox() {
    platform::ShowMessageBox(platform::BoxKind::Unowned, u"Error", u"Failed to save snapshot.");
}

void SavedBox(const SnapshotJob& job, const std::string& path) {
    platform::ShowMessageBox(platform::BoxKind::Unowned, u"Message",
                             job.savedText + platform::FromAnsi(path));
}

// Every kind other than Jpeg gets ".bmp".
std::string_view Extension(SnapshotKind kind) {
    return kind == SnapshotKind::Jpeg ? ".jpg" : ".bmp";
}

// The bytes go to a unique temporary file in the broker's writeable folder. The broker's dialog
// picks the destination, and its SaveFile puts the temporary there. The temporary file is removed
// on every exit after it was created.
int32_t WriteProtected(const SnapshotJob& job, platform::SaveBroker& broker) {
    const std::optional<std::string> folder = broker.GetWriteableFolderPath();
    if (!folder) {
        platform::ShowApplicationBox(u"IEGetWriteableFolderPath false");
        return -1;
    }
    const platform::UniqueFd folderFd = platform::OpenFolder(*folder);
    platform::CreatedFile temporary;
    if (folderFd.Valid())
        temporary = platform::CreateUniqueFile(folderFd.Get(), *folder, "bob", ".tmp");
    if (!temporary.Ok()) {
        platform::TraceF("snapshot", "no temporary file in the broker's folder (errno %d)",
                         temporary.error);
        PathWrongBox();
        return -1;
    }
    // Because of the short circuit, the close is reached only after a full write, and it completes
    // the file before the broker reads it.
    const bool written =
        platform::WriteAll(temporary.fd.Get(), job.bytes.data(), job.bytes.size()) &&
        ::close(temporary.fd.Release()) == 0;
    // The temporary file is this control's alone and nobody else can reach
    // it: it goes whatever the outcome.
    const auto removeTemporary = [&] { ::unlinkat(folderFd.Get(), temporary.name.c_str(), 0); };
    if (!written) {
        removeTemporary();
        SaveFailedBox();
        return -1;
    }
    const bool jpeg = job.kind == SnapshotKind::Jpeg;
    platform::SaveDialogRequest request;
    request.owner = job.owner;
    request.initialName = platform::FromAnsi(job.request.name);
    request.filter = jpeg ? u"JPG files|*.jpg|All files|*.*|" : u"BMP files|*.bmp|All files|*.*|";
    request.defaultExtension = jpeg ? u"jpg" : u"bmp";
    const platform::SaveDialogResult answer = broker.ShowSaveFileDialog(request);
    // A cancelled dialog removes the temporary file and returns with no box.
    if (!answer.ok) {
        removeTemporary();
        return -1;
    }
    if (!broker.SaveFile(answer.saveState, temporary.path)) {
        // The pending save is cancelled before the temporary file goes.
        broker.CancelSaveFile(answer.saveState);
        removeTemporary();
        SaveFailedBox();
        return -1;
    }
    removeTemporary();
    SavedBox(job, answer.destination);
    return 0;
}

} // namespace

int32_t WriteSnapshot(const SnapshotJob& job, platform::SaveBroker& broker) {
    if (broker.IsProtectedModeProcess())
        return WriteProtected(job, broker);

    // Both the name and the folder are checked before anything is written; the trace names the
    // name when both fail.
    const std::optional<std::string> name =
        platform::CheckFileName(job.request.name, Extension(job.kind));
    const platform::UniqueFd folderFd = platform::OpenFolder(job.request.folder);
    if (!name || !folderFd.Valid()) {
        platform::TraceF("snapshot", "refused: %s", !name ? "bad name" : "bad folder");
        PathWrongBox();
        return -1;
    }
    const std::span<const uint8_t> pieces[] = {job.bytes};
    // A creation failure shows the path box and a write failure the save-failed box, each traced
    // with errno read right after the call.
    switch (platform::ReplaceFile(folderFd.Get(), *name, pieces)) {
    case platform::ReplaceResult::CreateFailed:
        platform::TraceF("snapshot", "the folder takes no file (errno %d)", errno);
        PathWrongBox();
        return -1;
    case platform::ReplaceResult::WriteFailed:
        platform::TraceF("snapshot", "write failed (errno %d)", errno);
        SaveFailedBox();
        return -1;
    case platform::ReplaceResult::Done:
        break;
    }
    // The shown path is the folder as given, plus a slash if it lacks one, plus the checked name:
    // folder "/tmp/shots" with name "a" for a JPEG gives "/tmp/shots/a.jpg".
    std::string path = job.request.folder;
    if (path.back() != '/')
        path += '/';
    SavedBox(job, path + *name);
    return 0;
}

std::vector<uint8_t> MakeBmpFile(int32_t bitsPerPixel, int32_t width, int32_t height,
                                 const PictureFillFunction& fill) {
    if ((bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) || width < 1 ||
        height < 1 || width > kMaxBmpSide || height > kMaxBmpSide)
        return {};
    // Only 16 bits uses bit-field compression (3) with masks after the info header; 24 and 32 bits
    // are stored uncompressed (0).
    const bool bitFields = bitsPerPixel == 16;
    const std::size_t offset =
        kBmpFileHeaderBytes + kBmpInfoHeaderBytes + (bitFields ? kBmpMaskBytes : 0);
    // Rows are padded to 4 bytes, as every reader of BMP files expects.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * (bitsPerPixel / 8) + 3) & ~3u;
    // Example: width 3 at 24 bits is 9 bytes per row, padded to 12; height 2 gives 24 image bytes,
    // and with the 54-byte offset a 78-byte file.
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(height);
    std::vector<uint8_t> file(offset + imageBytes, 0);
    uint8_t* pixels = file.data() + offset;
    // The buffer is zeroed first, so the padding bytes and any rows the fill leaves unwritten stay
    // zero.
    if (!fill || !fill(pixels, static_cast<int32_t>(rowBytes), height))
        return {};
    // The fill writes the top row first; a BMP with a positive height starts
    // with the bottom row.
    std::vector<uint8_t> swap(rowBytes);
    // Row pairs are swapped from the outside in; at height 3, rows 0 and 2 swap and row 1 stays.
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + static_cast<std::size_t>(top) * rowBytes;
        uint8_t* b = pixels + static_cast<std::size_t>(bottom) * rowBytes;
        std::memcpy(swap.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, swap.data(), rowBytes);
    }
    uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    // The total size goes at offset 2 and the pixel offset at 10; the reserved bytes 6 to 9 stay
    // zero.
    PutLe32(h + 2, static_cast<uint32_t>(file.size()));
    PutLe32(h + 10, static_cast<uint32_t>(offset));
    uint8_t* info = h + kBmpFileHeaderBytes;
    PutLe32(info + 0, kBmpInfoHeaderBytes);
    PutLe32(info + 4, static_cast<uint32_t>(width));
    PutLe32(info + 8, static_cast<uint32_t>(height));
    PutLe16(info + 12, 1);
    PutLe16(info + 14, static_cast<uint32_t>(bitsPerPixel));
    PutLe32(info + 16, bitFields ? 3 : 0);
    PutLe32(info + 20, static_cast<uint32_t>(imageBytes));
    if (bitFields) {
        uint8_t* masks = info + kBmpInfoHeaderBytes;
        // Red takes the top five bits, green the middle six and blue the low five of each 16-bit
        // pixel.
        PutLe32(masks + 0, 0xF800);
        PutLe32(masks + 4, 0x07E0);
        PutLe32(masks + 8, 0x001F);
    }
    return file;
}

// Stop joins the worker before the members it uses are destroyed.
SnapshotWriter::~SnapshotWriter() {
    Stop();
}

void SnapshotWriter::SaveJpegSnapshot(SnapshotRequest request, const uint8_t* bytes,
                                      int32_t length) {
    // Null or empty bytes queue nothing.
    if (!bytes || length <= 0)
        return;
    SnapshotJob job;
    job.kind = SnapshotKind::Jpeg;
    job.request = std::move(request);
    job.bytes.assign(bytes, bytes + length);
    Queue(std::move(job));
}

void SnapshotWriter::SaveBmpSnapshot(SnapshotRequest request, int32_t bitsPerPixel, int32_t width,
                                     int32_t height, const PictureFillFunction& fill) {
    SnapshotJob job;
    job.kind = SnapshotKind::Bmp;
    job.request = std::move(request);
    job.bytes = MakeBmpFile(bitsPerPixel, width, height, fill);
    // An empty file means a bad depth or size or a failed fill; the request is dropped with a
    // trace only.
    if (job.bytes.empty()) {
        platform::TraceF("snapshot", "no BMP of a %dx%d picture at %d bits", width, height,
                         bitsPerPixel);
        return;
    }
    Queue(std::move(job));
}

void SnapshotWriter::Queue(SnapshotJob job) {
    // These two are read without the lock, which relies on their being set before any job is
    // queued.
    job.savedText = m_savedText;
    job.owner = m_owner;
    std::lock_guard lock(m_mutex);
    // After Stop, new jobs are dropped without a trace.
    if (m_stopping)
        return;
    m_jobs.push_back(std::move(job));
    // The worker starts on the first job, under the lock, so two queuing threads can't both start
    // one; once m_stopping is set, none starts again.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    m_changed.notify_all();
}

void SnapshotWriter::Run() {
    pthread_setname_np(pthread_self(), "snapshot");
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Jobs still queued at Stop are written, because the loop ends only when the queue is
        // empty.
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            break;
        SnapshotJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // m_busy covers the unlocked write, so Stop and WaitIdle don't see idle while a job's
        // boxes are up.
        m_busy = true;
        lock.unlock();
        // The broker is fetched for each job and held by the shared pointer for the whole write.
        const std::shared_ptr<platform::SaveBroker> broker = platform::CurrentSaveBroker();
        WriteSnapshot(job, *broker);
        lock.lock();
        m_busy = false;
        // Wakes Stop's and WaitIdle's waits after each job.
        m_changed.notify_all();
    }
}

void SnapshotWriter::Stop() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
    // Boxes of the snapshots still queued are dismissed as they come, so
    // that the thread ends however many are left.
    while (m_thread.joinable() && (m_busy || !m_jobs.empty())) {
        // The lock is dropped around the dismissal so the worker, freed from its box, can take it
        // to mark itself idle.
        lock.unlock();
        platform::DismissMessageBoxes();
        lock.lock();
        // The 10 ms timed wait repeats the dismissal for boxes that appear after the previous
        // call.
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    // The thread is moved out under the lock and joined outside it, since Run needs the lock to
    // finish.
    std::thread thread = std::move(m_thread);
    lock.unlock();
    if (thread.joinable())
        thread.join();
}

// Returns at once when the queue is empty and no job is being written.
void SnapshotWriter::WaitIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy && m_jobs.empty(); });
}

} // namespace tavrel::video
