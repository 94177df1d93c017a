#pragma once
// The page and the browser in one: a window that embeds the control from the
// module, hands it the object parameters and runs the page's calls and window
// commands; under the control, a Mute button (the mute command) and a Talk
// button (StartSpeak / StopSpeak). GUI thread.
#include "control/TavrelControl.h"
#include "host/HostOptions.h"
#include "host/ModuleLoader.h"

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
    // `classId` is the page object's classid, empty for the control's own.
    std::string Start(const platform::PropertyBag& params, const std::string& classId = {});
    // Saves the screenshot, destroys the control; then the caller's event loop ends.
    void Finish();

  private:
    void QueueLine(const std::string& line);
    void RunNext();
    void Call(const std::string& line);
    // Prints "command ID -> 1" when the control handled it, else "-> 0".
    void SendWindowCommand(int32_t commandId);
    void ReadStdin();
    void AllCallsQueued();
    void Quit();

    HostOptions m_options;
    ModuleLibrary m_module;
    control::ITavrelControl* m_control = nullptr;
    std::unique_ptr<QWidget> m_window;
    QPushButton* m_muteButton = nullptr; // children of m_window
    QPushButton* m_talkButton = nullptr;
    std::deque<std::string> m_pending;
    bool m_inputComplete = false; // every call line has been queued
    bool m_running = false;       // a call or a sleep is in progress
    bool m_finished = false;
    QSocketNotifier* m_stdinNotifier = nullptr;
    std::string m_stdinBuffer;
};

} // namespace tavrel::host
