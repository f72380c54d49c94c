#pragma once

#include <gtest/gtest.h>

#include <QTest>

// Waits that GoogleTest hears of: QtTest's QTRY_* macros report a time-out to QtTest's own
// result log, which no GoogleTest case reads, and only return from the function.

/// Pumps the event loop until the condition holds or five seconds pass, then checks it.
#define EXPECT_EVENTUALLY(condition)                                                                \
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << "never true: " #condition
#define ASSERT_EVENTUALLY(condition)                                                                \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << "never true: " #condition

/// As ASSERT_EQ, after pumping the event loop until the two are equal or five seconds pass.
#define ASSERT_EVENTUALLY_EQ(actual, expected)                                                      \
    do {                                                                                            \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000);                        \
        ASSERT_EQ(actual, expected);                                                                \
    } while (false)
#define EXPECT_EVENTUALLY_EQ(actual, expected)                                                      \
    do {                                                                                            \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000);                        \
        EXPECT_EQ(actual, expected);                                                                \
    } while (false)
