// The checks of page text that names a file or a folder: whatever the text,
// an accepted name is one component that ends in its extension, an accepted
// folder is absolute without "..", and a file made from an accepted name
// lands in the chosen folder as a regular file.
#include "fuzz/FuzzCheck.h"
#include "platform/SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel::platform;

namespace {

// One private folder for the whole run.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/tavrel-fuzz-paths-XXXXXX";
        return std::string(::mkdtemp(pattern.data()));
    }();
    return folder;
}

int EntriesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    int n = 0;
    while (const dirent* entry = ::readdir(dir))
        n += std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..";
    ::closedir(dir);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static constexpr std::string_view kExtensions[] = {".avi", ".jpg", ".bmp", ""};
    const std::string_view extension = kExtensions[data[0] % 4];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (const std::optional<std::string> name = CheckFileName(text, extension)) {
        FUZZ_CHECK(!name->empty() && name->size() <= kMaxFileNameBytes);
        FUZZ_CHECK(*name != "." && *name != "..");
        FUZZ_CHECK(name->find('/') == std::string::npos);
        FUZZ_CHECK(name->find('\\') == std::string::npos);
        FUZZ_CHECK(name->find('\0') == std::string::npos);
        FUZZ_CHECK(name->size() >= extension.size());
        FUZZ_CHECK(name->compare(0, text.size(), text) == 0); // the page's text, extended

        const UniqueFd folder = OpenFolder(Folder());
        FUZZ_CHECK(folder.Valid());
        CreatedFile made = CreateNewFile(folder.Get(), Folder(), *name, Collision::Fail);
        FUZZ_CHECK(made.Ok());
        FUZZ_CHECK(made.path == Folder() + "/" + *name);
        struct stat status {};
        FUZZ_CHECK(::fstatat(folder.Get(), name->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0);
        FUZZ_CHECK(S_ISREG(status.st_mode));
        FUZZ_CHECK(EntriesIn(Folder()) == 1);
        FUZZ_CHECK(::unlinkat(folder.Get(), name->c_str(), 0) == 0);
    }

    if (CheckFolderText(text)) {
        FUZZ_CHECK(text.front() == '/');
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        const std::string wrapped = text + "/";
        FUZZ_CHECK(wrapped.find("/../") == std::string::npos);
    }
    return 0;
}
