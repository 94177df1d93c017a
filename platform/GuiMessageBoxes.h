#pragma once
// The GUI policy of the message-box service: a modal QMessageBox with an OK
// button, always shown on the GUI thread. A worker thread that raises a box
// waits until it is dismissed, by the user or by DismissAll, which the stop of a
// window calls so that no thread stays blocked in a box.
//
// Create it on the GUI thread. A worker's box travels as a request in a list
// under m_mutex; the GUI thread is woken by a queued call without arguments
// and takes the requests from the list, so every hand-over between the
// threads goes through our own lock.
#include "platform/MessageBoxes.h"

#include <QObject>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

class QMessageBox;

namespace tavrel::platform {

class GuiMessageBoxes;

// Lives on the GUI thread and runs what the policy queues for it.
class GuiBoxDispatcher : public QObject {
    Q_OBJECT
  public:
    explicit GuiBoxDispatcher(GuiMessageBoxes& policy) : m_policy(policy) {}
    Q_INVOKABLE void ShowPending();
    Q_INVOKABLE void CloseOpen();

  private:
    GuiMessageBoxes& m_policy;
};

class GuiMessageBoxes : public MessageBoxPolicy {
  public:
    GuiMessageBoxes();
    ~GuiMessageBoxes() override;

    void Show(const BoxRecord& box, void* owner) override;
    void DismissAll() override;
    // Boxes raised and not yet returned, shown or waiting to be shown.
    std::size_t RequestCount();

  private:
    friend class GuiBoxDispatcher;
    struct Request {
        BoxRecord box;
        void* owner = nullptr;
        bool taken = false;          // guarded by m_mutex: the GUI thread has it
        bool done = false;           // guarded by m_mutex
        QMessageBox* open = nullptr; // GUI thread only: the box while it is shown
    };
    void Run(const std::shared_ptr<Request>& request); // GUI thread
    void ShowPending();                                // GUI thread
    void CloseOpen();                                  // GUI thread

    std::unique_ptr<GuiBoxDispatcher> m_dispatcher;
    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    std::list<std::shared_ptr<Request>> m_requests; // guarded by m_mutex
    std::list<std::shared_ptr<Request>> m_closing;  // guarded by m_mutex: dismissed, to close
};

} // namespace tavrel::platform
