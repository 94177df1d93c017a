/*
 * Writes and removes the module's registry entries in two steps, type library then classes, and
 * finds registered classes again. ChangeStore hands both steps to UpdateRegistry inside one
 * callback. The first step that fails sets the code and makes the callback return false, and the
 * update's status decides the result. Keys are slash-joined paths, and a fault switch can force
 * either step to fail.
 */
#include "control/Registration.h"

#include "control/TavrelControl.h"
#include "platform/FaultSwitches.h"
#include "platform/RegistryStore.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cctype>

namespace tavrel::control {
namespace {

using platform::RegistryContents;
using platform::RegistryStatus;

constexpr const char* kControlTypeName = "Lendrix Control";
constexpr const char* kPageTypeName = "Lendrix Property Page";
// OLEMISC: recompose on resize, can't link inside, inside-out, activate when
// visible, set client site first.
constexpr const char* kMiscStatusText = "131473";

// Joins the parts with '/' and no leading slash; for example, Key({"CLSID", "{X}", "ProgID"})
// gives "CLSID/{X}/ProgID".
std::string Key(std::initializer_list<std::string_view> parts) {
    std::string key;
    for (std::string_view part : parts) {
        if (!key.empty())
            key += '/';
        key += part;
    }
    return key;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // For example, "/usr/lib/x.so" gives "/usr/lib", while "/x.so" gives "/" because its slash is
    // at index 0, and a path with no slash also gives "/".
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The type library's entries: its name, version and locale, where it lives,
// and the interfaces it describes.
bool AddTypeLibrary(RegistryContents& store, const std::string& modulePath) {
    // A relative module path fails the type-library step, so the whole change is refused and
    // nothing is registered.
    if (platform::FaultSwitchOn("register-typelib") || !modulePath.starts_with('/'))
        return false;
    const std::string lib = Key({"TypeLib", kTypeLibId, "1.0"});
    store.Set(lib, "", "TavrelPlugInLib");
    // The module path itself is recorded as the type library's file, and its folder is recorded as
    // HELPDIR.
    store.Set(Key({lib, "1033", "linux"}), "", modulePath);
    store.Set(Key({lib, "FLAGS"}), "", "0");
    store.Set(Key({lib, "HELPDIR"}), "", FolderOf(modulePath));
    store.Set(lib, "HelpFile", "TavrelPlugIn.hlp");
    struct Interface {
        const char* id;
        const char* name;
    } interfaces[] = {{kDispatchInterfaceId, "_DTavrelPlugIn"},
                      {kEventInterfaceId, "_DTavrelPlugInEvents"}};
    for (const Interface& i : interfaces) {
        const std::string key = Key({"Interface", i.id});
        store.Set(key, "", i.name);
        store.Set(Key({key, "TypeLib"}), "", kTypeLibId);
        // Each interface's TypeLib key gets the library id as its default value and "1.0" as its
        // Version value.
        store.Set(Key({key, "TypeLib"}), "Version", "1.0");
    }
    return true;
}

bool AddClasses(RegistryContents& store, const std::string& modulePath) {
    if (platform::FaultSwitchOn("register-class"))
        return false;
    const std::string control = Key({"CLSID", kControlClassId});
    store.Set(control, "", kControlTypeName);
    store.Set(Key({control, "InprocServer32"}), "", modulePath);
    store.Set(Key({control, "InprocServer32"}), "ThreadingModel", "Apartment");
    store.Set(Key({control, "ProgID"}), "", kControlProgId);
    // Control and Insertable are written as keys with empty default values; their presence is the
    // entry.
    store.Set(Key({control, "Control"}), "", "");
    store.Set(Key({control, "Insertable"}), "", "");
    store.Set(Key({control, "MiscStatus"}), "", kMiscStatusText);
    store.Set(Key({control, "ToolboxBitmap32"}), "", modulePath + ", 1");
    store.Set(Key({control, "TypeLib"}), "", kTypeLibId);
    store.Set(Key({control, "Version"}), "", "1.0");
    // The ProgID key maps back to the class id, which FindRegisteredModule follows when it is
    // given a ProgID.
    store.Set(kControlProgId, "", kControlTypeName);
    store.Set(Key({kControlProgId, "CLSID"}), "", kControlClassId);
    store.Set(Key({kControlProgId, "Insertable"}), "", "");

    const std::string page = Key({"CLSID", kPropertyPageClassId});
    store.Set(page, "", kPageTypeName);
    store.Set(Key({page, "InprocServer32"}), "", modulePath);
    store.Set(Key({page, "InprocServer32"}), "ThreadingModel", "Apartment");
    return true;
}

bool RemoveTypeLibrary(RegistryContents& store) {
    const std::string lib = Key({"TypeLib", kTypeLibId, "1.0"});
    // Requiring the library key makes a second unregister fail the first step; the fault switch is
    // the same one the register step uses.
    if (platform::FaultSwitchOn("register-typelib") || !store.HasKey(lib))
        return false;
    store.RemoveTree(lib);
    store.RemoveTree(Key({"Interface", kDispatchInterfaceId}));
    store.RemoveTree(Key({"Interface", kEventInterfaceId}));
    return true;
}

bool RemoveClasses(RegistryContents& store) {
    if (platform::FaultSwitchOn("register-class"))
        return false;
    // RemoveTree is called without checking whether the keys exist, so this step succeeds even
    // when the classes are already gone.
    store.RemoveTree(Key({"CLSID", kControlClassId}));
    store.RemoveTree(kControlProgId);
    store.RemoveTree(Key({"CLSID", kPropertyPageClassId}));
    return true;
}

// Runs both steps as one change of the store.
long ChangeStore(const std::string& storePath, const char* what,
                 bool (*typeLibStep)(RegistryContents&, const std::string&),
                 bool (*classStep)(RegistryContents&, const std::string&),
                 const std::string& modulePath) {
    // code stays kS_OK unless a step fails; after a type-library failure the class step is
    // skipped, so the first failing step sets the code.
    long code = kS_OK;
    const RegistryStatus status = platform::UpdateRegistry(storePath, [&](RegistryContents& store) {
        if (!typeLibStep(store, modulePath))
            code = kSelfRegTypeLib;
        else if (!classStep(store, modulePath))
            code = kSelfRegClass;
        return code == kS_OK;
    });
    switch (status) {
    case RegistryStatus::Ok:
    case RegistryStatus::Unchanged:
        return kS_OK;
    case RegistryStatus::ChangeRefused:
        // The trace names the class step for any code other than kSelfRegTypeLib.
        platform::TraceF("module", "%s: step %s failed", what,
                         code == kSelfRegTypeLib ? "type library" : "classes");
        return code;
    case RegistryStatus::LockFailed:
    case RegistryStatus::ReadFailed:
    case RegistryStatus::WriteFailed:
        break;
    }
    // Lock, read and write failures fall through to here and report the type-library code, since
    // nothing was registered.
    platform::TraceF("module", "%s: the registry store %s could not be changed", what,
                     storePath.c_str());
    return kSelfRegTypeLib;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

} // namespace

long RegisterModule(const std::string& storePath, const std::string& modulePath) {
    return ChangeStore(storePath, "register", AddTypeLibrary, AddClasses, modulePath);
}

long UnregisterModule(const std::string& storePath) {
    // The lambdas adapt the remove steps to the step signature and ignore the module path, which
    // is passed empty.
    return ChangeStore(
        storePath, "unregister",
        [](RegistryContents& store, const std::string&) { return RemoveTypeLibrary(store); },
        [](RegistryContents& store, const std::string&) { return RemoveClasses(store); }, {});
}

std::optional<std::string> FindRegisteredModule(const std::string& storePath,
                                                std::string_view classIdOrProgId) {
    RegistryContents store;
    // An empty store path, or any read status other than Ok, finds nothing.
    if (storePath.empty() || platform::ReadRegistry(storePath, store) != RegistryStatus::Ok)
        return std::nullopt;
    std::string classId;
    // A leading '{' marks a class id; anything else is looked up as a ProgID through its CLSID
    // subkey.
    if (classIdOrProgId.starts_with('{')) {
        // Class ids are written in capitals; pages may use either case.
        classId = Upper(classIdOrProgId);
    } else {
        const auto byProgId = store.Get(Key({classIdOrProgId, "CLSID"}), "");
        if (!byProgId)
            return std::nullopt;
        classId = *byProgId;
    }
    auto path = store.Get(Key({"CLSID", classId, "InprocServer32"}), "");
    // A class whose InprocServer32 value is empty counts as not found.
    if (!path || path->empty())
        return std::nullopt;
    return path;
}

} // namespace tavrel::control
