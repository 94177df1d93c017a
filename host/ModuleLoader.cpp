#include "host/ModuleLoader.h"

#include "control/Registration.h"
#include "control/TavrelControl.h"
#include "platform/RegistryStore.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

namespace tavrel::host {
namespace {

const char* CodeName(long code) {
    switch (code) {
    case control::kS_OK:
        return "S_OK";
    case control::kSelfRegTypeLib:
        return "SELFREG_E_TYPELIB";
    case control::kSelfRegClass:
        return "SELFREG_E_CLASS";
    default:
        return "failed";
    }
}

} // namespace

std::string ClassIdFromPage(std::string_view classId) {
    while (!classId.empty() && std::isspace(static_cast<unsigned char>(classId.front())))
        classId.remove_prefix(1);
    while (!classId.empty() && std::isspace(static_cast<unsigned char>(classId.back())))
        classId.remove_suffix(1);
    if (classId.empty())
        return {};
    if (classId.size() >= 6 && strncasecmp(classId.data(), "clsid:", 6) == 0)
        classId.remove_prefix(6);
    std::string id(classId);
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (id.front() != '{')
        id = "{" + id + "}";
    return id;
}

ModuleChoice ChooseModule(const std::string& explicitPath, std::string_view pageClassId,
                          const std::string& storePath, const std::string& viewerFolder) {
    const std::string classId = ClassIdFromPage(pageClassId);
    ModuleChoice choice;
    choice.classId = classId.empty() ? control::kControlClassId : classId;
    if (!explicitPath.empty()) {
        choice.path = explicitPath;
        return choice;
    }
    const auto registered = control::FindRegisteredModule(
        storePath, classId.empty() ? std::string_view(control::kControlProgId) : classId);
    if (registered) {
        choice.path = *registered;
        return choice;
    }
    // The module beside the viewer serves the control's own class only.
    if (choice.classId != control::kControlClassId) {
        choice.error = "no control is registered for the class id " + classId;
        return choice;
    }
    choice.path = ModuleBesideViewer(viewerFolder);
    return choice;
}

std::string ModuleBesideViewer(const std::string& viewerFolder) {
    // In the build tree the module sits beside the viewer; installed, in the
    // private library folder.
    std::string path = viewerFolder + "/TavrelPlugIn.so";
#ifdef TAVREL_MODULE_DIR_FROM_BIN
    const std::string installed = viewerFolder + "/" TAVREL_MODULE_DIR_FROM_BIN "/TavrelPlugIn.so";
    if (::access(path.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0)
        path = installed;
#endif
    return path;
}

std::string ViewerFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : exe.substr(0, slash);
}

std::string ModuleLibrary::Open(const std::string& path) {
    Close();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_handle) {
        const char* why = dlerror();
        return "can't open the control module " + path + ": " + (why ? why : "unknown error");
    }
    return {};
}

void* ModuleLibrary::Symbol(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

bool ModuleLibrary::Close() {
    if (!m_handle)
        return true;
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(Symbol("DllCanUnloadNow"));
    if (canUnloadNow && canUnloadNow() != control::kS_OK)
        return false;
    dlclose(m_handle);
    m_handle = nullptr;
    return true;
}

int RunRegistration(const std::string& path, RegistrationAction action) {
    const char* name =
        action == RegistrationAction::Register ? "DllRegisterServer" : "DllUnregisterServer";
    ModuleLibrary module;
    if (const std::string error = module.Open(path); !error.empty()) {
        std::fprintf(stderr, "tavrel-viewer: %s\n", error.c_str());
        return 1;
    }
    auto entry = reinterpret_cast<DllRegisterServerFn>(module.Symbol(name));
    if (!entry) {
        std::fprintf(stderr, "tavrel-viewer: %s has no %s\n", path.c_str(), name);
        return 1;
    }
    const long code = entry();
    std::printf("%s -> 0x%08lX %s\n", name, static_cast<unsigned long>(code) & 0xFFFFFFFFul,
                CodeName(code));
    std::fflush(stdout);
    return code == control::kS_OK ? 0 : 1;
}

} // namespace tavrel::host
