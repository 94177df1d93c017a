#pragma once
// Faults the viewer can be told to inject, for tests of paths a healthy
// machine never takes (a window whose creation fails, say). They are named in
// the environment variable TAVREL_FAULTS, separated by commas.
// Read at each call, from the GUI thread only (the environment is not
// thread-safe).
#include <string_view>

namespace tavrel::platform {

bool FaultSwitchOn(std::string_view name);

} // namespace tavrel::platform
