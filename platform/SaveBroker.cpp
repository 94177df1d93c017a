/*
 * Keeps the process's broker in one mutex-guarded shared pointer and implements the scripted test
 * broker. SetSaveBroker swaps the pointer, and CurrentSaveBroker fills an empty slot with an
 * UnprotectedSaveBroker. TestSaveBroker records each call with its thread, then answers from its
 * Script. An accepted dialog gets a fresh state number tied to the destination, and SaveFile
 * copies the temporary file to the destination of that number.
 */
#include "platform/SaveBroker.h"

#include "platform/SafeFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tavrel::platform {
namespace {

std::mutex g_brokerMutex;
std::shared_ptr<SaveBroker> g_broker; // guarded by g_brokerMutex

// Creates or truncates the destination (mode 0644) and copies through a 64 KiB buffer, retrying
// reads interrupted by a signal; it returns true only at end of file.
bool CopyFile(const std::string& from, const std::string& to) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!in.Valid() || !out.Valid())
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(out.Get(), buffer, static_cast<std::size_t>(got)))
            return false;
    }
}

} // namespace

TestSaveBroker::TestSaveBroker(const std::string& parent) {
    // mkdtemp fills in the X characters in place; on failure m_folder stays empty and
    // GetWriteableFolderPath answers nothing.
    std::string pattern = parent + "/protected-XXXXXX";
    if (::mkdtemp(pattern.data())) // mkdtemp makes it 0700
        m_folder = pattern;
}

TestSaveBroker::~TestSaveBroker() {
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

void TestSaveBroker::SetScript(const Script& script) {
    std::lock_guard lock(m_mutex);
    m_script = script;
}

std::vector<TestSaveBroker::Call> TestSaveBroker::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

TestSaveBroker::Call TestSaveBroker::NewCall(std::string name) {
    Call call;
    call.name = std::move(name);
    return call;
}

void TestSaveBroker::Record(Call call) {
    call.thread = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

bool TestSaveBroker::IsProtectedModeProcess() {
    Record(NewCall("IsProtectedModeProcess"));
    return true;
}

std::optional<std::string> TestSaveBroker::GetWriteableFolderPath() {
    Record(NewCall("GetWriteableFolderPath"));
    // Record has already released m_mutex, and std::mutex isn't recursive, so it is taken again
    // here rather than held across Record.
    std::lock_guard lock(m_mutex);
    if (!m_script.folderAvailable || m_folder.empty())
        return std::nullopt;
    return m_folder;
}

SaveDialogResult TestSaveBroker::ShowSaveFileDialog(const SaveDialogRequest& request) {
    Call call = NewCall("ShowSaveFileDialog");
    call.dialog = request;
    Record(std::move(call));
    std::lock_guard lock(m_mutex);
    if (!m_script.dialogOk)
        return {};
    // States start at 1; a refused dialog returns state 0 and adds nothing to m_pending.
    const uint64_t state = m_nextState++;
    m_pending.emplace_back(state, m_script.destination);
    return {true, m_script.destination, state};
}

bool TestSaveBroker::SaveFile(uint64_t saveState, const std::string& temporaryPath) {
    Call call = NewCall("SaveFile");
    call.temporaryPath = temporaryPath;
    call.saveState = saveState;
    Record(std::move(call));
    std::string destination;
    {
        std::lock_guard lock(m_mutex);
        if (!m_script.saveOk)
            return false;
        for (const auto& [state, path] : m_pending)
            if (state == saveState)
                destination = path;
    }
    // The copy runs outside the lock, so Calls isn't held up by it; an unknown state or an empty
    // scripted destination fails without copying.
    return !destination.empty() && CopyFile(temporaryPath, destination);
}

void TestSaveBroker::CancelSaveFile(uint64_t saveState) {
    Call call = NewCall("CancelSaveFile");
    call.saveState = saveState;
    Record(std::move(call));
}

std::shared_ptr<SaveBroker> SetSaveBroker(std::shared_ptr<SaveBroker> broker) {
    std::lock_guard lock(g_brokerMutex);
    std::shared_ptr<SaveBroker> previous = std::move(g_broker);
    g_broker = std::move(broker);
    return previous;
}

std::shared_ptr<SaveBroker> CurrentSaveBroker() {
    std::lock_guard lock(g_brokerMutex);
    // This also refills the slot after SetSaveBroker(nullptr), so the result is never null.
    if (!g_broker)
        g_broker = std::make_shared<UnprotectedSaveBroker>();
    return g_broker;
}

} // namespace tavrel::platform
