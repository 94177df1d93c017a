/*
 * Base fixture that swaps the platform's timing, message-box policy and trace sink for test
 * versions in SetUp and puts the saved ones back in TearDown. SetUp sets the receive, connect and
 * reconnect waits to 2000 ms. Boxes go to the shared m_boxes record and trace lines to m_traces,
 * which tests read through BoxTexts and Traces.
 */
#pragma once
// Base fixture of the connection tests: short waits, message boxes and trace
// lines recorded, all restored afterwards.
#include "platform/MessageBoxes.h"
#include "platform/Timing.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::test {

class NetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_savedTiming = platform::CurrentTiming();
        platform::Timing timing = m_savedTiming;
        timing.receiveTimeoutMs = 2000;
        timing.connectTimeoutMs = 2000;
        timing.reconnectMs = 2000;
        platform::SetTiming(timing);
        m_savedBoxes = platform::SetMessageBoxPolicy(m_boxes);
        // Appends take m_traceMutex, as do Traces and ClearTraces, so lines written from another
        // thread do not race the readers.
        m_savedSink = platform::SetTraceSink([this](std::string_view line) {
            std::lock_guard lock(m_traceMutex);
            m_traces.emplace_back(line);
        });
    }

    void TearDown() override {
        // Restores in the reverse order of SetUp.
        platform::SetTraceSink(m_savedSink);
        platform::SetMessageBoxPolicy(m_savedBoxes);
        platform::SetTiming(m_savedTiming);
    }

    static void SetTimes(int32_t receiveTimeoutMs, int32_t connectTimeoutMs) {
        // Starts from the current timing, so reconnectMs as set in SetUp is kept.
        platform::Timing timing = platform::CurrentTiming();
        timing.receiveTimeoutMs = receiveTimeoutMs;
        timing.connectTimeoutMs = connectTimeoutMs;
        platform::SetTiming(timing);
    }

    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const platform::BoxRecord& box : m_boxes->Records()) {
            // A box of any other kind fails the test, but its text is still returned.
            EXPECT_EQ(box.kind, platform::BoxKind::Application);
            texts.push_back(box.text);
        }
        return texts;
    }

    std::vector<std::string> Traces() const {
        std::lock_guard lock(m_traceMutex);
        return m_traces;
    }

    void ClearTraces() {
        std::lock_guard lock(m_traceMutex);
        m_traces.clear();
    }

    // Whole milliseconds, truncated by duration_cast.
    static int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    // Protected so tests can read and clear the records directly; shared because the message-box
    // policy slot holds it too while the test runs.
    std::shared_ptr<platform::HeadlessMessageBoxes> m_boxes =
        std::make_shared<platform::HeadlessMessageBoxes>();

  private:
    platform::Timing m_savedTiming;
    std::shared_ptr<platform::MessageBoxPolicy> m_savedBoxes;
    platform::TraceSink m_savedSink;
    mutable std::mutex m_traceMutex;
    std::vector<std::string> m_traces; // guarded by m_traceMutex
};

} // namespace tavrel::test
