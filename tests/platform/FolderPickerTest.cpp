// The desktop folder dialog: what it hands back, and that an owner destroyed
// inside its event loop (a page closed meanwhile) takes the dialog with it
// without a crash. The checks run from a timer inside the dialog's loop, as a
// user's click would.
#include "platform/FolderPicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace tavrel::platform;

namespace {

// Calls `act` once, with the first folder dialog that is shown.
void WhenTheDialogShows(std::function<void(QFileDialog*)> act) {
    auto* timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
    });
    timer->start(10);
}

} // namespace

TEST(FolderPicker, DialogGivesTheChosenFolderOrNothing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget owner;
    DialogFolderPicker picker;

    QString title;
    WhenTheDialogShows([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(folder.path());
        dialog->selectFile(folder.path());
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    });
    const auto picked = picker.Pick(&owner, u"Please select a folder:");
    EXPECT_EQ(title, QStringLiteral("Please select a folder:"));
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(QDir(QString::fromStdU16String(*picked)).canonicalPath(),
              QDir(folder.path()).canonicalPath());

    WhenTheDialogShows([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(picker.Pick(&owner, u"Please select a folder:").has_value());
}

TEST(FolderPicker, OwnerDestroyedWhileOpenIsACancel) {
    auto* owner = new QWidget();
    DialogFolderPicker picker;
    WhenTheDialogShows([owner](QFileDialog*) { delete owner; });
    EXPECT_FALSE(picker.Pick(owner, u"Please select a folder:").has_value());
}
