/*
 * Keeps the registry store as a list of lines that parses and formats back to the same bytes, and
 * changes it under a lock. UpdateRegistry makes the folder and takes an exclusive flock on the
 * store's path plus ".lock". It then reads and parses the text into RegistryContents, lets the
 * caller's change edit it through Get, Set, HasKey and RemoveTree, and formats it again. Only when
 * the text differs does it hand it to Commit, which writes a temporary file, syncs it and renames
 * it over the store, or unlinks the store when nothing is left. Fields go through
 * EscapeRegistryField and UnescapeRegistryField so a tab or line end inside one never splits a
 * line.
 */
#include "platform/RegistryStore.h"

#include "platform/FaultSwitches.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

// Orders entries by key, then by name, comparing bytes: ("a", "z") sorts before ("a/b", "")
// because "a" is a prefix of "a/b".
bool Before(const RegistryLine& line, std::string_view key, std::string_view name) {
    const std::string_view lineKey = line.key;
    const std::string_view lineName = line.name;
    return std::tie(lineKey, lineName) < std::tie(key, name);
}

// The stored form of an entry without its line end; Set puts it in line.text so Format writes it
// out as it is.
std::string LineText(std::string_view key, std::string_view name, std::string_view value) {
    return EscapeRegistryField(key) + '\t' + EscapeRegistryField(name) + '\t' +
           EscapeRegistryField(value);
}

// Whether key is tree itself or lies below it: with tree "a", both "a" and "a/b" are within, but
// "ab" is not, because the character after the prefix must be '/'.
bool Within(std::string_view key, std::string_view tree) {
    return key == tree ||
           (key.size() > tree.size() && key.starts_with(tree) && key[tree.size()] == '/');
}

// Closes a descriptor on every way out.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor back so the destructor no longer closes it; Commit uses this to close
    // it itself and check the result.
    int release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

// Makes each folder along the path in turn, mode 0700, taking one that exists as done: for
// "/h/.config/tavrel" it tries "/h", then "/h/.config", then the whole path. The search starts at
// index 1 so a leading slash gives no empty first part.
bool MakeFolders(const std::string& folder) {
    if (folder.empty())
        return true;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// The part before the last slash: "/a/b" gives "/a", "/b" gives "/", and a bare name gives ".", so
// MakeFolders and SyncFolder always get a folder to work on.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Appends everything up to end of file to text, retrying reads that EINTR interrupts; any other
// error returns false with text partly filled.
bool ReadWhole(int fd, std::string& text) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Goes on after short writes and EINTR until every byte is written.
bool WriteWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Syncs the folder so that a rename or unlink in it reaches the disk too; a folder that cannot be
// opened is passed over without an error.
void SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// A missing store reads as Ok with text left as it was, so a first update starts from no lines.
RegistryStatus ReadText(const std::string& path, std::string& text) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? RegistryStatus::Ok : RegistryStatus::ReadFailed;
    return ReadWhole(fd.get(), text) ? RegistryStatus::Ok : RegistryStatus::ReadFailed;
}

// Replaces the store with `text` in one rename, or removes it when empty.
RegistryStatus Commit(const std::string& path, const std::string& text) {
    const std::string folder = FolderOf(path);
    // An empty result removes the store, and a store that is already gone counts as removed.
    if (text.empty()) {
        if (FaultSwitchOn("registry-rename") || (::unlink(path.c_str()) != 0 && errno != ENOENT))
            return RegistryStatus::WriteFailed;
        SyncFolder(folder);
        return RegistryStatus::Ok;
    }
    // Only one writer holds the lock, so one temporary name is enough.
    const std::string temporary = path + ".tmp";
    // O_TRUNC clears whatever an earlier failed attempt left under the same temporary name.
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Each step runs only when the ones before it succeeded, so the first failure skips the rest,
    // and the rename is reached only with the whole text synced.
    bool ok = fd.get() >= 0;
    ok = ok && !FaultSwitchOn("registry-write") && WriteWhole(fd.get(), text);
    ok = ok && !FaultSwitchOn("registry-fsync") && ::fsync(fd.get()) == 0;
    // The close result is checked as well; release keeps the destructor from closing the
    // descriptor a second time.
    ok = ok && ::close(fd.release()) == 0;
    ok = ok && !FaultSwitchOn("registry-rename") && ::rename(temporary.c_str(), path.c_str()) == 0;
    // The rename never ran, so the store keeps its old contents; only the temporary file is
    // removed.
    if (!ok) {
        ::unlink(temporary.c_str());
        return RegistryStatus::WriteFailed;
    }
    SyncFolder(folder);
    return RegistryStatus::Ok;
}

} // namespace

// Each backslash, tab, CR and LF becomes a backslash followed by a second character (backslash, t,
// r or n); every other byte is copied as it is.
std::string EscapeRegistryField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Inverts EscapeRegistryField. A raw tab, CR or LF, a backslash at the very end, or one followed
// by anything but backslash, t, r or n makes the field unreadable.
std::optional<std::string> UnescapeRegistryField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\t' || c == '\r' || c == '\n')
            return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Splits on LF only, so a CR before it stays in the line's text. Empty text gives no lines, and
