#include "control/ScriptingMethods.h"

#include "control/CTavrelPlugInCtrl.h"

namespace tavrel::control {
namespace {

using Args = std::vector<platform::Variant>;

const ScriptingMethod kMethods[] = {
    {{kStartSpeak, "StartSpeak", ArgumentKind::None, ResultKind::None},
     [](CTavrelPlugInCtrl& self, const Args&) {
         self.StartSpeak();
         return platform::Variant();
     }},
    {{kStopSpeak, "StopSpeak", ArgumentKind::None, ResultKind::None},
     [](CTavrelPlugInCtrl& self, const Args&) {
         self.StopSpeak();
         return platform::Variant();
     }},
    {{kStartRun, "StartRun", ArgumentKind::None, ResultKind::String},
     [](CTavrelPlugInCtrl& self, const Args&) {
         return platform::Variant::FromText(self.StartRun());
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

} // namespace tavrel::control
