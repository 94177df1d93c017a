#pragma once
// Files whose folder and name come from the page. A name is one path
// component; a folder is an existing absolute directory; files are created
// relative to the folder's descriptor without following a link at the name,
// so nothing is written outside the chosen folder. Qt-free; any thread.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrel::platform {

// A file descriptor closed when the object goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1);

  private:
    int m_fd = -1;
};

// The longest name of one component, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The name to create for `name` of a kind whose extension is `extension`
// (".avi"): `name` itself when it ends in the extension (ASCII case ignored),
// else `name` with the extension appended. Nothing when the name is not one
// component of 1 to kMaxFileNameBytes bytes (after appending), holds "/",
// "\", NUL or a control character, or is "." or "..".
std::optional<std::string> CheckFileName(std::string_view name, std::string_view extension);

// Whether `folder` may name a folder: an absolute path without NUL, control
// characters or a ".." component, at most 4095 bytes. Empty is no folder.
bool CheckFolderText(std::string_view folder);

// Opens an existing folder (links leading to it are followed) for creating
// files in it. Invalid when the text fails CheckFolderText or the folder
// cannot be opened as a directory.
UniqueFd OpenFolder(std::string_view folder);

// How a new file treats a name that is taken.
enum class Collision {
    Fail,      // the creation fails (EEXIST)
    AddNumber, // "Name.ext" becomes "Name_1.ext", "Name_2.ext", ... (up to 999)
};

// A file made by CreateNewFile or CreateUniqueFile: the open descriptor
// (write only), the name made in the folder and the folder + "/" + name.
// On failure fd is invalid and error holds the errno.
struct CreatedFile {
    UniqueFd fd;
    std::string name;
    std::string path;
    int error = 0;

    bool Ok() const { return fd.Valid(); }
};

// Creates a new regular file `name` (already checked by CheckFileName) in
// the folder open as `folderFd` whose text is `folder`: exclusive, never
// through a link at the name, mode 0644 less the umask.
CreatedFile CreateNewFile(int folderFd, std::string_view folder, std::string_view name,
                          Collision collision);

// Creates a new file `prefix` + random letters + `extension` in the folder,
// exclusively (a temporary file no other control or process shares).
CreatedFile CreateUniqueFile(int folderFd, std::string_view folder, std::string_view prefix,
                             std::string_view extension);

// Writes every byte, going on after short writes and EINTR. False with errno
// set on a failure (ENOSPC, EFBIG, EIO ...).
bool WriteAll(int fd, const void* data, std::size_t length);

// The result of ReplaceFile.
enum class ReplaceResult {
    Done,
    CreateFailed, // no temporary file could be made in the folder
    WriteFailed,  // a write, the sync or the rename failed; the old file is intact
};

// Puts `pieces`, one after the other, into the file `name` of the folder open
// as `folderFd`: they go to a temporary file in the same folder that is
// synced and then renamed over `name`, so a failure leaves any earlier file
// of that name as it was. A link at `name` is replaced, never followed.
ReplaceResult ReplaceFile(int folderFd, std::string_view name,
                          std::span<const std::span<const uint8_t>> pieces);

// `prefix` + "_year_month_day_hour_minute_second" + `extension`, each number
// without leading zeros: ("Record", ".avi") at 10:05:09 on 2 March 2011 gives
// "Record_2011_3_2_10_5_9.avi".
std::string TimeStampedName(std::string_view prefix, std::string_view extension,
                            const std::tm& localTime);
// The same for the local time now.
std::string TimeStampedName(std::string_view prefix, std::string_view extension);

} // namespace tavrel::platform
