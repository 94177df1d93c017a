// tavrel-avi-repair: makes recordings whole after a crash (see video/AviRepair.h).
#include "video/AviRepair.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: tavrel-avi-repair FILE...\n"
                   "Keeps every complete chunk of a recording that a crash left without its\n"
                   "index, cuts the torn tail, and writes the index, sizes and rates. A file\n"
                   "that is whole already is rewritten unchanged; other files are refused.\n",
                   argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string message;
        const auto result = tavrel::video::RepairAvi(argv[i], message);
        const bool ok = result == tavrel::video::AviRepairResult::Repaired;
        std::fprintf(ok ? stdout : stderr, "tavrel-avi-repair: %s\n", message.c_str());
        if (!ok)
            status = 1;
    }
    return status;
}
