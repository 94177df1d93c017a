// Writes tavrel-viewer's manual page, made from its option table, at build time.
#include "host/OptionTable.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.1\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << tavrel::host::HostManPage();
    return out ? 0 : 1;
}
