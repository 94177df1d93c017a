#pragma once
// What registering the module writes to the registry store, and how a host
// finds a registered class again. Qt-free: the module's entry points pass the
// store's path and their own file's path.
//
// Registration has two steps, each with its own failure code: the type
// library (TypeLib/{lib}/1.0 and the two interfaces it describes), then the
// classes (the control with its ProgID, and the property page). Both are built
// into one change of the store, written at once, so a failure at any step
// leaves the store as it was and returns that step's code. A store that cannot
// be locked, read or written fails the first step: nothing was registered.
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::control {

// kS_OK, kSelfRegTypeLib or kSelfRegClass (control/TavrelControl.h). The
// module path must be absolute. TAVREL_FAULTS register-typelib and
// register-class make those steps fail.
long RegisterModule(const std::string& storePath, const std::string& modulePath);

// Removes exactly what RegisterModule wrote. A module whose type library is
// not registered (a second unregister) fails the first step and changes
// nothing.
long UnregisterModule(const std::string& storePath);

// The module registered for a class id ("{...}", any case) or a ProgID, or
// nothing when the store does not know it.
std::optional<std::string> FindRegisteredModule(const std::string& storePath,
                                                std::string_view classIdOrProgId);

} // namespace tavrel::control
