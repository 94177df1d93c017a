#pragma once
// Builds a dialog's child controls from its template. GUI thread only.
#include "res/DialogTemplates.h"

#include <map>

class QDialog;
class QWidget;

namespace tavrel::res {

// Sets the dialog's font, size, caption and window style from the template and
// creates its controls, each named "ctl<id>". Returns the controls by id.
std::map<int, QWidget*> ApplyDialogTemplate(QDialog& dialog, const DialogTemplate& dialogTemplate);

} // namespace tavrel::res
