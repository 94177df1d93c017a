#pragma once
// The page and the browser in one: a window that embeds the control from the
// module, hands it the object parameters and runs the page's calls and window
// commands; under the control, a Mute button (the mute command), a Talk
// button (StartSpeak / StopSpeak), a Snapshot button (saveSnapshot), Full
// (IsFullWindow), Zoom (IsZoom) and a checkable Fit button (FitWindow with the
// window's size and IsFitWindow 1; unchecked IsFitWindow 0). GUI thread.
#include "control/TavrelControl.h"
#include "host/HostOptions.h"
#include "platform/MessageBoxes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class QPushButton;
class QSocketNotifier;
class QWidget;

namespace tavrel::host {

class ViewerHost : public QObject {
    Q_OBJECT
  public:
    explicit ViewerHost(HostOptions options);
    ~ViewerHost() override;

    // Opens the module, creates the control and shows the window. Returns an
    // error text for the user, or empty on success.
    std::string Start(const platform::PropertyBag& params);
    // Saves the screenshot, destroys the control; then the caller's event loop ends.
    void Finish();
    // Quits with no one to answer boxes (--quit-after, a signal): boxes are
    // dismissed, the control is destroyed and the event loop ends.
    void Quit();

  private:
    void QueueLine(const std::string& line);
    void RunNext();
    void Call(const std::string& line);
    // Prints "command ID -> 1" when the control handled it, else "-> 0".
    void SendWindowCommand(int32_t commandId);
    void ReadStdin();
    void AllCallsQueued();
    // Checks the Record button while the control records.
    void FollowRecordingState();
    void SaveScreenshot();
    // Calls setRecordPath or setSnapshotPath without printing; nothing when empty.
    void SetFolder(int32_t methodId, const std::string& folder);
    // The Snapshot button: saveSnapshot with a time-stamped name.
    void TakeSnapshot();

    HostOptions m_options;
    void* m_module = nullptr;
    control::ITavrelControl* m_control = nullptr;
    std::unique_ptr<QWidget> m_window;
    QPushButton* m_muteButton = nullptr; // children of m_window
    QPushButton* m_talkButton = nullptr;
    QPushButton* m_recordButton = nullptr;
    QPushButton* m_fullButton = nullptr;
    QPushButton* m_zoomButton = nullptr;
    QPushButton* m_fitButton = nullptr;
    QPushButton* m_snapshotButton = nullptr;
    std::string m_lastSnapshotName;                              // the Snapshot button's last name
    std::shared_ptr<platform::MessageBoxPolicy> m_replacedBoxes; // set by Quit
    std::deque<std::string> m_pending;
    bool m_inputComplete = false; // every call line has been queued
    bool m_running = false;       // a call or a sleep is in progress
    bool m_finished = false;
    QSocketNotifier* m_stdinNotifier = nullptr;
    std::string m_stdinBuffer;
};

} // namespace tavrel::host
