// The control's scripting calls with any dispatch id and any arguments, on a
// control without a camera (its page names port 1 of this machine, which
// nobody serves), under Qt's offscreen platform. Checks what the callers rely
// on: unknown ids and wrong counts run nothing, each result has its method's
// kind, a method without what it needs gives its empty result, nothing ever
// starts, folders read back as set, and every trace line stays one line.
//
// Input: byte 0 picks the control (no video window; video; region editor),
// byte 1 the folder the scripted dialog answers ('/' and 2*N letters; odd N
// cancels). Then calls, up to 64: the id (a signed byte), the argument count
// (0-2), and per argument a tag (empty; a 32-bit integer, 4 bytes; a text: a
// 16-bit count of UTF-16 units, 2 bytes each, so unpaired surrogates occur).
#include "control/CTavrelPlugInCtrl.h"
#include "control/ScriptingMethods.h"
#include "fuzz/DropBoxes.h"
#include "fuzz/FuzzCheck.h"
#include "platform/FolderPicker.h"
#include "platform/TextCodec.h"
#include "platform/Timing.h"
#include "platform/Trace.h"
#include "video/MainWindow.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace tavrel;
using platform::Variant;

namespace {

constexpr int kMaxCalls = 64;
constexpr std::size_t kMaxFolderChars = 260;

class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t Unit() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    std::size_t Left() const { return m_size - m_at; }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

Variant ReadArgument(Input& in) {
    switch (in.Byte() % 3) {
    case 0:
        return {};
    case 1:
        return Variant::FromInt(in.Int());
    default: {
        std::size_t units = in.Unit();
        units = std::min(units, in.Left() / 2);
        std::u16string text(units, u'\0');
        for (char16_t& c : text)
            c = in.Unit();
        return Variant::FromText(std::move(text));
    }
    }
}

bool KindMatches(control::ResultKind kind, const Variant& value) {
    switch (kind) {
    case control::ResultKind::None:
        return value.IsEmpty();
    case control::ResultKind::String:
        return value.kind == Variant::Kind::Text;
    case control::ResultKind::Integer:
        return value.kind == Variant::Kind::Integer;
    case control::ResultKind::Variant:
        return value.kind != Variant::Kind::Integer;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_invoke";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    fuzz::DropBoxes::Install();
    platform::Timing fast = platform::CurrentTiming();
    fast.httpConnectTimeoutMs = 200;
    fast.httpTotalTimeoutMs = 400;
    platform::SetTiming(fast);
    // Every trace line is one line, whatever page text it carries.
    platform::SetTraceSink([](std::string_view line) {
        for (const char c : line)
            FUZZ_CHECK(c != '\0' && c != '\n' && c != '\r');
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int controlKind = in.Byte() % 3;
    const uint8_t folderByte = in.Byte();
    const std::optional<std::u16string> picked =
        folderByte % 2 ? std::nullopt : std::optional(u"/" + std::u16string(2u * folderByte, u'd'));
    const auto oldPicker =
        platform::SetFolderPicker(std::make_shared<platform::ScriptedFolderPicker>(
            std::vector<std::optional<std::u16string>>(kMaxCalls, picked)));

    platform::PropertyBag bag;
    if (controlKind != 0)
        bag.Add(u"IP", u"127.0.0.1");
    bag.Add(u"Port", u"1");
    bag.Add(u"WebPort", u"1");
    bag.Add(u"MDMode", controlKind == 2 ? u"1" : u"0");
    auto ctrl = std::make_unique<control::CTavrelPlugInCtrl>();
    ctrl->LoadProperties(bag);
    const bool window = ctrl->MainWindowObject() != nullptr;
    FUZZ_CHECK(window == (controlKind != 0));

    std::optional<Variant> recordFolder, snapshotFolder;
    for (int call = 0; call < kMaxCalls && !in.Empty(); ++call) {
        const int32_t id = static_cast<int8_t>(in.Byte());
        std::vector<Variant> args(in.Byte() % 3);
        for (Variant& arg : args)
            arg = ReadArgument(in);

        const control::InvokeResult result = ctrl->Invoke(id, args);
        const control::ScriptingMethod* method = control::FindScriptingMethod(id);
        FUZZ_CHECK(result.found == (method != nullptr));
        if (!method) {
            FUZZ_CHECK(!result.refused && result.value.IsEmpty());
            continue;
        }
        const control::MethodInfo& info = method->info;
        const std::size_t expected = info.argument == control::ArgumentKind::Text ? 1 : 0;
        FUZZ_CHECK(result.refused == (args.size() != expected));
        if (result.refused) {
            FUZZ_CHECK(result.value.IsEmpty());
            continue;
        }
        FUZZ_CHECK(KindMatches(info.result, result.value));
        if (!window && info.needs != control::MethodNeeds::Nothing)
            FUZZ_CHECK(result.value == control::EmptyResult(info));
        // Without a camera nothing starts, and nothing is recorded.
        if (info.needs == control::MethodNeeds::StartedPipeline)
            FUZZ_CHECK(result.value == control::EmptyResult(info));
        switch (id) {
        case control::kStartRun:
            FUZZ_CHECK(result.value == Variant::FromText(u"0"));
            break;
        case control::kRecordAvi:
            FUZZ_CHECK(result.value == Variant::FromInt(-1));
            break;
        case control::kSetRecordPath:
        case control::kSetSnapshotPath:
            (id == control::kSetRecordPath ? recordFolder : snapshotFolder) =
                Variant::FromText(platform::FromAnsi(control::ArgumentText(info, args[0])));
            break;
        case control::kGetRecordPath:
        case control::kGetSnapshotPath: {
            const std::optional<Variant>& set =
                id == control::kGetRecordPath ? recordFolder : snapshotFolder;
            if (window)
                FUZZ_CHECK(result.value == set.value_or(Variant()));
            break;
        }
        case control::kOpenDirDialog: {
            const std::u16string text = result.value.ToText();
            FUZZ_CHECK(text.size() <= kMaxFolderChars);
            FUZZ_CHECK(text == (picked && picked->size() <= kMaxFolderChars ? *picked : u""));
            break;
        }
        default:
            break;
        }
    }
    if (window)
        FUZZ_CHECK(!ctrl->MainWindowObject()->PipelineStarted());
    ctrl.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    platform::SetFolderPicker(oldPicker);
    return 0;
}
