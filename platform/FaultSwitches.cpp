/*
 * Tells whether a fault name is listed in TAVREL_FAULTS; an unset variable lists none.
 */
#include "platform/FaultSwitches.h"

#include <cstdlib>
#include <string>

namespace tavrel::platform {

bool FaultSwitchOn(std::string_view name) {
    const char* value = std::getenv("TAVREL_FAULTS");
    // Commas on both sides make only whole entries match, so "ab" is not found in "abc,x".
    const std::string faults = "," + std::string(value ? value : "") + ",";
    return faults.find("," + std::string(name) + ",") != std::string::npos;
}

} // namespace tavrel::platform
