#include "platform/GuiMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace tavrel::platform {

void GuiBoxDispatcher::ShowPending() {
    m_policy.ShowPending();
}
void GuiBoxDispatcher::CloseOpen() {
    m_policy.CloseOpen();
}

GuiMessageBoxes::GuiMessageBoxes() : m_dispatcher(std::make_unique<GuiBoxDispatcher>(*this)) {}

GuiMessageBoxes::~GuiMessageBoxes() = default;

void GuiMessageBoxes::Show(const BoxRecord& box, void* owner) {
    auto request = std::make_shared<Request>();
    request->box = box;
    request->owner = owner;
    const bool onGuiThread = QThread::currentThread() == m_dispatcher->thread();
    {
        std::lock_guard lock(m_mutex);
        request->taken = onGuiThread;
        m_requests.push_back(request);
    }
    if (onGuiThread) {
        Run(request);
    } else {
        // Wakes the GUI thread; the request itself travels through the list.
        QMetaObject::invokeMethod(m_dispatcher.get(), "ShowPending", Qt::QueuedConnection);
        std::unique_lock lock(m_mutex);
        m_doneChanged.wait(lock, [&] { return request->done; });
    }
    std::lock_guard lock(m_mutex);
    m_requests.remove(request);
}

void GuiMessageBoxes::ShowPending() {
    while (true) {
        std::shared_ptr<Request> next;
        {
            std::lock_guard lock(m_mutex);
            for (auto& r : m_requests)
                if (!r->taken && !r->done) {
                    r->taken = true;
                    next = r;
                    break;
                }
        }
        if (!next)
            return;
        Run(next);
    }
}

void GuiMessageBoxes::Run(const std::shared_ptr<Request>& request) {
    BoxRecord box;
    {
        std::lock_guard lock(m_mutex);
        if (request->done)
            return; // dismissed before it could be shown
        box = request->box;
    }
    QWidget* parent = request->owner ? static_cast<QWidget*>(request->owner) : nullptr;
    QMessageBox messageBox(QMessageBox::NoIcon, QString::fromStdU16String(box.caption),
                           QString::fromStdU16String(box.text), QMessageBox::Ok, parent);
    // A stay-on-top window (the video in full window) would cover the box
    // and leave its thread blocked unseen: the box then stays on top too.
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            messageBox.setWindowFlag(Qt::WindowStaysOnTopHint);
            break;
        }
    request->open = &messageBox;
    messageBox.exec();
    request->open = nullptr;
    {
        std::lock_guard lock(m_mutex);
        request->done = true;
    }
    m_doneChanged.notify_all();
}

std::size_t GuiMessageBoxes::RequestCount() {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void GuiMessageBoxes::DismissAll() {
    {
        std::lock_guard lock(m_mutex);
        // Waiting threads go on at once; a box not shown yet never will be.
        // The requests are kept for the close below: a woken thread removes
        // its own from m_requests, maybe before the GUI thread gets to it.
        for (auto& r : m_requests) {
            r->done = true;
            m_closing.push_back(r);
        }
    }
    m_doneChanged.notify_all();
    // Boxes already on screen are closed on the GUI thread, the only one that
    // touches `open`.
    if (QThread::currentThread() == m_dispatcher->thread())
        CloseOpen();
    else
        QMetaObject::invokeMethod(m_dispatcher.get(), "CloseOpen", Qt::QueuedConnection);
}

void GuiMessageBoxes::CloseOpen() {
    std::list<std::shared_ptr<Request>> closing;
    {
        std::lock_guard lock(m_mutex);
        closing.swap(m_closing);
    }
    for (auto& r : closing)
        if (r->open)
            r->open->done(QMessageBox::Ok);
}

} // namespace tavrel::platform
