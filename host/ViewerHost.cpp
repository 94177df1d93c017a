#include "host/ViewerHost.h"

#include "host/ResultText.h"

#include "platform/MessageBoxes.h"
#include "platform/RegistryStore.h"
#include "platform/SafeFiles.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QScreen>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <strings.h>

namespace tavrel::host {
namespace {

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The button row under the controls.
constexpr int kButtonRowHeight = 36;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 28;
constexpr int kButtonMargin = 4;
// Around each tile of a grid: room for the selection frame.
constexpr int kTileBorder = 3;

void SetCheckedQuietly(QPushButton* button, bool checked) {
    if (!button)
        return;
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

// The folder an option names, or the user's standard folder of that kind,
// made when it does not exist yet (a fresh account may lack ~/Pictures).
std::string FolderOrDefault(const std::string& given, QStandardPaths::StandardLocation kind) {
    if (!given.empty())
        return given;
    const QString folder = QStandardPaths::writableLocation(kind);
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    return folder.toStdString();
}

// On an X server the picture is read back from the server, so it holds what
// is on the screen: a GL picture, and the video in full window (a visible
// stay-on-top window over the whole screen), for which the whole screen is
// taken. Without one (headless, offscreen) the control draws itself.
QPixmap ScreenShotOf(QWidget* control, bool headless) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (headless || !screen || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return control->grab();
    bool fullWindow = false;
    for (const QWidget* top : QApplication::topLevelWidgets())
        fullWindow |= top->isVisible() && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
                      top->geometry().contains(screen->geometry());
    QApplication::processEvents();
    if (fullWindow)
        return screen->grabWindow(0);
    const QPoint origin = control->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, origin.x(), origin.y(), control->width(), control->height());
}

} // namespace

ViewerHost::ViewerHost(HostOptions options) : m_options(std::move(options)) {}

ViewerHost::~ViewerHost() {
    Finish();
}

std::string ViewerHost::Start(const std::vector<ControlSpec>& controls) {
    if (controls.empty())
        return "no control to show";
    // One module serves every tile: the one of the first object's class.
    const ModuleChoice choice = ChooseModule(m_options.modulePath, controls.front().classId,
                                             platform::RegistryPath(), ViewerFolder());
    if (!choice.error.empty())
        return choice.error;
    const std::string& path = choice.path;
    if (std::string error = m_module.Open(path); !error.empty())
        return error;
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(m_module.Symbol("DllGetClassObject"));
    if (!getClassObject)
        return path + " is not a control module (no DllGetClassObject)";
    control::IControlFactory* factory = nullptr;
    for (const ControlSpec& tileSpec : controls) {
        const std::string classId =
            tileSpec.classId.empty() ? choice.classId : ClassIdFromPage(tileSpec.classId);
        factory = nullptr;
        if (getClassObject(classId.c_str(), &factory) != control::kS_OK || !factory)
            return path + " does not hold the class " + classId;
    }
    if (getClassObject(control::kPropertyPageClassId, &m_pageFactory) != control::kS_OK)
        m_pageFactory = nullptr;

    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(QStringLiteral("Tavrel Viewer"));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        control::ITavrelControl* made = factory->CreateInstance(m_window.get());
        if (!made)
            return "the class " + choice.classId + " of " + path + " is not a control";
        m_tiles.push_back({made});
    }
    LayOut(controls);
    // The folders are set as a page would set them, before any of its calls;
    // the page may set others.
    const std::string recordFolder =
        FolderOrDefault(m_options.recordDir, QStandardPaths::MoviesLocation);
    const std::string snapshotFolder =
        FolderOrDefault(m_options.snapshotDir, QStandardPaths::PicturesLocation);
    for (Tile& tile : m_tiles) {
        SetFolder(tile, control::kSetRecordPath, recordFolder);
        SetFolder(tile, control::kSetSnapshotPath, snapshotFolder);
    }
    m_window->show();
    qApp->installEventFilter(this);

    if (m_options.quitAfterSeconds)
        QTimer::singleShot(static_cast<int>(*m_options.quitAfterSeconds * 1000), this,
                           [this] { Quit(); });

