#pragma once
// The message-box service. Every box the user sees goes through ShowMessageBox:
// a modal box with an OK button. A box raised on a worker thread blocks that
// thread until the box is dismissed (or dismissed by DismissMessageBoxes at stop).
//
// The policy decides how a box appears: the GUI policy (platform/GuiMessageBoxes.h)
// shows a QMessageBox on the GUI thread; the headless policy records each box and
// dismisses it at once. Without a policy, boxes are recorded by a default
// headless policy that prints nothing.
//
// Boxes raised by the network and media code where no caption is given use the
// application box, captioned with the application title ("VORevuro").
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

enum class BoxKind {
    Application, // the module's box: caption is the application title
    Window,      // owned by one of our windows; caption given by the caller
    Unowned,     // no owner; caption given by the caller, possibly empty
};

struct BoxRecord {
    BoxKind kind = BoxKind::Application;
    std::u16string caption;
    std::u16string text;
};

class MessageBoxPolicy {
  public:
    virtual ~MessageBoxPolicy() = default;
    // Shows one box and returns when it is dismissed. `owner` is the owning
    // window (a QWidget*) for BoxKind::Window, otherwise null. Any thread.
    virtual void Show(const BoxRecord& box, void* owner) = 0;
    // Dismisses every box that is open now, so that blocked threads return.
    virtual void DismissAll() {}
};

// Records every box and dismisses it at once. Optionally prints each box to
// stderr as "[box] CAPTION: TEXT" with CR and LF written as \r and \n.
class HeadlessMessageBoxes : public MessageBoxPolicy {
  public:
    explicit HeadlessMessageBoxes(bool printToStderr = false) : m_print(printToStderr) {}
    void Show(const BoxRecord& box, void* owner) override;
    std::vector<BoxRecord> Records() const;
    void Clear();

  private:
    const bool m_print;
    mutable std::mutex m_mutex;
    std::vector<BoxRecord> m_records; // guarded by m_mutex
};

// Formats a box as the headless policy prints it (without the newline).
std::string FormatBoxLine(const BoxRecord& box);

// Installs the policy for the whole process; returns the previous one.
std::shared_ptr<MessageBoxPolicy> SetMessageBoxPolicy(std::shared_ptr<MessageBoxPolicy> policy);

// The application title, the caption of BoxKind::Application boxes.
void SetApplicationTitle(std::u16string_view title);
std::u16string ApplicationTitle();

// Raises a box through the installed policy. For BoxKind::Application the
// caption argument is ignored and the application title is used.
void ShowMessageBox(BoxKind kind, std::u16string_view caption, std::u16string_view text,
                    void* owner = nullptr);
// The application box with the given text.
void ShowApplicationBox(std::u16string_view text);
// The window box owned by `owner` with a caption such as u"Error".
void ShowWindowBox(void* owner, std::u16string_view text, std::u16string_view caption);

void DismissMessageBoxes();

} // namespace tavrel::platform
