#pragma once
// The GUI policy of the message-box service: a modal QMessageBox with an OK
// button, always shown on the GUI thread. A worker thread that raises a box
// waits until it is dismissed, by the user or by DismissAll, which the stop of a
// window calls so that no thread stays blocked in a box.
#include "platform/MessageBoxes.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

class QMessageBox;

namespace tavrel::platform {

class GuiMessageBoxes : public MessageBoxPolicy, public std::enable_shared_from_this<GuiMessageBoxes> {
public:
    void Show(const BoxRecord& box, void* owner) override;
    void DismissAll() override;
    // Boxes raised and not yet returned, shown or waiting to be shown.
    std::size_t RequestCount();

private:
    struct Request {
        BoxRecord box;
        void* owner = nullptr;
        bool done = false;             // guarded by m_mutex
        QMessageBox* open = nullptr;   // GUI thread only: the box while it is shown
    };
    void RunOnGuiThread(const std::shared_ptr<Request>& request);

    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    std::list<std::shared_ptr<Request>> m_requests; // guarded by m_mutex
};

} // namespace tavrel::platform
