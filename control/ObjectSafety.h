#pragma once
// The control's object-safety answers: which interfaces it exposes and what
// a page may do with each, as fixed functions of the interface id (GUID text,
// any case). Nothing is stored: a successful set changes nothing. Qt-free.
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrel::control {

// Standard interface ids.
inline constexpr const char* kIidIUnknown = "{00000000-0000-0000-C000-000000000046}";
inline constexpr const char* kIidIDispatch = "{00020400-0000-0000-C000-000000000046}";
inline constexpr const char* kIidIOleObject = "{00000112-0000-0000-C000-000000000046}";
inline constexpr const char* kIidIOleControl = "{B196B288-BAB4-101A-B69C-00AA00341D07}";
inline constexpr const char* kIidIOleInPlaceObject = "{00000113-0000-0000-C000-000000000046}";
inline constexpr const char* kIidIPersistStreamInit = "{7FD52380-4E07-101B-AE2D-08002B2EC713}";
inline constexpr const char* kIidIPersistStorage = "{0000010A-0000-0000-C000-000000000046}";
inline constexpr const char* kIidIPersistPropertyBag = "{37D84F60-42CB-11CE-8135-00AA004BB851}";
inline constexpr const char* kIidIPersistMemory = "{BD1AE5E0-A6AE-11CE-BD37-504200C10000}";
inline constexpr const char* kIidIObjectSafety = "{CB5BDC81-93C1-11CF-8F20-00805F2CD064}";

inline constexpr uint32_t kSafeForUntrustedCaller = 0x1;
inline constexpr uint32_t kSafeForUntrustedData = 0x2;

inline constexpr long kE_POINTER = static_cast<long>(0x80004003u);
inline constexpr long kE_NOINTERFACE = static_cast<long>(0x80004002u);
inline constexpr long kE_FAIL = static_cast<long>(0x80004005u);

// Every interface id the control answers to, its dispatch interface included.
std::span<const char* const> ExposedInterfaceIds();
bool ControlExposes(std::string_view iid);

// supported = both options; enabled = "safe for untrusted callers" for
// IDispatch, "safe for untrusted data" for the four persistence interfaces.
// kE_POINTER without an output, kE_NOINTERFACE for any other interface
// (supported and enabled still written).
long GetInterfaceSafetyOptions(std::string_view iid, uint32_t* supported, uint32_t* enabled);

// kS_OK when nothing is asked (mask and enabled 0), or when exactly the
// option the interface is safe for is asked and enabled; kE_FAIL otherwise.
long SetInterfaceSafetyOptions(std::string_view iid, uint32_t optionMask, uint32_t enabledOptions);

} // namespace tavrel::control
