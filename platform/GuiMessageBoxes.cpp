#include "platform/GuiMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace tavrel::platform {

void GuiMessageBoxes::Show(const BoxRecord& box, void* owner) {
    auto request = std::make_shared<Request>();
    request->box = box;
    request->owner = owner;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    if (QThread::currentThread() == qApp->thread()) {
        RunOnGuiThread(request);
    } else {
        auto self = shared_from_this();
        QMetaObject::invokeMethod(
            qApp, [self, request] { self->RunOnGuiThread(request); }, Qt::QueuedConnection);
        std::unique_lock lock(m_mutex);
        m_doneChanged.wait(lock, [&] { return request->done; });
    }
    std::lock_guard lock(m_mutex);
    m_requests.remove(request);
}

void GuiMessageBoxes::RunOnGuiThread(const std::shared_ptr<Request>& request) {
    {
        std::lock_guard lock(m_mutex);
        if (request->done)
            return; // dismissed before it could be shown
    }
    QWidget* parent = request->owner ? static_cast<QWidget*>(request->owner) : nullptr;
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::NoIcon,
                                                QString::fromStdU16String(request->box.caption),
                                                QString::fromStdU16String(request->box.text),
                                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    request->open = box;
    box->exec();
    request->open = nullptr;
    delete box;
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
    std::list<std::shared_ptr<Request>> requests;
    {
        std::lock_guard lock(m_mutex);
        requests = m_requests;
        // Waiting threads go on at once; a box not shown yet never will be.
        for (auto& r : requests)
            r->done = true;
    }
    m_doneChanged.notify_all();
    // Boxes already on screen are closed on the GUI thread, the only one that
    // touches `open`.
    auto closeOpen = [requests] {
        for (auto& r : requests)
            if (r->open)
                r->open->done(QMessageBox::Ok);
    };
    if (QThread::currentThread() == qApp->thread())
        closeOpen();
    else
        QMetaObject::invokeMethod(qApp, closeOpen, Qt::QueuedConnection);
}

} // namespace tavrel::platform
