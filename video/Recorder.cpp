/*
 * Writes a window's recording into AVI files through AviWriter. The media threads feed compressed
 * pictures to VideoTaken and audio blocks to AudioTaken; these are held back until the first key
 * picture, grouped (H.264 side units into the next picture's chunk, GSM frames into WAV49 pairs)
 * and written under m_recordLock. StartRecording opens the file (after the broker's dialog in
 * protected mode) and StopRecording finishes it, while a roll-over swaps files inside the lock
 * once the size limit is passed. Outcomes found under the lock wait in m_pending and reach
 * PostNotices only after the lock is released, and finished protected files wait in m_handOvers
 * until HandOver gives them to the save broker.
 */
#include "video/Recorder.h"

#include "audio/Wav49Packer.h"
#include "platform/MessageBoxes.h"
#include "platform/SafeFiles.h"
#include "platform/TextCodec.h"
#include "platform/Timing.h"
#include "platform/Trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tavrel::video {
namespace {

// Treats a picture as a key when it opens with the 00 00 01 start code followed by one of the
// three listed code bytes; a buffer shorter than four bytes is never a key.
bool IsMpeg4Key(const uint8_t* data, int32_t length) {
    return length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 &&
           (data[3] == 0x00 || data[3] == 0xB0 || data[3] == 0xB3);
}

// The NAL unit type of an Annex B unit behind its four-byte start code.
int NalType(const uint8_t* unit, int32_t length) {
    // Returns the low five bits of the byte after the start code, or -1 when the unit holds no
    // byte past the start code.
    return length > 4 ? unit[4] & 0x1F : -1;
}

// Replaces only the first "%s" of the format with the name, converted from the ANSI code page.
std::u16string Fill(std::u16string_view format, const std::string& name) {
    // The name is inserted as text, never read as a format.
    std::u16string out;
    const size_t at = format.find(u"%s");
    out.append(format.substr(0, at));
    out.append(platform::FromAnsi(name));
    out.append(format.substr(at + 2));
    return out;
}

// The broker's save dialog for a recording named `name`.
platform::SaveDialogRequest RecordDialog(void* owner, const std::string& name) {
    // The filter pairs each label with its pattern, separated by '|' and ending in '|', and the
    // dialog offers the recording's name with "avi" as its default extension.
    platform::SaveDialogRequest request;
    request.owner = owner;
    request.initialName = platform::FromAnsi(name);
    request.filter = u"AVI files|*.avi|All files|*.*|";
    request.defaultExtension = u"avi";
    return request;
}

} // namespace

