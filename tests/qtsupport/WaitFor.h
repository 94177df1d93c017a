#pragma once
// Waiting for a condition while Qt's events run, in GoogleTest suites. QTest's
// QTRY_ macros report to QTest's own runner: under GoogleTest their failures
// would go unnoticed, so the suites use these instead.
#include <QTest>

#include <gtest/gtest.h>

// Runs events until `condition` holds or `timeoutMs` have passed; true when it held.
#define TAVREL_WAIT_FOR(condition, timeoutMs)                                                      \
    QTest::qWaitFor([&]() -> bool { return static_cast<bool>(condition); }, timeoutMs)

#define ASSERT_SOON(condition, timeoutMs)                                                          \
    ASSERT_TRUE(TAVREL_WAIT_FOR(condition, timeoutMs))                                             \
        << "not within " << (timeoutMs) << " ms: " #condition

#define EXPECT_SOON(condition, timeoutMs)                                                          \
    EXPECT_TRUE(TAVREL_WAIT_FOR(condition, timeoutMs))                                             \
        << "not within " << (timeoutMs) << " ms: " #condition

#define ASSERT_SOON_EQ(actual, expected, timeoutMs)                                                \
    do {                                                                                           \
        (void)TAVREL_WAIT_FOR((actual) == (expected), timeoutMs);                                  \
        ASSERT_EQ(actual, expected) << "after " << (timeoutMs) << " ms";                           \
    } while (0)
