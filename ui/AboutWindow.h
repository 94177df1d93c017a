#pragma once
// The about window: a small top-level window that shows the about text of the
// page's language followed by the control's version. The video window owns it:
// it constructs it, fills its two texts from its WindowTexts, creates it hidden
// once, shows it with show() on the About command and destroys it with itself.
// Closing it with the title-bar button hides it; Esc leaves it open. GUI thread
// only.
#include <QDialog>

#include <string>
#include <utility>

class QKeyEvent;
class QLabel;

namespace tavrel::ui {

class AboutWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kWidthPixels = 400;
    static constexpr int kHeightPixels = 130;

    // A window without parent; version text "1.0.0.16", the other texts empty.
    AboutWindow();

    // The version the label ends with; getVersion returns the same text.
    const std::u16string& versionText() const { return m_versionText; }

    // The label's text before the version, and the caption. Set them before
    // Create(): the window takes them when it is created.
    const std::u16string& informationText() const { return m_informationText; }
    const std::u16string& captionText() const { return m_captionText; }
    void setInformationText(std::u16string text) { m_informationText = std::move(text); }
    void setCaptionText(std::u16string text) { m_captionText = std::move(text); }

    // Builds the window from dialog template 203 and initialises it: caption,
    // label 240 = information text + version text, a client area of 400 x 130
    // pixels centred on the primary screen's work area. The window stays hidden.
    // False when the template is missing. Call once.
    bool Create();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void InitDialog(QLabel& label);

    // Declared in this order: version, information, caption, label.
    std::u16string m_versionText;
    std::u16string m_informationText;
    std::u16string m_captionText;
    QLabel* m_label = nullptr; // control 240, owned by this window once created
};

} // namespace tavrel::ui
