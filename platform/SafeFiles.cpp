/*
 * Checks names and folder paths that come from outside, and creates and replaces files relative to
 * an open folder descriptor. CheckFileName and CheckFolderText vet the text, and OpenFolder turns
 * a folder into a descriptor. CreateNewFile and CreateUniqueFile make the file with openat and
 * O_EXCL through CreateExclusive, trying numbered or random names while the error is EEXIST.
 * ReplaceFile builds on CreateUniqueFile and WriteAll: a temporary file, fsync, then renameat over
 * the target. UniqueFd owns each descriptor so it is closed on every way out.
 */
#include "platform/SafeFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

constexpr std::size_t kMaxFolderBytes = 4095;
// AddNumber tries the plain name and then _1 to _999, 1000 names in all.
constexpr int kMaxCollisionNumber = 999;
constexpr int kUniqueAttempts = 100;

// Bytes 0 to 31 and 127 count as control; NUL is 0, so it is refused too.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares ASCII letters without case and every other byte exactly; an empty ending always
// matches.
bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size())
        return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (LowerAscii(tail[i]) != LowerAscii(ending[i]))
            return false;
    return true;
}

// Puts one slash between folder and name unless the folder already ends in one: ("/tmp", "a") and
// ("/tmp/", "a") both give "/tmp/a".
std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// Creates `name` exclusively; a regular file by construction (O_CREAT|O_EXCL
// never opens what exists, a link included).
int CreateExclusive(int folderFd, const std::string& name) {
    int fd = -1;
    do {
        // Retries only when a signal interrupts the open; any other errno is left for the caller
        // to read.
        fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string RandomLetters(std::size_t count) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // kLetters holds 36 characters plus its terminating NUL, so sizeof minus 2 is 35, the index of
    // the last letter.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string letters(count, 'a');
    for (char& c : letters)
        c = kLetters[pick(generator)];
    return letters;
}

} // namespace

// The check keeps a self-move from closing the descriptor it would then keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// Closes the held descriptor before taking the new one, so Reset() with no argument just closes.
void UniqueFd::Reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

std::optional<std::string> CheckFileName(std::string_view name, std::string_view extension) {
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    for (const char c : name)
        if (c == '/' || c == '\\' || IsControl(static_cast<unsigned char>(c)))
            return std::nullopt;
    std::string checked(name);
    // The extension is appended before the length check, so a 253-byte name given ".avi" becomes
    // 257 bytes and is refused.
    if (!EndsWithIgnoringCase(name, extension))
        checked += extension;
    if (checked.size() > kMaxFileNameBytes)
        return std::nullopt;
    return checked;
}

bool CheckFolderText(std::string_view folder) {
    if (folder.empty() || folder.front() != '/' || folder.size() > kMaxFolderBytes)
        return false;
    // Walks the components between slashes. The first is the empty one before the leading slash,
    // and a trailing slash gives an empty last one; only an exact ".." is refused, so "..b"
    // passes.
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos)
            end = folder.size();
        if (folder.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    for (const char c : folder)
        if (IsControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

UniqueFd OpenFolder(std::string_view folder) {
    if (!CheckFolderText(folder))
        return UniqueFd();
    const std::string text(folder);
    return UniqueFd(::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

CreatedFile CreateNewFile(int folderFd, std::string_view folder, std::string_view name,
                          Collision collision) {
    CreatedFile file;
    // The name splits at its last dot: "Clip.avi" gives stem "Clip" and extension ".avi", so the
    // numbered names are "Clip_1.avi" and on; a name without a dot gets the number at its end.
    const std::string_view::size_type dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
    const int lastNumber = collision == Collision::AddNumber ? kMaxCollisionNumber : 0;
    for (int number = 0; number <= lastNumber; ++number) {
        std::string candidate(name);
        if (number > 0) {
            candidate = std::string(stem) + "_" + std::to_string(number) + std::string(extension);
            // A numbered name that is too long ends the search; error then holds the EEXIST of the
            // previous try.
            if (candidate.size() > kMaxFileNameBytes)
                break;
        }
        const int fd = CreateExclusive(folderFd, candidate);
        if (fd >= 0) {
            file.fd.Reset(fd);
            file.name = candidate;
            file.path = JoinPath(folder, candidate);
            return file;
        }
        file.error = errno;
        // Only EEXIST moves on to the next number; any other error ends the search at once with
        // that errno.
        if (errno != EEXIST)
            return file;
    }
    return file;
}

// Makes up to 100 names of prefix, eight letters from 36, and extension. A taken name moves on to
// the next try; any other error stops.
CreatedFile CreateUniqueFile(int folderFd, std::string_view folder, std::string_view prefix,
                             std::string_view extension) {
    CreatedFile file;
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        const std::string candidate =
            std::string(prefix) + RandomLetters(8) + std::string(extension);
        const int fd = CreateExclusive(folderFd, candidate);
        if (fd >= 0) {
            file.fd.Reset(fd);
            file.name = candidate;
            file.path = JoinPath(folder, candidate);
            return file;
        }
        file.error = errno;
        if (errno != EEXIST)
            return file;
    }
    return file;
}

bool WriteAll(int fd, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that reports no bytes is turned into EIO so the loop cannot spin forever.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

ReplaceResult ReplaceFile(int folderFd, std::string_view name,
                          std::span<const std::span<const uint8_t>> pieces) {
    // A dot file, so that a viewer of the folder does not offer it while it grows.
    CreatedFile temporary = CreateUniqueFile(folderFd, "", ".tavrel-", ".part");
    if (!temporary.Ok())
        return ReplaceResult::CreateFailed;
    bool ok = true;
    for (const std::span<const uint8_t> piece : pieces)
        if (ok && !WriteAll(temporary.fd.Get(), piece.data(), piece.size()))
            ok = false;
    if (ok && ::fsync(temporary.fd.Get()) != 0)
        ok = false;
    // The descriptor is closed on every path, and a failed close also fails the replacement.
    if (::close(temporary.fd.Release()) != 0)
        ok = false;
    const std::string target(name);
    if (ok && ::renameat(folderFd, temporary.name.c_str(), folderFd, target.c_str()) != 0)
        ok = false;
    if (!ok) {
        // errno is saved around unlinkat so the caller sees the errno from before the cleanup.
        const int error = errno;
        ::unlinkat(folderFd, temporary.name.c_str(), 0);
        errno = error;
        return ReplaceResult::WriteFailed;
    }
    return ReplaceResult::Done;
}

std::string TimeStampedName(std::string_view prefix, std::string_view extension,
                            const std::tm& localTime) {
    // 96 bytes hold six ints and their underscores, and snprintf truncates rather than
    // overflowing.
    char stamp[96] = {};
    std::snprintf(stamp, sizeof stamp, "_%d_%d_%d_%d_%d_%d", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    return std::string(prefix) + stamp + std::string(extension);
}

std::string TimeStampedName(std::string_view prefix, std::string_view extension) {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills a local struct, so callers on different threads never share one.
    std::tm local{};
    ::localtime_r(&now, &local);
    return TimeStampedName(prefix, extension, local);
}

} // namespace tavrel::platform
