#pragma once
// The fuzz targets' invariant check. Unlike assert it stays on in release
// builds (the fuzz preset defines NDEBUG), and it aborts so that libFuzzer
// saves the input as a crash artifact.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace tavrel::fuzz {

// True when the fixed field holds a zero byte, so C string reads stop inside it.
inline bool Terminated(const char* field, std::size_t fieldBytes) {
    return std::memchr(field, 0, fieldBytes) != nullptr;
}

} // namespace tavrel::fuzz
