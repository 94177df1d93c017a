#include "control/ScriptingMethods.h"

#include "control/CTavrelPlugInCtrl.h"
#include "platform/FolderPicker.h"
#include "platform/SaveBroker.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "ui/InterfaceTexts.h"
#include "video/MainWindow.h"

#include <QPointer>

namespace tavrel::control {
namespace {

using platform::Variant;
using A = ArgumentKind;
using R = ResultKind;
using N = MethodNeeds;

// FitWindow and IsFitWindow read their numbers from a fixed 64-byte buffer.
constexpr int32_t kShortTextBytes = 63;

// The longest folder path openDirDialog hands back, in UTF-16 units; a
// longer one would not have fitted the shell's path buffer, so it counts as
// no pick at all.
constexpr std::size_t kMaxFolderPathChars = 260;

// Shows the folder dialog owned by the control. Its nested event loop may run
// the host's quit or a closed window, destroying the control: then the answer
// is "" and nothing of the control is touched.
Variant OpenDirDialog(CTavrelPlugInCtrl& self, const std::string&) {
    QPointer<QWidget> alive(&self);
    std::optional<std::u16string> path = platform::PickFolder(&self, u"Please select a folder:");
    if (!alive) {
        platform::Trace("control", "openDirDialog: the control was destroyed during the dialog");
        return Variant::FromText(u"");
    }
    if (!path || path->size() > kMaxFolderPathChars)
        return Variant::FromText(u"");
    return Variant::FromText(std::move(*path));
}

video::SaveTargets& Targets(CTavrelPlugInCtrl& self) {
    return self.MainWindowObject()->Pipeline().saveTargets;
}

// A method whose feature has not been built: it says so in the trace and
// gives its empty result, so that pages calling it go on.
template <int32_t Id> Variant NotBuiltYet(CTavrelPlugInCtrl&, const std::string&) {
    const ScriptingMethod* method = FindScriptingMethod(Id);
    platform::TraceF("control", "%s: not built yet", method->info.name);
    return EmptyResult(method->info);
}

const ScriptingMethod kMethods[] = {
    {{kStartSpeak, "StartSpeak", A::None, R::None, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string&) {
         self.StartSpeak();
         return Variant();
     }},
    {{kStopSpeak, "StopSpeak", A::None, R::None, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string&) {
         self.StopSpeak();
         return Variant();
     }},
    {{kGetRecordPath, "getRecordPath", A::None, R::Variant, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string&) { return Targets(self).RecordFolder(); }},
    {{kGetSnapshotPath, "getSnapshotPath", A::None, R::Variant, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string&) { return Targets(self).SnapshotFolder(); }},
    {{kOpenDirDialog, "openDirDialog", A::None, R::String, N::Nothing}, OpenDirDialog},
    {{kRecordAvi, "recordAVI", A::Text, R::Integer, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string& name) {
         return Variant::FromInt(self.recordAVI(name));
     }},
    // The name is checked when the snapshot is written, where a bad one is
    // reported.
    {{kSaveSnapshot, "saveSnapshot", A::Text, R::None, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string& name) {
         Targets(self).RequestSnapshot(name);
         return Variant();
     }},
    // The folders are kept as given and checked where a file is made.
    {{kSetRecordPath, "setRecordPath", A::Text, R::None, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string& path) {
         Targets(self).SetRecordFolder(Variant::FromText(platform::FromAnsi(path)));
         return Variant();
     }},
    {{kSetSnapshotPath, "setSnapshotPath", A::Text, R::None, N::VideoWindow},
     [](CTavrelPlugInCtrl& self, const std::string& path) {
         Targets(self).SetSnapshotFolder(Variant::FromText(platform::FromAnsi(path)));
         return Variant();
     }},
    {{kFitWindow, "FitWindow", A::Text, R::None, N::VideoWindow, kShortTextBytes},
     [](CTavrelPlugInCtrl& self, const std::string& text) {
         self.MainWindowObject()->FitWindow(text);
         return Variant();
     }},
    {{kIsFitWindow, "IsFitWindow", A::Text, R::None, N::VideoWindow, kShortTextBytes},
     [](CTavrelPlugInCtrl& self, const std::string& text) {
         self.MainWindowObject()->IsFitWindow(text);
         return Variant();
     }},
    {{kIsFullWindow, "IsFullWindow", A::None, R::None, N::StartedPipeline},
     [](CTavrelPlugInCtrl& self, const std::string&) {
         self.MainWindowObject()->ToggleFullWindow();
         return Variant();
     }},
    {{kIsZoom, "IsZoom", A::None, R::None, N::StartedPipeline},
     [](CTavrelPlugInCtrl& self, const std::string&) {
         self.MainWindowObject()->ToggleZoomWindow();
         return Variant();
     }},
    // The about window shows the same text after its information text.
    {{kGetVersion, "getVersion", A::None, R::String, N::Nothing},
     [](CTavrelPlugInCtrl&, const std::string&) {
         return Variant::FromText(std::u16string(ui::kVersionText));
     }},
    // StartRun answers "0" itself when the video window object is missing.
    {{kStartRun, "StartRun", A::None, R::String, N::Nothing},
     [](CTavrelPlugInCtrl& self, const std::string&) {
         return Variant::FromText(self.StartRun());
     }},
    {{kIsProtectMode, "IsProtectMode", A::None, R::String, N::Nothing},
     [](CTavrelPlugInCtrl&, const std::string&) {
         return Variant::FromText(platform::CurrentSaveBroker()->IsProtectedModeProcess() ? u"1"
                                                                                          : u"0");
     }},
};

} // namespace

std::span<const ScriptingMethod> ScriptingMethods() {
    return kMethods;
}

std::span<const MethodInfo> ScriptingMethodInfos() {
    static const std::vector<MethodInfo> infos = [] {
        std::vector<MethodInfo> v;
        for (const ScriptingMethod& m : kMethods)
            v.push_back(m.info);
        return v;
    }();
    return infos;
}

const ScriptingMethod* FindScriptingMethod(int32_t dispatchId) {
    for (const ScriptingMethod& m : kMethods)
        if (m.info.id == dispatchId)
            return &m;
    return nullptr;
}

Variant EmptyResult(const MethodInfo& info) {
    switch (info.result) {
    case ResultKind::String:
        return Variant::FromText(u"");
    case ResultKind::Integer:
        return info.id == kRecordAvi ? Variant::FromInt(-1) : Variant::FromInt(0);
    case ResultKind::None:
    case ResultKind::Variant:
        break;
    }
    return {};
}

std::string ArgumentText(const MethodInfo& info, const Variant& argument) {
    std::string text = platform::ToAnsi(argument.ToText());
    if (info.maxArgumentBytes > 0 && text.size() > static_cast<std::size_t>(info.maxArgumentBytes))
        text.resize(static_cast<std::size_t>(info.maxArgumentBytes));
    return text;
}

} // namespace tavrel::control
