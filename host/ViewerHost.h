#pragma once
// The page and the browser in one: a window that embeds one control per page
// object (or camera URL) from the module, hands each its object parameters and
// runs the page's calls and window commands one at a time on the GUI thread.
// Several controls sit in a grid; a click selects the tile that the buttons
// under it act on: Mute (the mute command), Talk (StartSpeak / StopSpeak),
// Snapshot (saveSnapshot) and Properties (the control's property page).
// GUI thread.
#include "control/TavrelControl.h"
#include "host/HostOptions.h"
#include "host/ModuleLoader.h"
#include "host/ScriptLines.h"
#include "platform/MessageBoxes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QPushButton;
class QSocketNotifier;
class QWidget;

namespace tavrel::host {

// One control to create: its page object's parameters, class and size.
struct ControlSpec {
    platform::PropertyBag params;
    std::string classId; // empty: the control's own
    int width = 640;
    int height = 480;
};

class ViewerHost : public QObject {
    Q_OBJECT
  public:
    explicit ViewerHost(HostOptions options);
    ~ViewerHost() override;

    // Opens the module, creates the controls and shows the window. Returns an
    // error text for the user, or empty on success.
    std::string Start(const std::vector<ControlSpec>& controls);
    // Saves the screenshot, destroys the controls; then the caller's event loop ends.
    void Finish();
    // Quits with no one to answer boxes (--quit-after, a signal): boxes are
    // dismissed, the control is destroyed and the event loop ends.
    void Quit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Tile {
        control::ITavrelControl* control = nullptr;
        bool muted = false;   // as the Mute button shows it for this tile
        bool talking = false; // as the Talk button shows it for this tile
    };

    void LayOut(const std::vector<ControlSpec>& controls);
    void Queue(ScriptLine line);
    void RunNext();
    // Runs a call line typed by a button ("StartSpeak") on the selected tile.
    void Call(const std::string& line);
    void CallOn(const ScriptLine& line);
    // Prints "command ID -> 1" when the control handled it, else "-> 0".
    void SendWindowCommand(int target, int32_t commandId);
    void Select(int index);
    void ShowProperties();
    void ReadStdin();
    void AllCallsQueued();
    // The tile a line names, or null after printing why not.
    Tile* TileFor(int target, std::string_view what);
    // "@N " before each result when there are several controls.
    std::string Prefix(int target) const;
    // Checks the Record button while the control records.
    void FollowRecordingState();
    // Calls setRecordPath or setSnapshotPath without printing; nothing when empty.
    void SetFolder(Tile& tile, int32_t methodId, const std::string& folder);
    // The Snapshot button: saveSnapshot with a time-stamped name.
    void TakeSnapshot();

    HostOptions m_options;
    ModuleLibrary m_module;
    std::vector<Tile> m_tiles;
    int m_selected = 0;
    std::unique_ptr<QWidget> m_window;
    QFrame* m_selectionFrame = nullptr; // children of m_window
    QPushButton* m_muteButton = nullptr;
    QPushButton* m_talkButton = nullptr;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_snapshotButton = nullptr;
    QPushButton* m_propertiesButton = nullptr;
    QPushButton* m_fullButton = nullptr;
    QPushButton* m_zoomButton = nullptr;
    QPushButton* m_fitButton = nullptr;
    std::string m_lastSnapshotName;                              // the Snapshot button's last name
    std::shared_ptr<platform::MessageBoxPolicy> m_replacedBoxes; // set by Quit
    control::IControlFactory* m_pageFactory = nullptr;
    control::ITavrelPropertyPage* m_page = nullptr;
    std::deque<ScriptLine> m_pending;
    bool m_inputComplete = false; // every call line has been queued
    bool m_running = false;       // a call or a sleep is in progress
    bool m_finished = false;
    QSocketNotifier* m_stdinNotifier = nullptr;
    std::unique_ptr<ScriptLineSplitter> m_stdinLines;
};

// Rows of ⌈√count⌉ tiles.
constexpr int GridColumns(int count) {
    int columns = 1;
    while (columns * columns < count)
        ++columns;
    return columns;
}

} // namespace tavrel::host