int OpenRecordFile(const std::string& folder, const std::string& name, bool exclusive) {
    // Kept minimal until the shared save module checks folders and names; the
    // same rules hold: an absolute folder, one name component.
    if (folder.empty() || folder[0] != '/' || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos)
        return -1;
    // The folder is opened first so that the file is made relative to it with openat, and its
    // descriptor is closed whatever the result.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    // Exclusive opens fail with EEXIST on an existing name, which OpenRecordingFile uses to pick
    // the next suffix; otherwise an existing file is truncated.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO; the fstat below then rejects
    // anything that is not a regular file.
    const int fd = ::openat(dir, name.c_str(), flags | O_NONBLOCK, 0644);
    ::close(dir);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string RollOverName(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char name[64];
    std::snprintf(name, sizeof name, "Record_%d_%d_%d_%d_%d_%d.avi", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

Recorder::Recorder() {
    // Reserves the largest prefix plus an inserted SPS and PPS (65536 + 2 × 260 bytes), so filling
    // it under the lock needs no reallocation.
    m_prefix.reserve(kPrefixBytes + 2 * sizeof m_sps);
}

Recorder::~Recorder() {
    {
        // The file is finished under the lock, but its hand-over may show dialogs, so it runs
        // after the lock is released.
        std::lock_guard lock(m_recordLock);
        FinishLocked();
    }
    HandOver();
}

Recorder::OpenedFile OpenRecordingFile(const RecordingSetup& setup, bool rollOver) {
    if (!rollOver)
        return {OpenRecordFile(setup.folder, setup.name, false), setup.name};
    // A roll-over name is taken from the current time, then tried with "_1" up to "_999" while the
    // exclusive open reports EEXIST; any other error ends the loop with fd -1.
    const std::string base = RollOverName(std::time(nullptr));
    std::string name = base;
    int fd = OpenRecordFile(setup.folder, name, true);
    for (int n = 1; fd < 0 && errno == EEXIST && n < 1000; ++n) {
        // Drops the four characters of ".avi", so "Record_…_5.avi" becomes "Record_…_5_1.avi".
        name = base.substr(0, base.size() - 4) + "_" + std::to_string(n) + ".avi";
        fd = OpenRecordFile(setup.folder, name, true);
    }
    return {fd, name};
}

Recorder::OpenedFile Recorder::OpenFile(const RecordingSetup& setup, bool rollOver) {
    // A set opener replaces the plain one for both starts and roll-overs.
    return m_opener ? m_opener(setup, rollOver) : OpenRecordingFile(setup, rollOver);
}

std::string Recorder::CurrentName() const {
    std::lock_guard lock(m_recordLock);
    return m_setup.name;
}

AviRates Recorder::RatesNow() const {
    // Whole audio blocks times their duration: 20 ms of A-law, 40 ms per
    // WAV49 pair.
    const bool rtsp = m_setup.encodingMode == 1 || m_setup.encodingMode == 2;
    // For example, 1234 A-law blocks × 20 ms = 24680 ms, which the integer division splits into 24
    // + 0.68 = 24.68 s; in Motion JPEG mode the count is m_audioSamples / 320 pairs of 40 ms.
    const uint32_t blockMs = rtsp ? 20 : 40;
    const uint32_t blocks = m_audioSamples / (rtsp ? 160 : 320);
    const double duration = static_cast<double>(blocks * blockMs / 1000) +
                            static_cast<double>(blocks * blockMs % 1000) / 1000.0;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_opened).count();
    // The rates come from the pictures written, the audio duration and the wall time since the
    // file was opened.
    return ComputeAviRates(m_writer.VideoFrames(), duration, elapsed);
}

Recorder::OpenedFile Recorder::OpenBrokerFile(const std::string& folder, BrokerFile& file) {
    const platform::UniqueFd folderFd = platform::OpenFolder(folder);
    if (!folderFd.Valid())
        return {};
    // The broker's file always gets a fresh unique name, and the name the user chose is kept only
    // in the BrokerFile for the later save.
    platform::CreatedFile made = platform::CreateUniqueFile(folderFd.Get(), folder, "bob", ".avi");
    if (!made.Ok()) {
        platform::TraceF("record", "no file in the broker's folder (errno %d)", made.error);
        return {};
    }
    file.temporaryPath = made.path;
    // Ownership of the descriptor passes to the caller; the name returned is the dialog's name,
    // not the temporary one.
    return {made.fd.Release(), file.name};
}

int32_t Recorder::StartRecording(const RecordingSetup& setup) {
    if (Recording())
        StopRecording();
    // Delivers the files that a failed write or a roll-over finished, so they are saved before a
    // new recording starts.
    HandOver(); // what a failed write or a roll-over finished since
    {
        // Teardown and start both run on the window's thread, so a start
        // that passes here is not overtaken by one.
        std::lock_guard lock(m_recordLock);
        // An early refusal before any dialog or file is opened; the test is repeated under the
        // lock before the recording is committed.
        if (m_teardown)
            return -1;
    }
    auto show = [this](const std::u16string& text) {
        if (m_notice)
            m_notice(text);
        else
            platform::ShowApplicationBox(text);
    };
    // Protected mode: the dialog first, then the broker's folder, then a
    // file of our own there; with no lock held.
    std::shared_ptr<platform::SaveBroker> broker = platform::CurrentSaveBroker();
    // In protected mode the dialog runs with no lock held, and its cancel returns -1 without a
    // box.
    const bool protectedMode = broker->IsProtectedModeProcess();
    BrokerFile brokerFile;
    std::string brokerFolder;
    OpenedFile opened;
    if (protectedMode) {
        const platform::SaveDialogResult answer =
            broker->ShowSaveFileDialog(RecordDialog(m_dialogOwner, setup.name));
        if (!answer.ok)
            return -1;
        // This file already has its save state, so HandOver will not ask for it again.
        brokerFile = BrokerFile{broker, {}, setup.name, true, answer.saveState};
        const std::optional<std::string> folder = broker->GetWriteableFolderPath();
        if (!folder) {
            broker->CancelSaveFile(answer.saveState);
            show(u"IEGetWriteableFolderPath false");
            return -1;
        }
        brokerFolder = *folder;
        opened = OpenBrokerFile(brokerFolder, brokerFile);
    } else {
        opened = OpenFile(setup, false);
    }
    const int fd = opened.fd;
    if (fd < 0) {
        platform::Trace("record", "the record file does not open");
        if (protectedMode)
            broker->CancelSaveFile(brokerFile.saveState);
        show(u"Record File Path is not exist");
        return -1;
    }
    bool started = false;
    {
        std::lock_guard lock(m_recordLock);
        // A teardown that began during the dialog or the open makes the new descriptor close
        // unused.
        if (!m_teardown) {
            // Finishes anything still open, which queues a protected file for its hand-over.
            FinishLocked();
            m_setup = setup;
            m_setup.name = opened.name;
            m_protected = protectedMode;
            m_brokerFolder = brokerFolder;
            m_brokerFile = brokerFile;
            const bool rtsp = setup.encodingMode == 1 || setup.encodingMode == 2;
            const AviStatus status =
                m_writer.Open(fd, AviVideoFormatFor(setup.encodingMode, setup.width, setup.height),
                              rtsp ? AviAlawFormat() : AviGsmFormat());
            // Every start begins with all per-file state cleared.
            m_keySeen = false;
            m_parameterSetsPending = true;
            m_rollOverPending = false;
            m_audioSamples = 0;
            m_gsmPairFill = 0;
            ClearPrefixLocked();
            m_opened = m_lastCheckpoint = std::chrono::steady_clock::now();
            if (status == AviStatus::Ok) {
                m_state = true;
                started = true;
            } else {
                platform::Trace("record", "the header was not written");
                // Closes the writer directly, not through CloseLocked, so the failed protected
                // file is not queued for saving; it is removed below.
                m_writer.Close(RatesNow());
            }
        } else {
            ::close(fd);
        }
    }
    // A protected start that failed leaves only an empty temporary file, so that file is deleted
    // and the dialog's save is cancelled.
    if (!started && protectedMode) {
        // Nothing worth saving was written.
        ::unlink(brokerFile.temporaryPath.c_str());
        broker->CancelSaveFile(brokerFile.saveState);
    }
    return started ? 0 : -1;
}

AviStatus Recorder::CloseLocked() {
    // NotOpen lets StopRecording report -1 when no file was open.
    if (!m_writer.IsOpen())
        return AviStatus::NotOpen;
    const AviStatus status = m_writer.Close(RatesNow());
    if (m_protected) {
        // The current broker file moves into the queue, and m_brokerFile is reset so no stale path
        // stays with the recorder.
        m_handOvers.push_back(std::move(m_brokerFile));
        m_brokerFile = {};
    }
    return status;
}

bool Recorder::HandOver() {
    std::vector<BrokerFile> files;
    {
        std::lock_guard lock(m_recordLock);
        // Takes the queue under the lock and saves outside it, because dialogs and broker calls
        // may wait.
        files.swap(m_handOvers);
    }
    bool saved = true;
    for (BrokerFile& file : files) {
        if (!file.hasSaveState) {
            // A file a roll-over started: the user says now where it goes.
            const platform::SaveDialogResult answer =
                file.broker->ShowSaveFileDialog(RecordDialog(m_dialogOwner, file.name));
            // A cancelled dialog discards the roll-over file: its temporary copy is deleted and
            // nothing else is reported.
            if (!answer.ok) {
                ::unlink(file.temporaryPath.c_str());
                continue;
            }
            file.saveState = answer.saveState;
        }
        // After a successful save the temporary file is not needed and is deleted.
        if (file.broker->SaveFile(file.saveState, file.temporaryPath)) {
            ::unlink(file.temporaryPath.c_str());
        } else {
            // The temporary file is the recording's only copy: it stays.
            file.broker->CancelSaveFile(file.saveState);
            platform::TraceF("record", "the broker did not save %s; it stays at %s",
                             file.name.c_str(), file.temporaryPath.c_str());
            saved = false;
        }
    }
    return saved;
}

void Recorder::FinishLocked() {
    // The state is cleared before the file is closed, so writers that test it without the lock
    // stop early.
    m_state = false;
    m_keySeen = false;
    m_parameterSetsPending = true;
    CloseLocked();
}

int32_t Recorder::StopRecording() {
    AviStatus status = AviStatus::NotOpen;
    {
        std::lock_guard lock(m_recordLock);
        // Cleared even when no file is open, so a recording that failed earlier also reads as
        // stopped.
        m_state = false;
        if (m_writer.IsOpen()) {
            status = CloseLocked();
            m_keySeen = false;
            m_parameterSetsPending = true;
            m_audioSamples = 0;
            m_gsmPairFill = 0;
        }
    }
    // Runs even when nothing was open, so files finished by failures or roll-overs still reach the
    // broker.
    const bool saved = HandOver();
    return status == AviStatus::Ok && saved ? 0 : -1;
}

void Recorder::ClearPrefixLocked() {
    m_prefix.clear();
    m_prefixSps = m_prefixPps = m_prefixHasSets = false;
}

void Recorder::BeginTeardown() {
    std::lock_guard lock(m_recordLock);
    m_teardown = true;
}

void Recorder::ParameterSetSeen(const uint8_t* unit, int32_t length) {
    const int type = NalType(unit, length);
    // Types 7 and 8 are the SPS and PPS; a unit larger than the 260-byte buffer is ignored and the
    // older copy is kept.
    if (type == 7 && length <= static_cast<int32_t>(sizeof m_sps)) {
        std::memcpy(m_sps, unit, static_cast<size_t>(length));
        m_spsLength = length;
    } else if (type == 8 && length <= static_cast<int32_t>(sizeof m_pps)) {
        std::memcpy(m_pps, unit, static_cast<size_t>(length));
        m_ppsLength = length;
    }
}

void Recorder::AfterWriteLocked(AviStatus status) {
    // A failed write ends the recording: the file is finished with what it holds, and the box
    // waits in m_pending for the caller to show after the lock is released.
    if (status != AviStatus::Ok) {
        platform::Trace("record", "a write failed: the recording ends");
        CloseLocked();
        m_state = false;
        m_pending = Pending::Failed;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Checkpoints happen only when the configured interval has passed since the last one, on the
    // next successful write; a failed checkpoint ends the recording like a failed write.
    if (now - m_lastCheckpoint >=
        std::chrono::milliseconds(platform::CurrentTiming().recordCheckpointMs)) {
        m_lastCheckpoint = now;
        if (m_writer.Checkpoint(RatesNow()) != AviStatus::Ok)
            AfterWriteLocked(AviStatus::WriteFailed);
    }
}

bool Recorder::RollOverLocked() {
    m_rolledFrom = m_setup.name;
    // The broker is copied first because CloseLocked moves m_brokerFile into the hand-over queue.
    const std::shared_ptr<platform::SaveBroker> broker = m_brokerFile.broker;
    CloseLocked();
    m_state = false;
    // During teardown the old file is finished but no new one is made, and no notice is raised.
    if (m_teardown) {
        m_pending = Pending::None;
        return false;
    }
    OpenedFile opened;
    if (m_protected) {
        // The new protected file has no save state yet, so HandOver asks for its place with a
        // dialog.
        m_brokerFile = BrokerFile{broker, {}, RollOverName(std::time(nullptr))};
        opened = OpenBrokerFile(m_brokerFolder, m_brokerFile);
    } else {
        opened = OpenFile(m_setup, true);
    }
    const int fd = opened.fd;
    m_setup.name = opened.name;
    const bool rtsp = m_setup.encodingMode == 1 || m_setup.encodingMode == 2;
    if (fd < 0 ||
        m_writer.Open(fd, AviVideoFormatFor(m_setup.encodingMode, m_setup.width, m_setup.height),
                      rtsp ? AviAlawFormat() : AviGsmFormat()) != AviStatus::Ok) {
        // Open may fail after it has opened the writer, which must then be finished before the
        // next start.
        if (m_writer.IsOpen())
            m_writer.Close(RatesNow());
        // A protected file that holds nothing is not offered for saving.
        if (m_protected && !m_brokerFile.temporaryPath.empty())
            ::unlink(m_brokerFile.temporaryPath.c_str());
        m_brokerFile = {};
        m_pending = Pending::RollOverFailed;
        return false;
    }
    // The new file starts at the key picture about to be written, with the
    // parameter sets ahead of it; its audio follows from here.
    m_parameterSetsPending = true;
    m_rollOverPending = false;
    m_audioSamples = 0;
    m_gsmPairFill = 0;
    m_opened = m_lastCheckpoint = std::chrono::steady_clock::now();
    m_state = true;
    // PostNotices then shows the stop box for the old name and the start box for the new one.
    m_pending = Pending::RolledOver;
    return true;
}

void Recorder::PostNotices(Pending pending, const std::string& oldName,
                           const std::string& newName) {
    auto show = [&](const std::u16string& text) {
        if (m_notice)
            m_notice(text);
        else
            platform::ShowApplicationBox(text);
    };
    switch (pending) {
    case Pending::None:
        break;
    case Pending::Failed:
        show(u"AVIStreamWrite failed");
        break;
    case Pending::RolledOver:
        show(Fill(u"Stop Recording %s File", oldName));
        show(Fill(u"Start Recording %s File", newName));
        break;
    case Pending::RollOverFailed:
        show(Fill(u"Stop Recording %s File", oldName));
        show(u"Record File Path is not exist");
        break;
    }
}

void Recorder::VideoTaken(const uint8_t* data, int32_t length) {
    // H.264 parameter sets are followed whether or not a recording runs.
    if (length > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
        const int type = NalType(data, length);
        if (type == 7 || type == 8)
            ParameterSetSeen(data, length);
    }
    // A quick test without the lock; it is repeated under the lock so that no write follows a
    // stop.
    if (!m_state || length <= 0)
        return;
    Pending pending = Pending::None;
    std::string oldName;
    std::string newName;
    {
        std::lock_guard lock(m_recordLock);
        if (!m_state)
            return;
        const int32_t encoding = m_setup.encodingMode;
        if (encoding == 2) {
            // A unit that holds no picture (parameter sets, SEI, delimiter)
            // goes into the chunk of the picture after it: a chunk without a
            // picture fails readers.
            const int type = NalType(data, length);
            // Types 1 to 5 are the coded slices, so any other unit waits in the prefix; units that
            // would push it past 65536 bytes are dropped.
            if (type < 1 || type > 5) {
                if (m_prefix.size() + static_cast<size_t>(length) <= kPrefixBytes) {
                    m_prefix.insert(m_prefix.end(), data, data + length);
                    m_prefixSps = m_prefixSps || type == 7;
                    m_prefixPps = m_prefixPps || type == 8;
                    m_prefixHasSets = m_prefixSps && m_prefixPps;
                }
                return;
            }
        }
        // Every Motion JPEG picture counts as a key; H.264 keys are IDR units, type 5.
        bool key = true;
        if (encoding == 1)
            key = IsMpeg4Key(data, length);
        else if (encoding == 2)
            key = NalType(data, length) == 5;
        if (key)
            m_keySeen = true;
        if (!m_keySeen) {
            // Side units gathered before the first key picture are dropped together with their
            // picture.
            ClearPrefixLocked();
            return;
        }
        // Past the threshold: Motion JPEG rolls over at once, the RTSP modes
        // at the key picture that opens the new file.
        if (m_writer.FileBytes() >= platform::CurrentLimits().recordRollOverBytes)
            m_rollOverPending = true;
        bool ok = true;
        // A Motion JPEG picture is always a key, so it rolls over at once; RTSP modes wait for the
        // next key picture, which becomes the first chunk of the new file.
        if (m_rollOverPending && key)
            ok = RollOverLocked();
        if (ok) {
            std::span<const uint8_t> prefix;
            if (encoding == 2) {
                // Every file starts with the newest SPS and PPS, in the chunk
                // of its first key picture.
                // (In-band sets just ahead of the picture are the newest
                // already, and are not repeated.)
                if (m_parameterSetsPending && !m_prefixHasSets) {
                    // Inserted at the front, PPS first and then SPS, so the chunk reads SPS, PPS,
                    // then the rest of the prefix; a length of 0 inserts nothing.
                    m_prefix.insert(m_prefix.begin(), m_pps, m_pps + m_ppsLength);
                    m_prefix.insert(m_prefix.begin(), m_sps, m_sps + m_spsLength);
                }
                m_parameterSetsPending = false;
                prefix = m_prefix;
            }
            AfterWriteLocked(m_writer.WriteVideo(prefix, {data, static_cast<size_t>(length)}, key));
            ClearPrefixLocked();
        }
        // The outcome and the names are copied under the lock, and the boxes are shown after it is
        // released.
        pending = m_pending;
        m_pending = Pending::None;
        oldName = m_rolledFrom;
        newName = m_setup.name;
    }
    PostNotices(pending, oldName, newName);
}

void Recorder::AudioTaken(const uint8_t* data, int32_t length) {
    if (!m_state)
        return;
    Pending pending = Pending::None;
    {
        std::lock_guard lock(m_recordLock);
        // Audio starts with the first recorded key picture.
        if (!m_state || !m_keySeen)
            return;
        const bool rtsp = m_setup.encodingMode == 1 || m_setup.encodingMode == 2;
        AviStatus status = AviStatus::Ok;
        if (rtsp) {
            // Only whole 160-byte A-law blocks are written; other lengths are ignored silently.
            if (length != 160)
                return;
            status = m_writer.WriteAudio({data, 160});
            if (status == AviStatus::Ok)
                m_audioSamples += 160;
        } else {
            if (length != 33)
                return;
            // The first GSM frame of a pair fills the buffer's first half and the second frame
            // completes it; a frame that fails to pack leaves the fill unchanged.
            const int half = m_gsmPairFill == 0 ? 0 : 1;
            if (!audio::PackWav49Frame(std::span<const uint8_t, 33>(data, 33), half,
                                       std::span<uint8_t, 65>(m_gsmPair)))
                return;
            m_gsmPairFill = half == 0 ? 33 : 65;
            if (m_gsmPairFill == 65) {
                m_gsmPairFill = 0;
                // Only the full 65-byte pair is written, counting 320 samples; after a first half,
                // AfterWriteLocked still runs with Ok and may take a checkpoint.
                status = m_writer.WriteAudio({m_gsmPair, 65});
                if (status == AviStatus::Ok)
                    m_audioSamples += 320;
            }
        }
        AfterWriteLocked(status);
        pending = m_pending;
        m_pending = Pending::None;
    }
    PostNotices(pending, {}, {});
}

} // namespace tavrel::video
