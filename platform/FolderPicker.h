#pragma once
// The folder browser behind openDirDialog. The dialog policy asks the user
// with QFileDialog::getExistingDirectory (folders only); tests and scripts
// install a scripted picker that answers from a list, and may run a hook while
// the "dialog" is open, as a nested event loop would run other work. GUI
// thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace tavrel::platform {

class FolderPicker {
  public:
    virtual ~FolderPicker() = default;
    // The folder the user picked, or nothing when the dialog was cancelled.
    // `owner` may be null, and may be destroyed by the time this returns.
    virtual std::optional<std::u16string> Pick(QWidget* owner, std::u16string_view title) = 0;
};

// The desktop's folder dialog, modal on `owner`.
class DialogFolderPicker : public FolderPicker {
  public:
    std::optional<std::u16string> Pick(QWidget* owner, std::u16string_view title) override;
};

// Answers each Pick with the next of its answers (nothing = cancel), and
// cancels once they run out. Each title asked for is kept.
class ScriptedFolderPicker : public FolderPicker {
  public:
    explicit ScriptedFolderPicker(std::vector<std::optional<std::u16string>> answers)
        : m_answers(std::move(answers)) {}
    std::optional<std::u16string> Pick(QWidget* owner, std::u16string_view title) override;
    // Runs inside Pick, before the answer is given.
    void SetWhileOpen(std::function<void()> hook) { m_whileOpen = std::move(hook); }
    const std::vector<std::u16string>& Titles() const { return m_titles; }

  private:
    std::vector<std::optional<std::u16string>> m_answers;
    std::size_t m_next = 0;
    std::function<void()> m_whileOpen;
    std::vector<std::u16string> m_titles;
};

// Installs the picker for the whole process (null: the dialog picker again);
// returns the previous one.
std::shared_ptr<FolderPicker> SetFolderPicker(std::shared_ptr<FolderPicker> picker);

// Asks the installed picker; the dialog picker when none was installed.
std::optional<std::u16string> PickFolder(QWidget* owner, std::u16string_view title);

} // namespace tavrel::platform