// "a\n" gives one line that had an end, not a second empty one.
RegistryContents RegistryContents::Parse(std::string_view text) {
    RegistryContents contents;
    while (!text.empty()) {
        RegistryLine line;
        const std::size_t end = text.find('\n');
        line.hasNewline = end != std::string_view::npos;
        const std::string_view raw = text.substr(0, end);
        text = line.hasNewline ? text.substr(end + 1) : std::string_view();
        line.text = raw;

        // A line needs two tabs to be an entry. A third tab falls inside the value, where
        // UnescapeRegistryField refuses it, and an entry with an empty key is not taken either.
        const std::size_t tab1 = raw.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : raw.find('\t', tab1 + 1);
        if (tab2 != std::string_view::npos) {
            auto key = UnescapeRegistryField(raw.substr(0, tab1));
            auto name = UnescapeRegistryField(raw.substr(tab1 + 1, tab2 - tab1 - 1));
            auto value = UnescapeRegistryField(raw.substr(tab2 + 1));
            if (key && name && value && !key->empty()) {
                line.readable = true;
                line.key = std::move(*key);
                line.name = std::move(*name);
                line.value = std::move(*value);
            }
        }
        // Every line is kept, readable or not, so Format can give back the same bytes.
        contents.m_lines.push_back(std::move(line));
    }
    return contents;
}

std::string RegistryContents::Format() const {
    std::string text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i].text;
        // A last line without its end keeps it missing; one that stopped being
        // last gets one.
        if (m_lines[i].hasNewline || i + 1 < m_lines.size())
            text += '\n';
    }
    return text;
}

// The first readable line with this key and name; unreadable lines never match.
std::optional<std::string> RegistryContents::Get(std::string_view key,
                                                 std::string_view name) const {
    for (const RegistryLine& line : m_lines)
        if (line.readable && line.key == key && line.name == name)
            return line.value;
    return std::nullopt;
}

// True when any readable entry lies at key or below it, as Within decides.
bool RegistryContents::HasKey(std::string_view key) const {
    return std::any_of(m_lines.begin(), m_lines.end(), [key](const RegistryLine& line) {
        return line.readable && Within(line.key, key);
    });
}

// An existing entry gets its value and text rewritten where it stands; otherwise a new line is
// built and inserted.
void RegistryContents::Set(std::string_view key, std::string_view name, std::string_view value) {
    for (RegistryLine& line : m_lines)
        if (line.readable && line.key == key && line.name == name) {
            line.value = value;
            line.text = LineText(key, name, value);
            return;
        }
    RegistryLine line;
    line.readable = true;
    line.key = key;
    line.name = name;
    line.value = value;
    line.text = LineText(key, name, value);
    // Before the first entry that sorts after it; foreign lines are passed over.
    auto at = std::find_if(m_lines.begin(), m_lines.end(), [&](const RegistryLine& other) {
        // An equal entry would have been updated above, so this stops at the first entry that
        // sorts after the new one; when there is none, the line goes at the end.
        return other.readable && !Before(other, key, name);
    });
    m_lines.insert(at, std::move(line));
}

// Erases only readable lines within key; foreign lines stay, and the count is of lines erased.
std::size_t RegistryContents::RemoveTree(std::string_view key) {
    return std::erase_if(m_lines, [key](const RegistryLine& line) {
        return line.readable && Within(line.key, key);
    });
}

// TAVREL_REGISTRY wins when it is non-empty, XDG_CONFIG_HOME is used only when it starts with '/',
// and HOME only when it is non-empty.
std::string RegistryPath() {
    if (const char* path = std::getenv("TAVREL_REGISTRY"); path && *path)
        return path;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/tavrel/registry";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/tavrel/registry";
    return {};
}

// contents is replaced only on Ok; on ReadFailed it keeps what it held.
RegistryStatus ReadRegistry(const std::string& path, RegistryContents& contents) {
    std::string text;
    const RegistryStatus status = ReadText(path, text);
    if (status == RegistryStatus::Ok)
        contents = RegistryContents::Parse(text);
    return status;
}

RegistryStatus UpdateRegistry(const std::string& path,
                              const std::function<bool(RegistryContents&)>& change) {
    if (path.empty() || !MakeFolders(FolderOf(path)) || FaultSwitchOn("registry-lock"))
        return RegistryStatus::LockFailed;
    // The lock lives in a file of its own that stays behind, so the store can be renamed over or
    // removed while writers still share the lock.
    const std::string lockPath = path + ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0)
        return RegistryStatus::LockFailed;
    // Blocks until the lock is free, retrying when a signal interrupts the wait. Taking it before
    // the read means the change sees the text the last writer committed.
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return RegistryStatus::LockFailed;

    std::string before;
    if (ReadText(path, before) != RegistryStatus::Ok)
        return RegistryStatus::ReadFailed;
    RegistryContents contents = RegistryContents::Parse(before);
    if (!change(contents))
        return RegistryStatus::ChangeRefused;
    const std::string after = contents.Format();
    // Comparing text rather than entries means a change and its undo write nothing.
    if (after == before)
        return RegistryStatus::Unchanged;
    return Commit(path, after);
    // The lock goes with its descriptor.
}

} // namespace tavrel::platform
