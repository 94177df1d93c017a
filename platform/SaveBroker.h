#pragma once
// The save broker of a sandboxed ("protected") process: it says whether this
// process is protected, names a folder the process may write, asks the user
// where a file should go, and copies a finished file there. On Linux the
// viewer is never protected (UnprotectedSaveBroker); the protected paths of
// recording and snapshots run with TestSaveBroker.
//
// Threads. Any thread may call a broker. A broker whose dialog is a window
// shows it on the GUI thread and makes the caller wait; callers hold no lock
// while they call one. One broker serves the whole process.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::platform {

// Overwrite prompt, hide read-only, path must exist, enable sizing.
inline constexpr uint32_t kSaveDialogFlags = 0x800806;

struct SaveDialogRequest {
    void* owner = nullptr;           // the window that owns the dialog, or null
    std::u16string initialName;      // the file name the dialog starts with
    std::u16string filter;           // "AVI files|*.avi|All files|*.*|"
    std::u16string defaultExtension; // "avi"
    int32_t filterIndex = 1;
    uint32_t flags = kSaveDialogFlags;
};

struct SaveDialogResult {
    bool ok = false;         // false: cancelled or failed
    std::string destination; // the path the user chose
    uint64_t saveState = 0;  // handed back to SaveFile or CancelSaveFile
};

class SaveBroker {
  public:
    virtual ~SaveBroker() = default;
    virtual bool IsProtectedModeProcess() = 0;
    // A folder this process may write, or nothing when there is none.
    virtual std::optional<std::string> GetWriteableFolderPath() = 0;
    virtual SaveDialogResult ShowSaveFileDialog(const SaveDialogRequest& request) = 0;
    // Copies the finished file at `temporaryPath` to the destination chosen
    // in the dialog whose state is `saveState`. False when that failed.
    virtual bool SaveFile(uint64_t saveState, const std::string& temporaryPath) = 0;
    virtual void CancelSaveFile(uint64_t saveState) = 0;
};

// This platform: not protected; the protected calls fail.
class UnprotectedSaveBroker : public SaveBroker {
  public:
    bool IsProtectedModeProcess() override { return false; }
    std::optional<std::string> GetWriteableFolderPath() override { return std::nullopt; }
    SaveDialogResult ShowSaveFileDialog(const SaveDialogRequest&) override { return {}; }
    bool SaveFile(uint64_t, const std::string&) override { return false; }
    void CancelSaveFile(uint64_t) override {}
};

// A protected broker for tests. It makes a private folder (mode 0700) under
// `parent` for GetWriteableFolderPath, answers the dialog and the save as
// scripted, and records every call. SaveFile copies the temporary file to the
// destination the dialog answered. The folder and what is in it are removed
// when the broker goes.
class TestSaveBroker : public SaveBroker {
  public:
    struct Script {
        bool folderAvailable = true;
        bool dialogOk = true;
        std::string destination; // the dialog's answer
        bool saveOk = true;
    };
    struct Call {
        std::string name;          // "IsProtectedModeProcess", "ShowSaveFileDialog", ...
        SaveDialogRequest dialog;  // ShowSaveFileDialog
        std::string temporaryPath; // SaveFile
        uint64_t saveState = 0;    // SaveFile, CancelSaveFile
        std::thread::id thread;
    };

    explicit TestSaveBroker(const std::string& parent);
    ~TestSaveBroker() override;

    void SetScript(const Script& script);
    std::vector<Call> Calls() const;
    // The private folder; empty when it could not be made.
    const std::string& Folder() const { return m_folder; }

    bool IsProtectedModeProcess() override;
    std::optional<std::string> GetWriteableFolderPath() override;
    SaveDialogResult ShowSaveFileDialog(const SaveDialogRequest& request) override;
    bool SaveFile(uint64_t saveState, const std::string& temporaryPath) override;
    void CancelSaveFile(uint64_t saveState) override;

  private:
    static Call NewCall(std::string name);
    void Record(Call call);

    std::string m_folder;
    mutable std::mutex m_mutex;
    Script m_script;                                         // guarded by m_mutex
    std::vector<Call> m_calls;                               // guarded by m_mutex
    uint64_t m_nextState = 1;                                // guarded by m_mutex
    std::vector<std::pair<uint64_t, std::string>> m_pending; // guarded by m_mutex
};

// Installs the process's broker (null restores the unprotected one) and
// returns the previous one.
std::shared_ptr<SaveBroker> SetSaveBroker(std::shared_ptr<SaveBroker> broker);
// The installed broker; never null.
std::shared_ptr<SaveBroker> CurrentSaveBroker();

} // namespace tavrel::platform
