#pragma once
// The control the page embeds. It draws a waiting text until the page calls
// StartRun, which checks the camera's viewer slots and then creates and starts
// either the live-video window or, in motion-detection mode, the region editor
// over its client area. GUI thread only.
#include "control/TavrelControl.h"

#include <QWidget>

#include <cstdint>
#include <memory>

namespace tavrel::video {
class MainWindow;
}
namespace tavrel::regions {
class TrackerWindow;
}

namespace tavrel::control {

class CTavrelPlugInCtrl : public QWidget, public ITavrelControl {
    Q_OBJECT
  public:
    explicit CTavrelPlugInCtrl(QWidget* container = nullptr);
    ~CTavrelPlugInCtrl() override;

    // ITavrelControl
    void LoadProperties(const platform::PropertyBag& bag) override { DoPropExchange(bag); }
    std::span<const MethodInfo> Methods() const override;
    InvokeResult Invoke(int32_t dispatchId, const std::vector<platform::Variant>& args) override;
    QWidget* Widget() override { return this; }
    bool SetObjectRects(const ControlRect& position, const ControlRect& clip) override {
        return OnSetObjectRects(position, clip);
    }
    bool SendCommand(int32_t commandId) override;
    int32_t RecordingState() const override;
    void Destroy() override;

    // Reads the page parameters; only the first call does any work.
    void DoPropExchange(const platform::PropertyBag& bag);
    bool OnSetObjectRects(const ControlRect& position, const ControlRect& clip);
    // "1" when the chosen window was created and started, else "0".
    std::u16string StartRun();
    // Set and clear the video window's talk switch.
    void StartSpeak();
    void StopSpeak();
    // recordAVI: stops a running recording, or starts one named `name` in
    // the record folder; 0 done, -1 not (always -1 without a started
    // pipeline, and then no file is created).
    int32_t recordAVI(const std::string& name);

    // What the control tells its container about itself: its one property
    // page, its user type name (string 1) and its OLE miscellaneous status.
    static std::span<const char* const> GetPropPageIDs();
    static constexpr int GetUserTypeNameID() { return 1; }
    static constexpr uint32_t GetMiscStatus() { return 0x20191; }

    video::MainWindow* MainWindowObject() const { return m_MainWindow.get(); }
    regions::TrackerWindow* TrackerWindowObject() const { return m_TrackerWindow.get(); }

  protected:
    void paintEvent(QPaintEvent* event) override; // OnDraw

  private:
    void OnDestroy();

    std::unique_ptr<video::MainWindow> m_MainWindow;
    std::unique_ptr<regions::TrackerWindow> m_TrackerWindow;
    int32_t m_MDMode = 0;
    bool m_parametersRead = false;
    bool m_startRunCalled = false; // a second StartRun does nothing
    bool m_destroyed = false;
};

} // namespace tavrel::control
