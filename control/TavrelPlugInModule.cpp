// The control module: the shared library the host opens by path. It hands out
// the control's class factory; registration of the module comes with the
// registry store.
#include "control/CTavrelPlugInCtrl.h"
#include "platform/Trace.h"

#include <atomic>
#include <cstring>

namespace tavrel::control {
namespace {

std::atomic<int> g_liveObjects{0};

// Counts the controls it made, so DllCanUnloadNow can answer.
class CountedControl : public CTavrelPlugInCtrl {
  public:
    explicit CountedControl(QWidget* container) : CTavrelPlugInCtrl(container) { ++g_liveObjects; }
    ~CountedControl() override { --g_liveObjects; }
};

class CTavrelPlugInCtrlFactory : public IControlFactory {
  public:
    ITavrelControl* CreateInstance(QWidget* container) override {
        return new CountedControl(container);
    }
};

CTavrelPlugInCtrlFactory g_controlFactory;

} // namespace
} // namespace tavrel::control

using namespace tavrel::control;

extern "C" __attribute__((visibility("default"))) long
DllGetClassObject(const char* classId, IControlFactory** factory) {
    if (!factory)
        return kClassNotAvailable;
    *factory = nullptr;
    if (!classId || std::strcmp(classId, kControlClassId) != 0)
        return kClassNotAvailable;
    *factory = &g_controlFactory;
    return kS_OK;
}

extern "C" __attribute__((visibility("default"))) long DllCanUnloadNow() {
    return g_liveObjects.load() == 0 ? kS_OK : kS_FALSE;
}

// Placeholders until the registry store exists: nothing is written, and the
// failure code says so.
extern "C" __attribute__((visibility("default"))) long DllRegisterServer() {
    tavrel::platform::Trace("module", "DllRegisterServer: registration is not built yet");
    return kSelfRegClass;
}

extern "C" __attribute__((visibility("default"))) long DllUnregisterServer() {
    tavrel::platform::Trace("module", "DllUnregisterServer: registration is not built yet");
    return kSelfRegClass;
}
