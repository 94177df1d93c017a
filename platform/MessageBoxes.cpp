/*
 * Keeps one process-wide box policy and the application title under one mutex, and routes every
 * box to that policy. ShowMessageBox builds the record, taking the caption from the title for
 * application boxes and passing the owner only for window boxes. The policy is fetched under the
 * lock, but Show runs outside it, so a box that blocks its thread does not stall others installing
 * a policy or reading the title.
 */
#include "platform/MessageBoxes.h"

#include "platform/TextCodec.h"

#include <cstdio>

namespace tavrel::platform {
namespace {

std::mutex g_boxMutex;
std::shared_ptr<MessageBoxPolicy> g_policy; // guarded by g_boxMutex
std::u16string g_title;                     // guarded by g_boxMutex

// Creates the silent headless policy on first use, so boxes raised before any policy is installed
// are still recorded.
std::shared_ptr<MessageBoxPolicy> CurrentPolicy() {
    std::lock_guard lock(g_boxMutex);
    if (!g_policy)
        g_policy = std::make_shared<HeadlessMessageBoxes>(false);
    return g_policy;
}

} // namespace

// Caption u"Error" with text u"a\nb" gives [box] Error: a\nb with a literal backslash, keeping
// each box on one line.
std::string FormatBoxLine(const BoxRecord& box) {
    std::string line = "[box] ";
    auto escape = [&line](std::u16string_view wide) {
        for (char c : ToAnsi(wide)) {
            if (c == '\r')
                line += "\\r";
            else if (c == '\n')
                line += "\\n";
            else
                line += c;
        }
    };
    escape(box.caption);
    line += ": ";
    escape(box.text);
    return line;
}

void HeadlessMessageBoxes::Show(const BoxRecord& box, void*) {
    if (m_print) {
        const std::string line = FormatBoxLine(box) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    std::lock_guard lock(m_mutex);
    m_records.push_back(box);
}

std::vector<BoxRecord> HeadlessMessageBoxes::Records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

void HeadlessMessageBoxes::Clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

// Installing null makes the next box create a fresh silent headless policy.
std::shared_ptr<MessageBoxPolicy> SetMessageBoxPolicy(std::shared_ptr<MessageBoxPolicy> policy) {
    std::lock_guard lock(g_boxMutex);
    std::swap(policy, g_policy);
    return policy;
}

void SetApplicationTitle(std::u16string_view title) {
    std::lock_guard lock(g_boxMutex);
    g_title = title;
}

std::u16string ApplicationTitle() {
    std::lock_guard lock(g_boxMutex);
    return g_title;
}

void ShowMessageBox(BoxKind kind, std::u16string_view caption, std::u16string_view text,
                    void* owner) {
    BoxRecord box;
    box.kind = kind;
    box.caption = kind == BoxKind::Application ? ApplicationTitle() : std::u16string(caption);
    box.text = text;
    // The policy is held by a shared pointer so that a box that blocks a thread
    // keeps its policy alive even if another one is installed meanwhile.
    CurrentPolicy()->Show(box, kind == BoxKind::Window ? owner : nullptr);
}

void ShowApplicationBox(std::u16string_view text) {
    ShowMessageBox(BoxKind::Application, {}, text);
}

void ShowWindowBox(void* owner, std::u16string_view text, std::u16string_view caption) {
    ShowMessageBox(BoxKind::Window, caption, text, owner);
}

// With a headless policy this does nothing, since its boxes never block.
void DismissMessageBoxes() {
    CurrentPolicy()->DismissAll();
}

} // namespace tavrel::platform
