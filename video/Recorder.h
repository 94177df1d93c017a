#pragma once
// The recording of one video window: the AVI file being written, its per-file
// state and the samples the media threads hand it. Qt-free; the pipeline owns
// one.
//
// Threads and locks. StartRecording and StopRecording run on the window's
// thread. VideoTaken runs on the one video thread (Motion JPEG display,
// MPEG-4 or H.264 decoder), AudioTaken on the one audio playback thread.
// Everything of the file (writer, counters, flags, pair buffer, name) is
// guarded by m_recordLock; the state is an atomic that writers test without
// the lock and test again under it, so a stop that has cleared it and taken
// the lock once is never followed by another write. Under the lock nothing
// waits: no box, dialog, sleep or disk sync. Boxes go to the notice callback
// after the lock is released, in the order they were raised.
//
// Roll-over: past the limits record's threshold a Motion JPEG recording goes
// on in a new file at once; an MPEG-4 or H.264 one just before its next key
// picture, which then opens the new file, so no picture is lost at the seam.
// The old file is finished and the new one opened in one step under the lock;
// a new name that exists already gets "_1" (then "_2" ...), never replacing it.
//
// Crash safety: at most every Timing::recordCheckpointMs the writer brings the
// file's index and fixed-size header up to every chunk written so far (see
// video/AviWriter.h): a few writes whose size follows the chunks since the
// last checkpoint, never a sync.
//
// Protected mode (the save broker answers protected): a start first asks the
// broker's save dialog where the file goes (on the window's thread, no lock
// held), then records into a new file of a unique name, made exclusively in
// the broker's writable folder. A finished file is handed to the broker's
// save on the window's thread, never on a media thread and never under the
// lock: at the next stop or start (or the pipeline's stop). A file that a
// roll-over started had no dialog yet; it gets its dialog when it is handed
// over. A file whose save fails stays in the broker's folder (the only copy
// of the recording) and the stop gives -1.
#include "platform/SaveBroker.h"
#include "video/AviWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::video {

// What a recording needs to know at its start.
struct RecordingSetup {
    std::string folder;       // an existing absolute directory
    std::string name;         // one path component
    int32_t encodingMode = 0; // 1 MPEG-4, 2 H.264, other Motion JPEG
    int32_t width = 0;        // the video format's size
    int32_t height = 0;
};

class Recorder {
  public:
    // Shows a box with this text without waiting for it (any thread, never
    // under a lock). Unset: platform::ShowApplicationBox.
    using Notice = std::function<void(const std::u16string& text)>;
    // Makes the file of a start (the setup's folder and name) or of a
    // roll-over (a new time-stamped name in the same folder, never an
    // existing file): its descriptor, open for writing, and the name it got;
    // fd -1 on failure. Unset: OpenRecordingFile below. Called under the
    // record lock at a roll-over, so it must not wait (no box, no dialog).
    struct OpenedFile {
        int fd = -1;
        std::string name;
    };
    using Opener = std::function<OpenedFile(const RecordingSetup& setup, bool rollOver)>;

    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Set before any recording starts.
    void SetNotice(Notice notice) { m_notice = std::move(notice); }
    void SetOpener(Opener opener) { m_opener = std::move(opener); }
    // The window that owns the broker's save dialog in protected mode.
    void SetDialogOwner(void* owner) { m_dialogOwner = owner; }

    // --- the window's thread ---

    // 0 when the file is open and its header written, and the state is 1;
    // -1 otherwise (after the box "Record File Path is not exist" when the file
    // does not open). A recording that runs already is finished first. In
    // protected mode -1 also when the save dialog is cancelled (no box) or
    // the broker has no writable folder ("IEGetWriteableFolderPath false").
    int32_t StartRecording(const RecordingSetup& setup);
    // 0 when the file was finished (index, sizes and rates written) and, in
    // protected mode, every finished file was handed to the broker; -1 when
    // no file was open, a write failed or a save failed.
    int32_t StopRecording();
    // From now on nothing opens a file (start and roll-over refuse). The
    // pipeline's stop calls it before its threads are joined.
    void BeginTeardown();

    // Any thread: whether a recording runs (atomic).
    bool Recording() const { return m_state.load(); }
    // The name of the file being written, or of the last one.
    std::string CurrentName() const;

    // --- the media threads ---