    // Without a call of a method the page's load script runs: StartRun on
    // every control; each after the first then mutes its tile.
    const bool anyMethod =
        std::any_of(m_options.calls.begin(), m_options.calls.end(), [](const std::string& line) {
            return ReadScriptLine(line).kind == ScriptLine::Kind::Call;
        });
    if (m_options.scriptFile.empty() && !anyMethod)
        for (int target = 1; target <= static_cast<int>(m_tiles.size()); ++target) {
            ScriptLine startRun = ReadScriptLine("StartRun");
            startRun.target = target;
            Queue(startRun);
            if (target > 1) {
                ScriptLine mute =
                    ReadScriptLine("command " + std::to_string(control::kCommandMute));
                mute.target = target;
                Queue(mute);
            }
        }
    for (const std::string& call : m_options.calls)
        Queue(ReadScriptLine(call));
    if (m_options.scriptFile == "-") {
        m_stdinLines =
            std::make_unique<ScriptLineSplitter>([this](std::string_view line, bool tooLong) {
                ScriptLine read = ReadScriptLine(tooLong ? std::string_view() : line);
                if (tooLong) {
                    read.kind = ScriptLine::Kind::Refused;
                    read.error = "a line longer than 64 KiB was refused";
                }
                Queue(std::move(read));
            });
        m_stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdinNotifier, &QSocketNotifier::activated, this, [this] { ReadStdin(); });
    } else {
        if (!m_options.scriptFile.empty()) {
            std::ifstream script(m_options.scriptFile, std::ios::binary);
            if (!script)
                return "can't read the script " + m_options.scriptFile;
            ScriptLineSplitter lines([this](std::string_view line, bool tooLong) {
                ScriptLine read = ReadScriptLine(tooLong ? std::string_view() : line);
                if (tooLong) {
                    read.kind = ScriptLine::Kind::Refused;
                    read.error = "a line longer than 64 KiB was refused";
                }
                Queue(std::move(read));
            });
            char chunk[8192];
            while (script.read(chunk, sizeof chunk) || script.gcount() > 0)
                lines.Feed(std::string_view(chunk, static_cast<std::size_t>(script.gcount())));
            lines.Finish();
        }
        m_inputComplete = true;
    }
    // The calls run once the window is up, from the event loop.
    QTimer::singleShot(0, this, [this] { RunNext(); });
    return {};
}

