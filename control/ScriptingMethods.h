#pragma once
// The scripting methods as one table: each method's id, name, argument and
// result kinds, what it needs before it may run (control/Dispatch.h) and the
// handler that runs it on a control, in dispatch-id order. The control's
// dispatch and its method list walk it.
#include "control/Dispatch.h"
#include "platform/Variant.h"

#include <span>
#include <string>
#include <vector>

namespace tavrel::control {

class CTavrelPlugInCtrl;

// `argument` is the method's argument as 8-bit text, already cut to the
// method's limit; empty for a method without one.
using MethodHandler = platform::Variant (*)(CTavrelPlugInCtrl& control,
                                            const std::string& argument);

struct ScriptingMethod {
    MethodInfo info;
    MethodHandler handler;
};

std::span<const ScriptingMethod> ScriptingMethods();
// The infos of the table alone, in the same order.
std::span<const MethodInfo> ScriptingMethodInfos();
// The method of `dispatchId`, or null.
const ScriptingMethod* FindScriptingMethod(int32_t dispatchId);

// The result a method gives when it may not run: nothing for methods without
// a result, an empty variant or text, and -1 for `recordAVI`, whose callers
// read any other number as a started or stopped recording.
platform::Variant EmptyResult(const MethodInfo& info);

// The argument as the handlers see it: an integer as its decimal text, empty
// as "", then the 8-bit form, cut to `maxArgumentBytes` when the method sets
// a limit.
std::string ArgumentText(const MethodInfo& info, const platform::Variant& argument);

} // namespace tavrel::control
