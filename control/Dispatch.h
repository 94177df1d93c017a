#pragma once
// The scripting interface as data: each method's id, name and the kinds of its
// argument and result. The control's dispatch table, the viewer's --call,
// tests and fuzzers all walk the same table.
#include <cstdint>

namespace tavrel::control {

enum class ArgumentKind { None, Text };
enum class ResultKind { None, Variant, String, Integer };

// What a method needs before it may run. Without it the method does nothing
// and gives its kind's empty result.
enum class MethodNeeds {
    Nothing,         // runs on the control alone
    VideoWindow,     // reads or writes the video window object's members
    StartedPipeline, // switches windows that exist only once the video runs
};

struct MethodInfo {
    int32_t id = 0;
    const char* name = "";
    ArgumentKind argument = ArgumentKind::None;
    ResultKind result = ResultKind::None;
    MethodNeeds needs = MethodNeeds::Nothing;
    // The longest 8-bit argument the method reads; 0: the whole text.
    int32_t maxArgumentBytes = 0;
};

// Dispatch ids of the scripting interface.
enum DispatchId : int32_t {
    kStartSpeak = 1,
    kStopSpeak = 2,
    kGetRecordPath = 3,
    kGetSnapshotPath = 4,
    kOpenDirDialog = 5,
    kRecordAvi = 6,
    kSaveSnapshot = 7,
    kSetRecordPath = 8,
    kSetSnapshotPath = 9,
    kFitWindow = 10,
    kIsFitWindow = 11,
    kIsFullWindow = 12,
    kIsZoom = 13,
    kGetVersion = 14,
    kStartRun = 15,
    kIsProtectMode = 16,
};

// The video window's context-menu commands, which the host can also send by
// id (ITavrelControl::SendCommand).
enum WindowCommand : int32_t {
    kCommandMute = 32769,  // toggles muted
    kCommandAbout = 32770, // the about window (with the context menu)
};

} // namespace tavrel::control
