// The control module as a host sees it through dlopen: its two factories,
// DllCanUnloadNow while controls and pages live, its property page, and
// self-registration into a registry store of the test's own.
#include "control/TavrelControl.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

using namespace tavrel::control;
namespace fs = std::filesystem;

namespace {

// TAVREL_BIN_DIR points at the build output; without it the current folder is used.
std::string ModuleFile() {
    const char* bin = std::getenv("TAVREL_BIN_DIR");
    return std::string(bin ? bin : ".") + "/TavrelPlugIn.so";
}

// The module opened as the viewer opens it: never unmapped, since Qt keeps
// pointers into a module whose classes it has seen.
struct Module {
    Module() {
        // RTLD_NOW resolves every symbol at once, so a missing one fails here rather than at first
        // call. When dlopen fails every function pointer stays null, which is why each test checks
        // handle first.
        handle = dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle)
            return;
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
    }
    // With RTLD_NODELETE this only drops the reference; the code stays mapped.
    ~Module() {
        if (handle)
            dlclose(handle);
    }
    // Any result other than kS_OK becomes null, so tests compare pointers only.
    IControlFactory* Factory(const char* classId) const {
        IControlFactory* factory = nullptr;
        return getClassObject(classId, &factory) == kS_OK ? factory : nullptr;
    }
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
};

} // namespace

TEST(Module, FactoriesMakeTheirOwnClassOnTheGuiThreadOnly) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    IControlFactory* controls = module.Factory(kControlClassId);
    IControlFactory* pages = module.Factory(kPropertyPageClassId);
    ASSERT_NE(controls, nullptr);
    ASSERT_NE(pages, nullptr);
    // This id yields the same factory object as the control class id.
    EXPECT_EQ(module.Factory("{6f1c2b3a-8e4d-4c7b-9a2e-5d3b7c1e0f42}"), controls);
    EXPECT_EQ(module.Factory(kTypeLibId), nullptr);
    EXPECT_EQ(module.Factory(""), nullptr);
    EXPECT_EQ(module.Factory(nullptr), nullptr);
    // A null out-parameter is answered with kClassNotAvailable.
    EXPECT_EQ(module.getClassObject(kControlClassId, nullptr), kClassNotAvailable);

    // Each factory makes only its own kind, giving null for the other.
    EXPECT_EQ(controls->CreatePage(nullptr), nullptr);
    EXPECT_EQ(pages->CreateInstance(nullptr), nullptr);
    // Off the GUI thread even the matching call gives null.
    std::thread([&] {
        EXPECT_EQ(controls->CreateInstance(nullptr), nullptr);
        EXPECT_EQ(pages->CreatePage(nullptr), nullptr);
    }).join();
    // The refused creations left nothing alive, so the module may unload.
    EXPECT_EQ(module.canUnloadNow(), kS_OK);
}

TEST(Module, CanUnloadOnlyWhenNothingItMadeLives) {
    // Both rounds share one mapped module, so the live count must fall back to zero each time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Module module;
        ASSERT_NE(module.handle, nullptr) << dlerror();
        EXPECT_EQ(module.canUnloadNow(), kS_OK);
        ITavrelControl* control = module.Factory(kControlClassId)->CreateInstance(nullptr);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(module.canUnloadNow(), kS_FALSE);
        ITavrelPropertyPage* page = module.Factory(kPropertyPageClassId)->CreatePage(nullptr);
        ASSERT_NE(page, nullptr);
        control->Destroy();
        // The page alone still keeps the module loaded.
        EXPECT_EQ(module.canUnloadNow(), kS_FALSE);
        page->Destroy();
        EXPECT_EQ(module.canUnloadNow(), kS_OK);
    }
}

TEST(Module, PropertyPageIsDialog200) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    ITavrelPropertyPage* page = module.Factory(kPropertyPageClassId)->CreatePage(nullptr);
    ASSERT_NE(page, nullptr);
    QWidget* widget = page->Widget();
    // Shown and processed so that the geometry is applied before it is read.
    widget->show();
    QApplication::processEvents();
    EXPECT_EQ(widget->windowTitle(), QString::fromUtf8("\xe4\xb8\x80\xe8\x88\xac"));
    // 250 x 62 dialog units at base units 7 x 14.
    EXPECT_EQ(widget->size(), QSize(438, 109));
    EXPECT_TRUE(widget->isWindow());
    page->Destroy();
}

TEST(Module, RegistersItselfByItsOwnPath) {
    const fs::path folder =
        fs::temp_directory_path() / ("tavrel-module-" + std::to_string(getpid()));
    fs::remove_all(folder);
    const fs::path store = folder / "registry";
    ::setenv("TAVREL_REGISTRY", store.c_str(), 1);
    Module module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    ASSERT_EQ(module.registerServer(), kS_OK);
    std::ifstream in(store);
    std::stringstream text;
    text << in.rdbuf();
    char resolved[PATH_MAX];
    // The entry holds the resolved path, so the test resolves it the same way before searching.
    ASSERT_NE(realpath(ModuleFile().c_str(), resolved), nullptr);
    EXPECT_NE(text.str().find(std::string("CLSID/") + kControlClassId + "/InprocServer32\t\t" +
                              resolved + "\n"),
              std::string::npos)
        << text.str();
    EXPECT_EQ(module.unregisterServer(), kS_OK);
    // The store was left empty, so its file was removed.
    EXPECT_FALSE(fs::exists(store));
    // Nothing is left to remove, so the second call reports kSelfRegTypeLib.
    EXPECT_EQ(module.unregisterServer(), kSelfRegTypeLib);
    ::unsetenv("TAVREL_REGISTRY");
    fs::remove_all(folder);
}
