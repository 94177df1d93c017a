#include "control/CTavrelPlugInPropPage.h"

#include "res/DialogBuilder.h"
#include "res/DialogTemplates.h"

namespace tavrel::control {

CTavrelPlugInPropPage::CTavrelPlugInPropPage(QWidget* parent) : QDialog(parent) {
    if (const res::DialogTemplate* page = res::FindDialogTemplate(res::kPropertyPageDialog))
        res::ApplyDialogTemplate(*this, *page);
    // A page without a parent is the host's own window: give it a frame so
    // that its caption shows.
    if (!parent)
        setWindowFlags(Qt::Dialog);
}

} // namespace tavrel::control
