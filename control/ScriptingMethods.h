#pragma once
// The scripting methods as one table: each method's id, name, argument and
// result kinds (control/Dispatch.h) and the handler that runs it on a
// control, in dispatch-id order. The control's dispatch and its method list
// walk it; methods join as the features behind them arrive.
#include "control/Dispatch.h"
#include "platform/Variant.h"

#include <span>
#include <vector>

namespace tavrel::control {

class CTavrelPlugInCtrl;

using MethodHandler = platform::Variant (*)(CTavrelPlugInCtrl& control,
                                            const std::vector<platform::Variant>& args);

struct ScriptingMethod {
    MethodInfo info;
    MethodHandler handler;
};

std::span<const ScriptingMethod> ScriptingMethods();
// The infos of the table alone, in the same order.
std::span<const MethodInfo> ScriptingMethodInfos();
// The method of `dispatchId`, or null.
const ScriptingMethod* FindScriptingMethod(int32_t dispatchId);

} // namespace tavrel::control
