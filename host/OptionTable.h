#pragma once
// The viewer's options as one table, from which both --help and the manual
// page are made, so that neither can leave an option out. Qt-free.
#include <span>
#include <string>

namespace tavrel::host {

struct OptionDoc {
    const char* name;     // "--page"
    const char* argument; // "FILE|URL", or "" for a switch
    const char* help;     // one paragraph, plain text
};

std::span<const OptionDoc> HostOptionDocs();

// The manual page (roff, man macros) of tavrel-viewer.
std::string HostManPage();

} // namespace tavrel::host