// One control fills the window above the buttons as the page placed it; a grid
// puts each control in a cell of the largest control's size, with room for the
// frame that marks the selected one.
void ViewerHost::LayOut(const std::vector<ControlSpec>& controls) {
    const int count = static_cast<int>(m_tiles.size());
    const int columns = GridColumns(count);
    const int rows = (count + columns - 1) / columns;
    const bool grid = count > 1;
    const int border = grid ? kTileBorder : 0;
    int cellWidth = 0, cellHeight = 0;
    for (const ControlSpec& tileSpec : controls) {
        cellWidth = std::max(cellWidth, tileSpec.width + 2 * border);
        cellHeight = std::max(cellHeight, tileSpec.height + 2 * border);
    }
    if (grid) {
        m_selectionFrame = new QFrame(m_window.get());
        m_selectionFrame->setAutoFillBackground(true);
        QPalette palette = m_selectionFrame->palette();
        palette.setColor(QPalette::Window, QColor(0, 120, 215));
        m_selectionFrame->setPalette(palette);
    }
    for (int i = 0; i < count; ++i) {
        const ControlSpec& tileSpec = controls[static_cast<std::size_t>(i)];
        const int left = (i % columns) * cellWidth + border;
        const int top = (i / columns) * cellHeight + border;
        control::ITavrelControl* tile = m_tiles[static_cast<std::size_t>(i)].control;
        tile->LoadProperties(tileSpec.params);
        tile->SetObjectRects({left, top, left + tileSpec.width, top + tileSpec.height},
                             {left, top, left + tileSpec.width, top + tileSpec.height});
    }
    const int tilesHeight = rows * cellHeight;
    constexpr int kButtons = 8;
    m_window->setFixedSize(std::max(columns * cellWidth, kButtons * (kButtonWidth + kButtonMargin)),
                           tilesHeight + kButtonRowHeight);

    m_muteButton = new QPushButton(QStringLiteral("Mute"), m_window.get());
    m_talkButton = new QPushButton(QStringLiteral("Talk"), m_window.get());
    m_snapshotButton = new QPushButton(QStringLiteral("Snapshot"), m_window.get());
    m_recordButton = new QPushButton(QStringLiteral("Record"), m_window.get());
    m_propertiesButton = new QPushButton(QStringLiteral("Properties"), m_window.get());
    m_fullButton = new QPushButton(QStringLiteral("Full"), m_window.get());
    m_zoomButton = new QPushButton(QStringLiteral("Zoom"), m_window.get());
    m_fitButton = new QPushButton(QStringLiteral("Fit"), m_window.get());
    int x = kButtonMargin;
    for (QPushButton* button : {m_muteButton, m_talkButton, m_snapshotButton, m_recordButton,
                                m_propertiesButton, m_fullButton, m_zoomButton, m_fitButton}) {
        button->setCheckable(button == m_muteButton || button == m_talkButton ||
                             button == m_recordButton || button == m_fitButton);
        button->setGeometry(x, tilesHeight + (kButtonRowHeight - kButtonHeight) / 2, kButtonWidth,
                            kButtonHeight);
        x += kButtonWidth + kButtonMargin;
    }
    connect(m_muteButton, &QPushButton::clicked, this, [this] {
        // The button shows the tile's state, which only a handled command changes.
        SetCheckedQuietly(m_muteButton, !m_muteButton->isChecked());
        SendWindowCommand(m_selected + 1, control::kCommandMute);
    });
    connect(m_talkButton, &QPushButton::clicked, this,
            [this](bool checked) { Call(checked ? "StartSpeak" : "StopSpeak"); });
    connect(m_snapshotButton, &QPushButton::clicked, this, [this] { TakeSnapshot(); });
    connect(m_recordButton, &QPushButton::clicked, this, [this] {
        // The button shows the selected control's state, which the call may not
        // change (a file that does not open); a new recording gets a
        // time-stamped name.
        SetCheckedQuietly(m_recordButton, !m_recordButton->isChecked());
        Call("recordAVI " + platform::TimeStampedName("Record", ".avi"));
        FollowRecordingState();
    });
    // A recording can end without a call (a failed write): the button follows.
    auto* recordPoll = new QTimer(this);
    connect(recordPoll, &QTimer::timeout, this, [this] { FollowRecordingState(); });
    recordPoll->start(250);
    connect(m_propertiesButton, &QPushButton::clicked, this, [this] { ShowProperties(); });
    connect(m_fullButton, &QPushButton::clicked, this, [this] { Call("IsFullWindow"); });
    connect(m_zoomButton, &QPushButton::clicked, this, [this] { Call("IsZoom"); });
    connect(m_fitButton, &QPushButton::clicked, this, [this](bool checked) {
        // Fit: the picture keeps its aspect inside the selected control's size.
        if (checked) {
            const QWidget* area = m_tiles[static_cast<std::size_t>(m_selected)].control->Widget();
            Call("FitWindow w=" + std::to_string(area->width()) +
                 "&h=" + std::to_string(area->height()));
        }
        Call(checked ? "IsFitWindow 1" : "IsFitWindow 0");
    });
    Select(0);
}

void ViewerHost::Select(int index) {
    if (index < 0 || index >= static_cast<int>(m_tiles.size()))
        return;
    m_selected = index;
    const Tile& tile = m_tiles[static_cast<std::size_t>(index)];
    SetCheckedQuietly(m_muteButton, tile.muted);
    SetCheckedQuietly(m_talkButton, tile.talking);
    FollowRecordingState();
    if (m_selectionFrame) {
        const QRect area = tile.control->Widget()->geometry();
        m_selectionFrame->setGeometry(
            area.adjusted(-kTileBorder, -kTileBorder, kTileBorder, kTileBorder));
        m_selectionFrame->lower();
        m_selectionFrame->show();
    }
}

