#pragma once
// The control's property page: dialog 200, captioned "一般", with a single
// placeholder text. No control of the page is bound to a property, so nothing
// on it can be changed. GUI thread only.
#include "control/TavrelControl.h"

#include <QDialog>

namespace tavrel::control {

class CTavrelPlugInPropPage : public QDialog, public ITavrelPropertyPage {
    Q_OBJECT
  public:
    explicit CTavrelPlugInPropPage(QWidget* parent = nullptr);

    // ITavrelPropertyPage
    QWidget* Widget() override { return this; }
    void Destroy() override { delete this; }
};

} // namespace tavrel::control
