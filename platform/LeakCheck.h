#pragma once
// AddressSanitizer builds only: Mesa's OpenGL driver keeps two small blocks to
// the end of the process and is unloaded before the leak check, which then
// cannot name it and fails the run. Loading the driver once more, never to be
// unloaded, keeps it mapped, so that tests/lsan.supp can name it. Nothing in
// other builds.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <initializer_list>
#endif

namespace tavrel::platform {

inline void KeepGlDriverForLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                               "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        if (dlopen(driver, RTLD_LAZY | RTLD_NODELETE))
            break;
#endif
}

} // namespace tavrel::platform