// A press anywhere inside a tile selects it; the press goes on to the control.
bool ViewerHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && m_tiles.size() > 1) {
        for (QObject* o = watched; o; o = o->parent()) {
            const auto it = std::find_if(m_tiles.begin(), m_tiles.end(), [o](const Tile& tile) {
                return tile.control->Widget() == o;
            });
            if (it != m_tiles.end()) {
                Select(static_cast<int>(it - m_tiles.begin()));
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void ViewerHost::ShowProperties() {
    if (m_page) {
        m_page->Widget()->raise();
        m_page->Widget()->activateWindow();
        return;
    }
    if (!m_pageFactory || !(m_page = m_pageFactory->CreatePage(nullptr))) {
        PrintLine(FormatError("Properties", "the module has no property page"));
        return;
    }
    m_page->Widget()->show();
}

void ViewerHost::Queue(ScriptLine line) {
    if (line.kind != ScriptLine::Kind::Skip)
        m_pending.push_back(std::move(line));
}

void ViewerHost::ReadStdin() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n > 0) {
        m_stdinLines->Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    } else {
        m_stdinNotifier->setEnabled(false);
        m_stdinLines->Finish();
        m_inputComplete = true;
    }
    RunNext();
}

// One line at a time: a call that runs a nested event loop (a dialog, a box)
// may bring more input or a quit, and those wait here until it returns.
void ViewerHost::RunNext() {
    if (m_running || m_finished)
        return;
    while (!m_pending.empty()) {
        const ScriptLine line = std::move(m_pending.front());
        m_pending.pop_front();
        switch (line.kind) {
        case ScriptLine::Kind::Skip:
            break;
        case ScriptLine::Kind::Refused:
            PrintLine(FormatError("script", line.error));
            break;
        case ScriptLine::Kind::Sleep:
            m_running = true;
            QTimer::singleShot(line.number, this, [this] {
                m_running = false;
                RunNext();
            });
            return;
        case ScriptLine::Kind::Command:
            SendWindowCommand(line.target, line.number);
            break;
        case ScriptLine::Kind::Call:
            CallOn(line);
            break;
        }
        if (m_finished)
            return;
    }
    if (m_inputComplete)
        AllCallsQueued();
}

std::string ViewerHost::Prefix(int target) const {
    return m_tiles.size() > 1 ? "@" + std::to_string(target) + " " : std::string();
}

ViewerHost::Tile* ViewerHost::TileFor(int target, std::string_view what) {
    if (target >= 1 && target <= static_cast<int>(m_tiles.size()))
        return &m_tiles[static_cast<std::size_t>(target - 1)];
    PrintLine(FormatError(what, "there is no control " + std::to_string(target)));
    return nullptr;
}

void ViewerHost::Call(const std::string& line) {
    ScriptLine call = ReadScriptLine(line);
    call.target = m_selected + 1;
    CallOn(call);
}

void ViewerHost::CallOn(const ScriptLine& call) {
    Tile* tile = TileFor(call.target, call.method);
    if (!tile || m_finished)
        return;
    const control::MethodInfo* method = nullptr;
    for (const control::MethodInfo& m : tile->control->Methods())
        if (strcasecmp(m.name, call.method.c_str()) == 0)
            method = &m;
    const std::string prefix = Prefix(call.target);
    if (!method) {
        PrintLine(prefix + FormatError(call.method, "the control has no such method"));
        return;
    }
    // A method with a text argument takes the rest of the line ("" when there
    // is none); an argument given to a method without one reaches the control,
    // which refuses the call as a script engine would.
    std::vector<platform::Variant> args;
    if (method->argument == control::ArgumentKind::Text || call.argument)
        args.push_back(platform::Variant::FromText(platform::FromAnsi(call.argument.value_or(""))));
    m_running = true;
    const control::InvokeResult result = tile->control->Invoke(method->id, args);
    m_running = false;
    if (m_finished)
        return;
    if (!result.refused &&
        (method->id == control::kStartSpeak || method->id == control::kStopSpeak)) {
        tile->talking = method->id == control::kStartSpeak;
        if (tile == &m_tiles[static_cast<std::size_t>(m_selected)])
            SetCheckedQuietly(m_talkButton, tile->talking);
    }
    PrintLine(prefix + FormatResult(*method, result));
}

void ViewerHost::FollowRecordingState() {
    if (!m_tiles.empty() && !m_finished)
        SetCheckedQuietly(m_recordButton,
                          m_tiles[static_cast<std::size_t>(m_selected)].control->RecordingState() ==
                              1);
}

void ViewerHost::SetFolder(Tile& tile, int32_t methodId, const std::string& folder) {
    if (!folder.empty())
        tile.control->Invoke(methodId, {platform::Variant::FromText(platform::FromAnsi(folder))});
}

void ViewerHost::TakeSnapshot() {
    if (m_tiles.empty() || m_finished)
        return;
    // The selected tile's control appends .jpg or .bmp as the encoding gives. A name already
    // in the snapshot folder, or taken by a click earlier in the same second,
    // gets "_1", "_2", ...
    const std::string stamped = platform::TimeStampedName("Snapshot", "");
    const std::string folder = platform::ToAnsi(m_tiles[static_cast<std::size_t>(m_selected)]
                                                    .control->Invoke(control::kGetSnapshotPath, {})
                                                    .value.ToText());
    const auto taken = [&](const std::string& name) {
        const QDir dir(QString::fromStdString(folder));
        return name == m_lastSnapshotName || dir.exists(QString::fromStdString(name + ".jpg")) ||
               dir.exists(QString::fromStdString(name + ".bmp"));
    };
    std::string name = stamped;
    for (int n = 1; taken(name) && n < 1000; ++n)
        name = stamped + "_" + std::to_string(n);
    m_lastSnapshotName = name;
    Call("saveSnapshot " + name);
}

void ViewerHost::SendWindowCommand(int target, int32_t commandId) {
    Tile* tile = TileFor(target, kCommandLine);
    if (!tile || m_finished)
        return;
    const bool handled = tile->control->SendCommand(commandId);
    if (handled && commandId == control::kCommandMute) {
        tile->muted = !tile->muted;
        if (tile == &m_tiles[static_cast<std::size_t>(m_selected)])
            SetCheckedQuietly(m_muteButton, tile->muted);
    }
    PrintLine(Prefix(target) + std::string(kCommandLine) + " " + std::to_string(commandId) +
              " -> " + (handled ? "1" : "0"));
}

void ViewerHost::AllCallsQueued() {
    // A headless viewer has nobody to close it: it ends with its calls, unless
    // told how long to stay.
    if (m_options.headless && !m_options.quitAfterSeconds)
        Quit();
}

void ViewerHost::Quit() {
    // Nobody is there to answer a box now: those open are dismissed, and those
    // the control shows while it closes (a recording's stop) are printed to
    // stderr and dismissed at once.
    platform::DismissMessageBoxes();
    // The policy replaced is kept until this object goes, so that it is
    // destroyed on the GUI thread, not by a worker leaving its last box.
    m_replacedBoxes =
        platform::SetMessageBoxPolicy(std::make_shared<platform::HeadlessMessageBoxes>(true));
    Finish();
    QCoreApplication::quit();
}

void ViewerHost::Finish() {
    if (m_finished)
        return;
    m_finished = true;
    if (m_window && !m_tiles.empty() && !m_options.screenshotFile.empty()) {
        // One control: its own picture; a grid: the tiles with their frame.
        QPixmap shot;
        if (m_tiles.size() == 1) {
            shot = ScreenShotOf(m_tiles.front().control->Widget(), m_options.headless);
        } else {
            QRect area;
            for (const Tile& tile : m_tiles)
                area |= tile.control->Widget()->geometry().adjusted(-kTileBorder, -kTileBorder,
                                                                    kTileBorder, kTileBorder);
            shot = m_window->grab(area);
        }
        if (shot.save(QString::fromStdString(m_options.screenshotFile), "PNG"))
            std::fprintf(stderr, "tavrel-viewer: screenshot saved to %s\n",
                         m_options.screenshotFile.c_str());
        else
            std::fprintf(stderr, "tavrel-viewer: can't save the screenshot %s\n",
                         m_options.screenshotFile.c_str());
    }
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_page) {
        m_page->Destroy();
        m_page = nullptr;
    }
    for (Tile& tile : m_tiles)
        tile.control->Destroy();
    m_tiles.clear();
    m_window.reset();
    // Unmapped only when nothing it made lives; its code stays mapped anyway
    // (RTLD_NODELETE), since Qt may still hold metadata of its classes.
    m_module.Close();
}

} // namespace tavrel::host