    // A compressed picture as the video thread takes it: the JPEG, the MPEG-4
    // ring entry or the H.264 Annex B unit (start code 00 00 00 01). H.264
    // parameter-set units are kept, whether recording or not, for the
    // SPS+PPS sample that starts every file.
    void VideoTaken(const uint8_t* data, int32_t length);
    // A camera audio block: a 160-byte A-law block (RTSP modes) or a 33-byte
    // GSM frame (Motion JPEG mode).
    void AudioTaken(const uint8_t* data, int32_t length);
    // H.264: a parameter set of the session description (Annex B unit); the
    // video thread's, before its first picture.
    void ParameterSetSeen(const uint8_t* unit, int32_t length);

  private:
    enum class Pending { None, Failed, RolledOver, RollOverFailed };
    // A protected-mode file: the temporary file the recording goes into, the
    // name its dialog offers, and the dialog's save state once it has one.
    struct BrokerFile {
        std::shared_ptr<platform::SaveBroker> broker;
        std::string temporaryPath;
        std::string name;
        bool hasSaveState = false;
        uint64_t saveState = 0;
    };
    // A new temporary file in the broker's folder (no wait: also under the lock).
    static OpenedFile OpenBrokerFile(const std::string& folder, BrokerFile& file);
    AviStatus CloseLocked(); // finishes the file; queues a protected one for its save
    // Hands the finished protected files to the broker (window's thread, no
    // lock held); false when a save failed.
    bool HandOver();
    OpenedFile OpenFile(const RecordingSetup& setup, bool rollOver);
    AviRates RatesNow() const;               // guarded by m_recordLock
    void AfterWriteLocked(AviStatus status); // checkpoint or failure
    bool RollOverLocked();                   // false: the recording ended
    void FinishLocked();
    void ClearPrefixLocked();
    void PostNotices(Pending pending, const std::string& oldName, const std::string& newName);

    Notice m_notice;
    Opener m_opener;
    void* m_dialogOwner = nullptr;

    // Atomic, written under m_recordLock by start, stop, failure and roll-over.
    std::atomic<bool> m_state{false};

    mutable std::mutex m_recordLock;
    // Guarded by m_recordLock:
    AviWriter m_writer;
    RecordingSetup m_setup;
    bool m_teardown = false;
    bool m_keySeen = false;
    bool m_parameterSetsPending = true;
    bool m_rollOverPending = false;
    uint32_t m_audioSamples = 0;
    uint8_t m_gsmPair[65] = {};
    int32_t m_gsmPairFill = 0;
    std::chrono::steady_clock::time_point m_opened;
    std::chrono::steady_clock::time_point m_lastCheckpoint;
    Pending m_pending = Pending::None;
    // H.264: the units since the last picture that hold none (parameter
    // sets, SEI), written in the next picture's chunk.
    static constexpr size_t kPrefixBytes = 65536;
    std::vector<uint8_t> m_prefix;
    bool m_prefixSps = false;     // the prefix holds an SPS
    bool m_prefixPps = false;     // ... and a PPS
    bool m_prefixHasSets = false; // both
    std::string m_rolledFrom;
    // Protected mode, per recording: the broker and its folder, the file
    // being written, and the finished files waiting for their save.
    bool m_protected = false;
    std::string m_brokerFolder;
    BrokerFile m_brokerFile;
    std::vector<BrokerFile> m_handOvers;

    // The H.264 thread's own: the newest SPS and PPS units it has passed.
    uint8_t m_sps[256 + 4] = {};
    int32_t m_spsLength = 0;
    uint8_t m_pps[256 + 4] = {};
    int32_t m_ppsLength = 0;
};

// The plain open: `name` created (or truncated; with `exclusive` only
// created) in `folder` without following a link at the name, regular files
// only. -1 when the folder is not an absolute directory or the name is not
// one component.
int OpenRecordFile(const std::string& folder, const std::string& name, bool exclusive);

// The plain maker of recording files: a start opens the setup's name with
// OpenRecordFile (replacing a file of that name); a roll-over makes a new
// RollOverName file, adding "_1", "_2" ... to a name that is taken.
Recorder::OpenedFile OpenRecordingFile(const RecordingSetup& setup, bool rollOver);

// "Record_%d_%d_%d_%d_%d_%d.avi" of the local time `when`, without leading zeros.
std::string RollOverName(std::time_t when);

} // namespace tavrel::video
