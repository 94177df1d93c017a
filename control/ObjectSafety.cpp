/*
 * Answers object-safety queries from two fixed tables of interface ids, compared ignoring ASCII
 * case. Both the get and the set first check that the control exposes the id. They then match
 * IDispatch or one of the persistence interfaces against the single option it is safe for.
 */
#include "control/ObjectSafety.h"

#include "control/TavrelControl.h"

#include <algorithm>
#include <cctype>

namespace tavrel::control {
namespace {

constexpr const char* kExposed[] = {
    kIidIUnknown,           kIidIDispatch,       kDispatchInterfaceId,
    kIidIOleObject,         kIidIOleControl,     kIidIOleInPlaceObject,
    kIidIPersistStreamInit, kIidIPersistStorage, kIidIPersistPropertyBag,
    kIidIPersistMemory,     kIidIObjectSafety,
};

// These are the exposed ids that are safe for untrusted data; each of them also appears in
// kExposed.
constexpr const char* kPersistence[] = {kIidIPersistPropertyBag, kIidIPersistStreamInit,
                                        kIidIPersistStorage, kIidIPersistMemory};

// Unequal lengths fail before any character is compared, and toupper gets unsigned char values so
// bytes above 127 stay within its domain.
bool SameId(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool OneOf(std::string_view iid, std::span<const char* const> ids) {
    return std::any_of(ids.begin(), ids.end(), [iid](const char* id) { return SameId(iid, id); });
}

} // namespace

std::span<const char* const> ExposedInterfaceIds() {
    return kExposed;
}

bool ControlExposes(std::string_view iid) {
    return OneOf(iid, kExposed);
}

long GetInterfaceSafetyOptions(std::string_view iid, uint32_t* supported, uint32_t* enabled) {
    if (!supported || !enabled)
        return kE_POINTER;
    *supported = kSafeForUntrustedCaller | kSafeForUntrustedData;
    *enabled = 0;
    // Both outputs are already written when an unknown id returns, so the caller sees both options
    // supported and none enabled.
    if (!ControlExposes(iid))
        return kE_NOINTERFACE;
    // Exposed interfaces other than IDispatch and the persistence ones, such as IOleObject, also
    // end in kE_NOINTERFACE with enabled left at 0.
    if (SameId(iid, kIidIDispatch))
        *enabled = kSafeForUntrustedCaller;
    else if (OneOf(iid, kPersistence))
        *enabled = kSafeForUntrustedData;
    else
        return kE_NOINTERFACE;
    return kS_OK;
}

long SetInterfaceSafetyOptions(std::string_view iid, uint32_t optionMask, uint32_t enabledOptions) {
    // An empty request succeeds for any id, even one the control does not expose.
    if (optionMask == 0 && enabledOptions == 0)
        return kS_OK;
    // Because enabledOptions must equal optionMask, a request that masks an option in order to
    // turn it off fails.
    if (!ControlExposes(iid) || enabledOptions != optionMask)
        return kE_FAIL;
    if (SameId(iid, kIidIDispatch) && optionMask == kSafeForUntrustedCaller)
        return kS_OK;
    if (OneOf(iid, kPersistence) && optionMask == kSafeForUntrustedData)
        return kS_OK;
    return kE_FAIL;
}

} // namespace tavrel::control
