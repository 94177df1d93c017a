#include "platform/FolderPicker.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>

namespace tavrel::platform {
namespace {

// GUI thread only, as every caller is.
std::shared_ptr<FolderPicker>& InstalledPicker() {
    static std::shared_ptr<FolderPicker> picker;
    return picker;
}

} // namespace

std::optional<std::u16string> DialogFolderPicker::Pick(QWidget* owner, std::u16string_view title) {
    // Made by hand rather than with getExistingDirectory: its nested event
    // loop may destroy the owner, which takes a child dialog with it, and a
    // dialog on the stack would then be deleted twice.
    QPointer<QFileDialog> dialog =
        new QFileDialog(owner, QString::fromStdU16String(std::u16string(title)));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    const int outcome = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QStringList picked = dialog->selectedFiles();
    delete dialog.data();
    if (outcome != QDialog::Accepted || picked.isEmpty() || picked.front().isEmpty())
        return std::nullopt;
    return picked.front().toStdU16String();
}

std::optional<std::u16string> ScriptedFolderPicker::Pick(QWidget*, std::u16string_view title) {
    m_titles.emplace_back(title);
    if (m_whileOpen)
        m_whileOpen();
    if (m_next >= m_answers.size())
        return std::nullopt;
    return m_answers[m_next++];
}

std::shared_ptr<FolderPicker> SetFolderPicker(std::shared_ptr<FolderPicker> picker) {
    std::swap(InstalledPicker(), picker);
    return picker;
}

std::optional<std::u16string> PickFolder(QWidget* owner, std::u16string_view title) {
    // Held by a copy, so a picker replaced while its dialog is open lives on
    // until it returns.
    std::shared_ptr<FolderPicker> picker = InstalledPicker();
    if (!picker)
        picker = std::make_shared<DialogFolderPicker>();
    return picker->Pick(owner, title);
}

} // namespace tavrel::platform
