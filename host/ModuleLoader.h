#pragma once
// Finding and opening the control module. The module is chosen by --module,
// else by the class id a page names (or, without one, the control's ProgID)
// in the registry store, else the one beside the viewer. It is opened with
// RTLD_NODELETE: Qt keeps pointers into a module whose classes it has seen,
// so its code must stay mapped even after dlclose. Qt-free.
#include <string>
#include <string_view>

namespace tavrel::host {

// A page's classid ("clsid:XXXXXXXX-…" or "{…}") as the module's class id
// text "{XXXXXXXX-…}" in capitals; "" stays "".
std::string ClassIdFromPage(std::string_view classId);

struct ModuleChoice {
    std::string path;    // the module to open; empty with an error
    std::string classId; // the class to ask its DllGetClassObject for
    std::string error;   // for the user
};

// `explicitPath` is --module (may be empty); `pageClassId` the object's
// classid (may be empty); `viewerFolder` the viewer's own folder.
ModuleChoice ChooseModule(const std::string& explicitPath, std::string_view pageClassId,
                          const std::string& storePath, const std::string& viewerFolder);

// The module a viewer in `viewerFolder` uses when none is registered: the one
// beside it (the build tree), else the one in the installed private folder.
std::string ModuleBesideViewer(const std::string& viewerFolder);

// The folder of the running program, from /proc/self/exe.
std::string ViewerFolder();

class ModuleLibrary {
  public:
    ModuleLibrary() = default;
    ~ModuleLibrary() { Close(); }
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // An error text for the user, or empty when the module is open.
    std::string Open(const std::string& path);
    void* Symbol(const char* name) const;
    // Unloads the module only when its DllCanUnloadNow says S_OK; otherwise
    // it stays loaded for the rest of the process. True when closed.
    bool Close();
    bool IsOpen() const { return m_handle != nullptr; }

  private:
    void* m_handle = nullptr;
};

// Runs DllRegisterServer or DllUnregisterServer of the module at `path` and
// prints "DllRegisterServer -> 0x00000000 S_OK" (and so on) to standard
// output. The process's exit status: 0 on S_OK, 1 otherwise.
enum class RegistrationAction { Register, Unregister };
int RunRegistration(const std::string& path, RegistrationAction action);

} // namespace tavrel::host
