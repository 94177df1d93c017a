#pragma once
// Where recordings and snapshots go: the record folder and file name, the
// snapshot folder and file name, and the snapshot request, in one record
// under one lock, so that a page call never changes a name while a media
// thread reads it. Qt-free. The video window's pipeline owns one; the page's
// methods write it on the control's thread, the media threads read it.
//
// The folder and names are page input. They are kept as the page gave them
// (the getters return them unchanged) and checked where a file is made:
// a name is one component (platform/SafeFiles.h), a folder an existing
// absolute directory, and the file is made inside that folder only.
#include "platform/SafeFiles.h"
#include "platform/Variant.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace tavrel::video {

// Why a file could not be made.
enum class SaveError {
    None,
    BadName,      // not one component, or empty
    BadFolder,    // no folder, not absolute, "..", or not an existing directory
    CreateFailed, // the folder refused the file (errno in the file's error)
};

struct SaveFile {
    platform::CreatedFile file;
    SaveError error = SaveError::None;

    bool Ok() const { return error == SaveError::None; }
};

// A snapshot request as the serving thread takes it.
struct SnapshotRequest {
    std::string folder; // 8-bit text of the snapshot folder; empty when none
    std::string name;   // as the page gave it
};

inline constexpr std::string_view kAviExtension = ".avi";

class SaveTargets {
  public:
    // --- the page's methods, on the control's thread ---

    void SetRecordFolder(platform::Variant folder);
    platform::Variant RecordFolder() const;
    void SetSnapshotFolder(platform::Variant folder);
    platform::Variant SnapshotFolder() const;

    // The name the next recording starts with (recordAVI).
    void SetRecordName(std::string name);
    std::string RecordName() const;
    // Sets the record name to "Record_year_month_day_hour_minute_second.avi"
    // for the local time now and returns it (a recording's roll-over).
    std::string NewRecordName();

    // Replaces the snapshot name and sets the request, in one step: a second
    // request before the first is served leaves one request, the second name.
    void RequestSnapshot(std::string name);

    // --- the media threads ---

    // Whether a snapshot waits; an atomic read, cheap enough for each picture.
    bool SnapshotRequested() const { return m_snapshotRequested.load(std::memory_order_acquire); }
    // Takes and clears the request; nothing when none waits.
    std::optional<SnapshotRequest> TakeSnapshotRequest();

    // Creates a new AVI file for a recording in the record folder, named by
    // the record name (".avi" appended when it lacks it). A name that is
    // taken gets "_1", "_2", ...: an existing file is never replaced. The
    // record is read under the lock; the file is made outside it. Any
    // thread.
    SaveFile CreateRecordFile() const;

  private:
    mutable std::mutex m_mutex;
    platform::Variant m_recordFolder;   // guarded by m_mutex
    std::string m_recordName;           // guarded by m_mutex
    platform::Variant m_snapshotFolder; // guarded by m_mutex
    std::string m_snapshotName;         // guarded by m_mutex
    // Written under m_mutex (set by RequestSnapshot, cleared by
    // TakeSnapshotRequest); read without it by the media threads' poll.
    std::atomic<bool> m_snapshotRequested{false};
};

// The folder's 8-bit text: empty for an empty variant.
std::string FolderText(const platform::Variant& folder);

// Makes a new file for `name` in `folder` after checking both: `extension`
// is appended to a name lacking it; a taken name is handled as `collision`
// says. Any thread; takes no lock.
SaveFile CreateCheckedFile(std::string_view folder, std::string_view name,
                           std::string_view extension, platform::Collision collision);

} // namespace tavrel::video
