/*
 * Keeps the record and snapshot folders and names behind one mutex, and each getter returns a copy
 * taken under it. The snapshot request pairs a name with an atomic flag that is set and cleared
 * under the same mutex, so the taker gets the name that came with the request. File creation
 * copies the folder and name under the lock, then checks them and creates the file with no lock
 * held.
 */
#include "video/SaveTargets.h"

#include "platform/TextCodec.h"

namespace tavrel::video {

void SaveTargets::SetRecordFolder(platform::Variant folder) {
    std::lock_guard lock(m_mutex);
    m_recordFolder = std::move(folder);
}

platform::Variant SaveTargets::RecordFolder() const {
    std::lock_guard lock(m_mutex);
    return m_recordFolder;
}

void SaveTargets::SetSnapshotFolder(platform::Variant folder) {
    std::lock_guard lock(m_mutex);
    m_snapshotFolder = std::move(folder);
}

platform::Variant SaveTargets::SnapshotFolder() const {
    std::lock_guard lock(m_mutex);
    return m_snapshotFolder;
}

void SaveTargets::SetRecordName(std::string name) {
    std::lock_guard lock(m_mutex);
    m_recordName = std::move(name);
}

std::string SaveTargets::RecordName() const {
    std::lock_guard lock(m_mutex);
    return m_recordName;
}

std::string SaveTargets::NewRecordName() {
    // The time-stamped name is built before locking, so the lock covers only the assignment.
    std::string name = platform::TimeStampedName("Record", kAviExtension);
    std::lock_guard lock(m_mutex);
    m_recordName = name;
    return name;
}

void SaveTargets::RequestSnapshot(std::string name) {
    std::lock_guard lock(m_mutex);
    m_snapshotName = std::move(name);
    // The flag is set after the name and under the same lock, so TakeSnapshotRequest never sees
    // the flag paired with an older name.
    m_snapshotRequested.store(true, std::memory_order_release);
}

std::optional<SnapshotRequest> SaveTargets::TakeSnapshotRequest() {
    std::lock_guard lock(m_mutex);
    // Relaxed order is enough here because the mutex already orders this against RequestSnapshot's
    // writes.
    if (!m_snapshotRequested.load(std::memory_order_relaxed))
        return std::nullopt;
    m_snapshotRequested.store(false, std::memory_order_relaxed);
    return SnapshotRequest{FolderText(m_snapshotFolder), m_snapshotName};
}

SaveFile SaveTargets::CreateRecordFile() const {
    std::string folder;
    std::string name;
    {
        std::lock_guard lock(m_mutex);
        folder = FolderText(m_recordFolder);
        name = m_recordName;
    }
    // Folder and name are local copies, so a page call made while the file is being created can't
    // change them.
    return CreateCheckedFile(folder, name, kAviExtension, platform::Collision::AddNumber);
}

std::string FolderText(const platform::Variant& folder) {
    // An empty variant yields empty text; any other variant's text is converted to 8-bit.
    return folder.IsEmpty() ? std::string() : platform::ToAnsi(folder.ToText());
}

SaveFile CreateCheckedFile(std::string_view folder, std::string_view name,
                           std::string_view extension, platform::Collision collision) {
    SaveFile result;
    // The name is checked first, so a bad name reports BadName even when the folder is bad too;
    // the checked name carries the extension.
    const std::optional<std::string> checked = platform::CheckFileName(name, extension);
    if (!checked) {
        result.error = SaveError::BadName;
        return result;
    }
    const platform::UniqueFd folderFd = platform::OpenFolder(folder);
    if (!folderFd.Valid()) {
        result.error = SaveError::BadFolder;
        return result;
    }
    result.file = platform::CreateNewFile(folderFd.Get(), folder, *checked, collision);
    // On CreateFailed the file's own error stays in result.file for the caller.
    if (!result.file.Ok())
        result.error = SaveError::CreateFailed;
    return result;
}

} // namespace tavrel::video
