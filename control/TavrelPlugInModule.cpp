// The control module: the shared library the host opens by path or finds in
// the registry store. It hands out the factories of its two classes, the
// control and its property page, counts what they made so that the host knows
// when it may unload it, and registers itself in the store.
#include "control/CTavrelPlugInCtrl.h"
#include "control/CTavrelPlugInPropPage.h"
#include "control/Registration.h"
#include "platform/RegistryStore.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <dlfcn.h>

namespace tavrel::control {
namespace {

// Controls and pages alive; DllCanUnloadNow answers S_OK only at zero.
std::atomic<int> g_liveObjects{0};

class CountedControl : public CTavrelPlugInCtrl {
  public:
    explicit CountedControl(QWidget* container) : CTavrelPlugInCtrl(container) { ++g_liveObjects; }
    ~CountedControl() override { --g_liveObjects; }
};

class CountedPage : public CTavrelPlugInPropPage {
  public:
    explicit CountedPage(QWidget* parent) : CTavrelPlugInPropPage(parent) { ++g_liveObjects; }
    ~CountedPage() override { --g_liveObjects; }
};

// Widgets may only be made on the GUI thread; a factory asked elsewhere
// makes nothing.
bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return true;
    platform::Trace("module", "a factory was asked off the GUI thread: nothing made");
    return false;
}

class CTavrelPlugInCtrlFactory : public IControlFactory {
  public:
    ITavrelControl* CreateInstance(QWidget* container) override {
        return OnGuiThread() ? new CountedControl(container) : nullptr;
    }
    ITavrelPropertyPage* CreatePage(QWidget*) override { return nullptr; }
};

class CTavrelPlugInPropPageFactory : public IControlFactory {
  public:
    ITavrelControl* CreateInstance(QWidget*) override { return nullptr; }
    ITavrelPropertyPage* CreatePage(QWidget* parent) override {
        return OnGuiThread() ? new CountedPage(parent) : nullptr;
    }
};

CTavrelPlugInCtrlFactory g_controlFactory;
CTavrelPlugInPropPageFactory g_pageFactory;

bool SameClassId(const char* a, const char* b) {
    return a && std::strlen(a) == std::strlen(b) && strncasecmp(a, b, std::strlen(b)) == 0;
}

// The module's own absolute path, as the loader knows it.
std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return {};
    return resolved;
}

} // namespace
} // namespace tavrel::control

using namespace tavrel::control;

extern "C" __attribute__((visibility("default"))) long
DllGetClassObject(const char* classId, IControlFactory** factory) {
    if (!factory)
        return kClassNotAvailable;
    *factory = nullptr;
    if (SameClassId(classId, kControlClassId))
        *factory = &g_controlFactory;
    else if (SameClassId(classId, kPropertyPageClassId))
        *factory = &g_pageFactory;
    else
        return kClassNotAvailable;
    return kS_OK;
}

extern "C" __attribute__((visibility("default"))) long DllCanUnloadNow() {
    return g_liveObjects.load() == 0 ? kS_OK : kS_FALSE;
}

extern "C" __attribute__((visibility("default"))) long DllRegisterServer() {
    return RegisterModule(tavrel::platform::RegistryPath(), ModulePath());
}

extern "C" __attribute__((visibility("default"))) long DllUnregisterServer() {
    return UnregisterModule(tavrel::platform::RegistryPath());
}
