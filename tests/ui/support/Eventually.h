#pragma once

#include <gtest/gtest.h>

#include <QTest>

// Waits for GoogleTest, also in a function that returns a value or (EXPECT_) that goes on after a
// time-out; QtTest's QTRY_* are fatal assertions here (support/QtTestAssertions.h).

/// Pumps the event loop until the condition holds or five seconds pass, then checks it.
#define EXPECT_EVENTUALLY(condition)                                                                                   \
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << "never true: " #condition
#define ASSERT_EVENTUALLY(condition)                                                                                   \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << "never true: " #condition

/// As ASSERT_EQ, after pumping the event loop until the two are equal or five seconds pass.
#define ASSERT_EVENTUALLY_EQ(actual, expected)                                                                         \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000);                                           \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (false)
#define EXPECT_EVENTUALLY_EQ(actual, expected)                                                                         \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000);                                           \
        EXPECT_EQ(actual, expected);                                                                                   \
    } while (false)
