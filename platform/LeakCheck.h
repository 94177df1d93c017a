#pragma once
// Sanitizer builds only. Mesa's OpenGL driver is unloaded at the end of the
// process, before the sanitizers' last look at it:
// - AddressSanitizer: the driver keeps two small blocks to the end, and the
//   leak check cannot name an unloaded library, so tests/lsan.supp could not
//   suppress them and the run fails;
// - ThreadSanitizer: the driver is named in tests/tsan.supp, and TSan stops
//   the process when a library its suppressions matched is unloaded.
// Loading the driver once more, never to be unloaded, keeps it mapped.
// Nothing in other builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVREL_KEEP_GL_DRIVER 1
#include <dlfcn.h>

#include <initializer_list>
#endif

namespace tavrel::platform {

inline void KeepGlDriverForLeakCheck() {
#if defined(TAVREL_KEEP_GL_DRIVER)
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                               "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        if (dlopen(driver, RTLD_LAZY | RTLD_NODELETE))
            break;
    dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_NODELETE);
#endif
}

} // namespace tavrel::platform
