#include "host/OptionTable.h"

#include "host/HostOptions.h"

#include <sstream>
#include <string_view>

namespace tavrel::host {
namespace {

constexpr OptionDoc kOptions[] = {
    {"--param", "NAME=VALUE",
     "An object parameter (repeatable); wins over the page's and the camera URL's."},
    {"--page", "FILE|URL",
     "Take the <object>s of an HTML page, from a file or from "
     "http://[USER:PASSWORD@]HOST[:PORT]/PATH fetched with the URL's credentials (no "
     "redirects, at most 4 MiB). An object without IP takes the page's host and port. Several "
     "objects show as a grid."},
    {"--encoding", "KIND", "mjpeg, mpeg4 or h264 (sets EncodingMode)."},
    {"--size", "WxH",
     "Every control's size in pixels (default: the object's width and height, else 640x480)."},
    {"--call", "'Method [arg]'",
     "Call a scripting method once the window is up (repeatable). Without --call and --script "
     "every control runs StartRun."},
    {"--command", "ID",
     "Send the window command ID, in order with the calls (repeatable); 32769 mutes or unmutes "
     "the camera's sound."},
    {"--script", "FILE|-",
     "Calls line by line from a file or standard input: 'Method rest-of-line', '@N Method ...' "
     "for control N of a grid (1 is the first), 'command ID', 'sleep MS', and '#' comments. A "
     "line longer than 64 KiB is refused."},
    {"--headless", "",
     "No window (offscreen); message boxes go to standard error as '[box] CAPTION: TEXT' and "
     "are dismissed. The viewer quits once its calls have run, unless --quit-after says "
     "otherwise."},
    {"--trace", "", "Developer trace to standard error."},
    {"--quit-after", "SECONDS", "Quit after this long."},
    {"--screenshot", "FILE.png", "Save the controls as drawn, at quit."},
    {"--record-dir", "DIR",
     "The record folder, set before the page's calls (default: the videos folder, "
     "XDG_VIDEOS_DIR, usually ~/Videos)."},
    {"--snapshot-dir", "DIR",
     "The snapshot folder, likewise (default: the pictures folder, XDG_PICTURES_DIR, usually "
     "~/Pictures)."},
    {"--module", "PATH",
     "The control module (default: the one registered for the page's class id or the "
     "control's ProgID, else TavrelPlugIn.so beside the viewer)."},
    {"--register", "",
     "Register the control module beside the viewer (or --module) in the registry store and "
     "exit: status 0 when it answers S_OK, else 1."},
    {"--unregister", "", "Remove that registration and exit, with the same statuses."},
    {"--encode-code", "LOGIN PASSWORD",
     "Print the Code text that deciphers to LOGIN and PASSWORD, and exit."},
    {"--help", "", "Print this help and exit."},
};

// Words of `text` filled into lines of at most `width` columns.
std::string Fill(std::string_view text, std::size_t indent, std::size_t firstColumn,
                 std::size_t width) {
    std::string out;
    std::size_t column = firstColumn;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        if (column > indent && column + 1 + word.size() > width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

// Text for roff: backslashes and hyphens escaped, no line starting with a
// control character.
std::string Roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

} // namespace

std::span<const OptionDoc> HostOptionDocs() {
    return kOptions;
}

std::string HostUsage() {
    constexpr std::size_t kIndent = 24;
    std::string text = "Usage: tavrel-viewer [OPTIONS] [http://[USER:PASSWORD@]HOST[:PORT]/ ...]\n"
                       "       tavrel-viewer --register | --unregister\n"
                       "       tavrel-viewer --encode-code LOGIN PASSWORD\n"
                       "\n"
                       "Shows network cameras through the Tavrel control, as a camera page "
                       "would.\n\n";
    for (const OptionDoc& option : kOptions) {
        std::string head = std::string("  ") + option.name;
        if (*option.argument)
            head += std::string(" ") + option.argument;
        if (head.size() + 1 >= kIndent)
            head += '\n' + std::string(kIndent, ' ');
        else
            head += std::string(kIndent - head.size(), ' ');
        text += head + Fill(option.help, kIndent, kIndent, 79) + '\n';
    }
    text += "\n" +
            Fill("A camera URL sets IP, Port, WebPort, Login, Password and Encryption 0; several "
                 "URLs show as a grid of controls in rows of the square root of their number. A "
                 "click selects the tile that the buttons act on (Mute sends command 32769, "
                 "Talk calls StartSpeak and StopSpeak, Snapshot saves the next picture in the "
                 "snapshot folder as Snapshot_Y_M_D_h_m_s.jpg (Motion JPEG) or .bmp (MPEG-4, "
                 "H.264), Properties shows the property page); every tile but the first starts "
                 "muted. SIGINT, SIGTERM and SIGHUP quit as closing the window does; message "
                 "boxes still open then, and those the control shows while it closes, are "
                 "dismissed. Results print one a line: "
                 "'Method -> \"text\"', 'Method -> 42', 'Method -> empty', 'Method ->' or "
                 "'Method -> error: WHY', after '@N ' in a grid.",
                 0, 0, 79) +
            "\n";
    return text;
}

std::string HostManPage() {
    std::string man = ".TH TAVREL-VIEWER 1 \"\" \"Tavrel\" \"User Commands\"\n"
                      ".SH NAME\n"
                      "tavrel\\-viewer \\- live viewer for network cameras\n"
                      ".SH SYNOPSIS\n"
                      ".B tavrel\\-viewer\n"
                      "[\\fIOPTIONS\\fR] [\\fBhttp://\\fR[\\fIUSER\\fB:\\fIPASSWORD\\fB@\\fR]"
                      "\\fIHOST\\fR[\\fB:\\fIPORT\\fR]\\fB/\\fR ...]\n"
                      ".br\n"
                      ".B tavrel\\-viewer \\-\\-register\n"
                      "|\n"
                      ".B \\-\\-unregister\n"
                      ".SH DESCRIPTION\n"
                      "Shows network cameras through the Tavrel control, as a camera page "
                      "would: one control per page object or camera URL, in a grid when there "
                      "are several.\n"
                      "A click selects the tile that the Mute, Talk and Properties buttons act "
                      "on; every tile but the first starts muted.\n"
                      ".SH OPTIONS\n";
    for (const OptionDoc& option : kOptions) {
        man += ".TP\n.B " + Roff(option.name);
        if (*option.argument)
            man += " \" " + Roff(option.argument) + "\"";
        man += "\n" + Roff(option.help) + "\n";
    }
    man += ".SH FILES\n"
           ".TP\n"
           ".I $XDG_CONFIG_HOME/tavrel/registry\n"
           "The registry store that \\fB\\-\\-register\\fR writes and that finds the control "
           "by class id or ProgID (\\fI~/.config/tavrel/registry\\fR without "
           "\\fBXDG_CONFIG_HOME\\fR).\n"
           ".SH ENVIRONMENT\n"
           ".TP\n"
           ".B TAVREL_REGISTRY\n"
           "Another path for the registry store.\n"
           ".SH EXIT STATUS\n"
           "0 on success, 1 when the control or its page could not be opened or a "
           "registration failed, 2 for a wrong command line.\n"
           ".SH EXAMPLES\n"
           ".nf\n"
           "tavrel\\-viewer http://admin:secret@192.168.0.20/\n"
           "tavrel\\-viewer \\-\\-page 'http://192.168.0.20/grid.html?n=4'\n"
           "echo getVersion | tavrel\\-viewer \\-\\-headless \\-\\-script \\- "
           "http://192.168.0.20/\n"
           ".fi\n";
    return man;
}

} // namespace tavrel::host
