#pragma once
// Moving the pointer with no button held, and waiting until Qt has the move.
// QTest::mouseMove then warps the pointer through the window system: on xcb
// the motion event comes back from the X server some time after the call
// returns, so a check made right after it races with that event.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace tavrel::test {

// Watches the application's events for a pointer move to one screen point.
class PointerMoveSeen : public QObject {
  public:
    explicit PointerMoveSeen(QPoint global) : m_global(global) { qApp->installEventFilter(this); }
    ~PointerMoveSeen() override { qApp->removeEventFilter(this); }
    PointerMoveSeen(const PointerMoveSeen&) = delete;
    PointerMoveSeen& operator=(const PointerMoveSeen&) = delete;

    bool Seen() const { return m_seen; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove &&
            static_cast<QMouseEvent*>(event)->globalPosition().toPoint() == m_global)
            m_seen = true;
        return QObject::eventFilter(watched, event);
    }

  private:
    QPoint m_global;
    bool m_seen = false;
};

// Moves the pointer to `pos` over `widget` and runs events until a widget has
// received that move; false when none came within `timeoutMs`.
inline bool MovePointer(QWidget* widget, QPoint pos, int timeoutMs = 3000) {
    // A warp to where the pointer already is makes no event: step aside first.
    if (QCursor::pos() == widget->mapToGlobal(pos) && !MovePointer(widget, pos + QPoint(1, 1)))
        return false;
    PointerMoveSeen seen(widget->mapToGlobal(pos));
    QTest::mouseMove(widget, pos);
    return QTest::qWaitFor([&] { return seen.Seen(); }, timeoutMs);
}

} // namespace tavrel::test
