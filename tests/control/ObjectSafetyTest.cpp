// The object-safety answers a browser asks before it scripts the control or
// hands it page data: fixed per interface, whatever the id's case.
#include "control/ObjectSafety.h"
#include "control/TavrelControl.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel::control;

namespace {

constexpr const char* kForeign = "{11111111-2222-3333-4444-555555555555}";

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(ObjectSafety, GetAnswersPerInterface) {
    struct Case {
        const char* iid;
        long code;
        uint32_t enabled;
    } cases[] = {
        {kIidIDispatch, kS_OK, 1},
        {kIidIPersistPropertyBag, kS_OK, 2},
        {kIidIPersistStreamInit, kS_OK, 2},
        {kIidIPersistStorage, kS_OK, 2},
        {kIidIPersistMemory, kS_OK, 2},
        // Exposed, but neither scripted nor initialised from the page.
        {kIidIUnknown, kE_NOINTERFACE, 0},
        {kDispatchInterfaceId, kE_NOINTERFACE, 0},
        {kIidIOleObject, kE_NOINTERFACE, 0},
        {kIidIOleControl, kE_NOINTERFACE, 0},
        {kIidIOleInPlaceObject, kE_NOINTERFACE, 0},
        {kIidIObjectSafety, kE_NOINTERFACE, 0},
        {kForeign, kE_NOINTERFACE, 0},
        {"", kE_NOINTERFACE, 0},
    };
    for (const Case& c : cases) {
        for (const std::string& iid : {std::string(c.iid), Lower(c.iid)}) {
            SCOPED_TRACE(iid);
            uint32_t supported = 77, enabled = 77;
            EXPECT_EQ(GetInterfaceSafetyOptions(iid, &supported, &enabled), c.code);
            EXPECT_EQ(supported, 3u);
            EXPECT_EQ(enabled, c.enabled);
        }
    }
    uint32_t out = 0;
    EXPECT_EQ(GetInterfaceSafetyOptions(kIidIDispatch, nullptr, &out), kE_POINTER);
    EXPECT_EQ(GetInterfaceSafetyOptions(kIidIDispatch, &out, nullptr), kE_POINTER);
}

TEST(ObjectSafety, SetSucceedsOnlyForWhatGetEnables) {
    struct Case {
        const char* iid;
        uint32_t mask, enabled;
        long code;
    } cases[] = {
        {kIidIDispatch, 1, 1, kS_OK},
        {kIidIDispatch, 3, 3, kE_FAIL},
        {kIidIDispatch, 1, 0, kE_FAIL},
        {kIidIDispatch, 2, 2, kE_FAIL},
        {kIidIPersistPropertyBag, 2, 2, kS_OK},
        {kIidIPersistMemory, 2, 2, kS_OK},
        {kIidIPersistStreamInit, 2, 0, kE_FAIL},
        {kIidIPersistStorage, 1, 1, kE_FAIL},
        {kIidIOleObject, 1, 1, kE_FAIL},
        {kForeign, 1, 1, kE_FAIL},
        {kForeign, 0, 0, kS_OK},
        {kIidIOleObject, 0, 0, kS_OK},
        {"", 0, 0, kS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.iid) + " " + std::to_string(c.mask) + "/" +
                     std::to_string(c.enabled));
        EXPECT_EQ(SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled), c.code);
    }
}

TEST(ObjectSafety, ExposesTheControlsInterfacesOnly) {
    const char* const expected[] = {
        kIidIUnknown,           kIidIDispatch,       kDispatchInterfaceId,
        kIidIOleObject,         kIidIOleControl,     kIidIOleInPlaceObject,
        kIidIPersistStreamInit, kIidIPersistStorage, kIidIPersistPropertyBag,
        kIidIPersistMemory,     kIidIObjectSafety,
    };
    EXPECT_EQ(ExposedInterfaceIds().size(), std::size(expected));
    for (const char* iid : expected)
        EXPECT_TRUE(ControlExposes(Lower(iid))) << iid;
    for (const char* iid : {kForeign, kTypeLibId, kControlClassId, kEventInterfaceId, ""})
        EXPECT_FALSE(ControlExposes(iid)) << iid;
}
