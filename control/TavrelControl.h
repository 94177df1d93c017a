#pragma once
// What the host knows of the control: the one interface that the module's
// class factory hands out, shared by both sides. Every call is made on the GUI
// thread.
#include "control/Dispatch.h"
#include "platform/PropertyBag.h"
#include "platform/Variant.h"

#include <span>
#include <vector>

class QWidget;

namespace tavrel::control {

struct ControlRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct InvokeResult {
    bool found = false;      // false: no method with that id
    bool refused = false;    // a wrong number of arguments: nothing ran
    platform::Variant value; // the method's result, empty when it has none
};

class ITavrelControl {
  public:
    // Loads the page's object parameters; only the first load does anything.
    virtual void LoadProperties(const platform::PropertyBag& bag) = 0;
    // The scripting methods this control answers, in dispatch-id order.
    virtual std::span<const MethodInfo> Methods() const = 0;
    virtual InvokeResult Invoke(int32_t dispatchId, const std::vector<platform::Variant>& args) = 0;
    // The control's widget, to embed in the host's window.
    virtual QWidget* Widget() = 0;
    // Places the control inside its container; the clip rectangle is ignored.
    virtual bool SetObjectRects(const ControlRect& position, const ControlRect& clip) = 0;
    // Sends a window command (a menu command id) to the control's window.
    virtual bool SendCommand(int32_t commandId) = 0;
    // Whether the control records now (1) or not (0), for the host's Record
    // button: a recording can also end without a call (a failed write).
    virtual int32_t RecordingState() const = 0;
    // Destroys the control's window, stopping what it started, and deletes it.
    // The interface must not be used afterwards.
    virtual void Destroy() = 0;

  protected:
    virtual ~ITavrelControl() = default;
};

// The control's (empty) property page, as the host shows it.
class ITavrelPropertyPage {
  public:
    // The page: a dialog captioned with the page's name, at its template's size.
    virtual QWidget* Widget() = 0;
    // Deletes the page. The interface must not be used afterwards.
    virtual void Destroy() = 0;

  protected:
    virtual ~ITavrelPropertyPage() = default;
};

class IControlFactory {
  public:
    // A new control as a child of `container` (which may be null); null from
    // the property page's factory, and off the GUI thread.
    virtual ITavrelControl* CreateInstance(QWidget* container) = 0;
    // A new property page as a child of `parent` (which may be null); null
    // from the control's factory, and off the GUI thread.
    virtual ITavrelPropertyPage* CreatePage(QWidget* parent) = 0;

  protected:
    virtual ~IControlFactory() = default;
};

// The control class's identifier, asked for from DllGetClassObject.
inline constexpr const char* kControlClassId = "{6F1C2B3A-8E4D-4C7B-9A2E-5D3B7C1E0F42}";
inline constexpr const char* kControlProgId = "TAVRELPLUGIN.TavrelPlugInCtrl.1";
// The module's other identifiers, fixed once: its type library, the dispatch
// and event interfaces the library describes, and the property page class.
inline constexpr const char* kTypeLibId = "{3D8A5E21-7C44-4F0B-B1A6-92E4C05D7B13}";
inline constexpr const char* kDispatchInterfaceId = "{A47B19C2-5E36-4D81-8F0A-C3B2D6E49F57}";
inline constexpr const char* kEventInterfaceId = "{B58C2AD3-6F47-4E92-901B-D4C3E75A0A68}";
inline constexpr const char* kPropertyPageClassId = "{C69D3BE4-7058-4FA3-A12C-E5D4F86B1B79}";

// Result codes of the module's entry points.
inline constexpr long kS_OK = 0;
inline constexpr long kS_FALSE = 1;
inline constexpr long kClassNotAvailable = static_cast<long>(0x80040111u);
inline constexpr long kSelfRegClass = static_cast<long>(0x80040201u);
inline constexpr long kSelfRegTypeLib = static_cast<long>(0x80040200u);

} // namespace tavrel::control

// The module's entry points, looked up by name with dlsym.
extern "C" {
// Gives the class factory of the class `classId` (its identifier text).
using DllGetClassObjectFn = long (*)(const char* classId,
                                     tavrel::control::IControlFactory** factory);
using DllCanUnloadNowFn = long (*)();
using DllRegisterServerFn = long (*)();
using DllUnregisterServerFn = long (*)();
}
