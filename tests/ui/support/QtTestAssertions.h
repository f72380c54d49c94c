/*
 * Replaces QtTest's check macros with GoogleTest assertions. The helper templates decide equality
 * or truth and return an AssertionResult carrying the failure text; the macros at the end pass
 * them to GoogleTest together with the source text of the expressions. The order matters: QTest is
 * included first so that its macros exist, then they are undefined, then defined anew. The waiting
 * variants pump the event loop until their condition holds and then run the matching plain check,
 * which alone decides the outcome.
 */
#pragma once

// QtTest's check macros as GoogleTest assertions. The build includes this header first in every
// file of ui_tests: QtTest's own macros report a failure only to QtTest's result log, which no
// GoogleTest case reads, and just return, so a failed check or a wait that timed out would pass.
// The macros below keep QtTest's meaning and, like QtTest's, end the (void) function they fail in.
// Those with no GoogleTest counterpart here do not compile.

#include "ui/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTest>

#include <cmath>
#include <type_traits>

namespace qtTestAssertions {

// Both pointer types are needed: the literal "ab" bound to a const A& deduces A as char[3], which
// decays to char* and not const char*.
template <typename T>
constexpr bool isCString = std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;

/// QtTest's equality of floating-point values: fuzzy, with NaN equal to NaN and infinities by sign.
template <typename T>
bool sameFloating(T actual, T expected) {
    // The class of the expected value chooses the comparison, so a NaN or an infinity never
    // reaches the fuzzy functions as the expected side.
    switch (std::fpclassify(expected)) {
    case FP_INFINITE:
        return std::isinf(actual) && (actual < 0) == (expected < 0);
    case FP_NAN:
        return std::isnan(actual);
    case FP_NORMAL:
        // qFuzzyCompare works relative to the size of the numbers and is of no use near zero. An
        // expected value that is itself almost zero, such as 1e-13 as a double, therefore falls
        // through to the absolute check.
        if (!qFuzzyIsNull(expected)) return qFuzzyCompare(actual, expected);
        [[fallthrough]];
    default:
        // Covers zero, subnormal and tiny normal values: expected 0.0 and actual 1e-13 count as
        // equal, while actual 0.1 does not.
        return qFuzzyIsNull(actual);
    }
}

/// QCOMPARE's equality: floating-point values fuzzily and C strings by their text, as QtTest does.
template <typename A, typename B>
bool same(const A& actual, const B& expected) {
    // Both sides have to be floating point; an int against a double goes to the plain == below and
    // is compared exactly.
    if constexpr (std::is_floating_point_v<A> && std::is_floating_point_v<B>) {
        using Common = std::common_type_t<A, B>;
        // The explicit type converts a float and a double to double; deduction from two different
        // types would not compile.
        return sameFloating<Common>(actual, expected);
    } else if constexpr (isCString<A> && isCString<B>) {
        // Compares the characters rather than the addresses. qstrcmp also accepts null: two null
        // pointers are equal, and a null differs from any string.
        return qstrcmp(actual, expected) == 0;
    } else {
        return actual == expected;
    }
}

// ASSERT_PRED_FORMAT2 fixes this parameter order: the source texts of both expressions, then their
// values. The values are printed with PrintToString, which picks up the printers for Qt's text
// types included above.
template <typename A, typename B>
::testing::AssertionResult compared(const char* actualText, const char* expectedText, const A& actual,
                                    const B& expected) {
    if (same(actual, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Compared values are not the same\n   Actual   (" << actualText
                                         << "): " << ::testing::PrintToString(actual) << "\n   Expected ("
                                         << expectedText << "): " << ::testing::PrintToString(expected);
}

template <typename T>
::testing::AssertionResult verified(const char* statementText, const T& statement) {
    // The explicit cast also accepts types that convert to bool only explicitly, such as
    // std::optional.
    if (static_cast<bool>(statement)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << statementText << "' returned FALSE.";
}

} // namespace qtTestAssertions

#undef QVERIFY
#undef QVERIFY2
#undef QFAIL
#undef QSKIP
#undef QCOMPARE
#undef QCOMPARE_EQ
#undef QCOMPARE_NE
#undef QCOMPARE_LT
#undef QCOMPARE_LE
#undef QCOMPARE_GT
#undef QCOMPARE_GE
#undef QTRY_VERIFY
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#undef QTRY_COMPARE_GE
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#undef QEXPECT_FAIL
#undef QFETCH
#undef QFETCH_GLOBAL
#undef QTEST
#undef QVERIFY_THROWS_EXCEPTION
#undef QVERIFY_THROWS_NO_EXCEPTION
#undef QVERIFY_EXCEPTION_THROWN

// Expands to an assertion that can still be streamed into, which is how QVERIFY2 appends its
// description.
#define QVERIFY(statement) ASSERT_PRED_FORMAT1(::qtTestAssertions::verified, statement)
#define QVERIFY2(statement, description) QVERIFY(statement) << (description)
#define QFAIL(message) FAIL() << (message)
// The extra arguments, such as QtTest's skip mode, are accepted and dropped.
#define QSKIP(statement, ...) GTEST_SKIP() << (statement)
#define QCOMPARE(actual, expected) ASSERT_PRED_FORMAT2(::qtTestAssertions::compared, actual, expected)
// Unlike QCOMPARE, this and the macros below use the plain operators: floating-point values are
// compared exactly and C strings by address.
#define QCOMPARE_EQ(lhs, rhs) ASSERT_EQ(lhs, rhs)
#define QCOMPARE_NE(lhs, rhs) ASSERT_NE(lhs, rhs)
#define QCOMPARE_LT(lhs, rhs) ASSERT_LT(lhs, rhs)
#define QCOMPARE_LE(lhs, rhs) ASSERT_LE(lhs, rhs)
#define QCOMPARE_GT(lhs, rhs) ASSERT_GT(lhs, rhs)
#define QCOMPARE_GE(lhs, rhs) ASSERT_GE(lhs, rhs)

// Pumps the event loop until the condition holds or the time (in milliseconds) is up, then checks.
#define VORLANE_QTRY_AFTER_WAITING(condition, timeout, check)                                                          \
    do {                                                                                                               \
        static_cast<void>(QTest::qWaitFor([&]() -> bool { return static_cast<bool>(condition); }, timeout));           \
        check;                                                                                                         \
    } while (false)

// The expression is evaluated on every poll and once more in the final check, so it has to bear
// repetition; one that consumes something, such as taking an item from a queue, could pass the
// wait and fail the check.
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) VORLANE_QTRY_AFTER_WAITING(expr, timeout, QVERIFY(expr))
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)                                                    \
    VORLANE_QTRY_AFTER_WAITING(expr, timeout, QVERIFY2(expr, messageExpression))
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 5000)
// Waits with the same equality that QCOMPARE checks afterwards; with a plain == a fuzzy match
// would sit out the whole time-out.
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                                             \
    VORLANE_QTRY_AFTER_WAITING(::qtTestAssertions::same(expr, expected), timeout, QCOMPARE(expr, expected))
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)
// The parentheses keep an operand whole: without them, x & 1 compared with y would parse as x & (1
// == y).
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(lhs, rhs, timeout)                                                                \
    VORLANE_QTRY_AFTER_WAITING((lhs) == (rhs), timeout, ASSERT_EQ(lhs, rhs))
#define QTRY_COMPARE_NE_WITH_TIMEOUT(lhs, rhs, timeout)                                                                \
    VORLANE_QTRY_AFTER_WAITING((lhs) != (rhs), timeout, ASSERT_NE(lhs, rhs))
#define QTRY_COMPARE_LT_WITH_TIMEOUT(lhs, rhs, timeout)                                                                \
    VORLANE_QTRY_AFTER_WAITING((lhs) < (rhs), timeout, ASSERT_LT(lhs, rhs))
#define QTRY_COMPARE_LE_WITH_TIMEOUT(lhs, rhs, timeout)                                                                \
    VORLANE_QTRY_AFTER_WAITING((lhs) <= (rhs), timeout, ASSERT_LE(lhs, rhs))
#define QTRY_COMPARE_GT_WITH_TIMEOUT(lhs, rhs, timeout)                                                                \
    VORLANE_QTRY_AFTER_WAITING((lhs) > (rhs), timeout, ASSERT_GT(lhs, rhs))
#define QTRY_COMPARE_GE_WITH_TIMEOUT(lhs, rhs, timeout)                                                                \
    VORLANE_QTRY_AFTER_WAITING((lhs) >= (rhs), timeout, ASSERT_GE(lhs, rhs))
#define QTRY_COMPARE_EQ(lhs, rhs) QTRY_COMPARE_EQ_WITH_TIMEOUT(lhs, rhs, 5000)
#define QTRY_COMPARE_NE(lhs, rhs) QTRY_COMPARE_NE_WITH_TIMEOUT(lhs, rhs, 5000)
#define QTRY_COMPARE_LT(lhs, rhs) QTRY_COMPARE_LT_WITH_TIMEOUT(lhs, rhs, 5000)
#define QTRY_COMPARE_LE(lhs, rhs) QTRY_COMPARE_LE_WITH_TIMEOUT(lhs, rhs, 5000)
#define QTRY_COMPARE_GT(lhs, rhs) QTRY_COMPARE_GT_WITH_TIMEOUT(lhs, rhs, 5000)
#define QTRY_COMPARE_GE(lhs, rhs) QTRY_COMPARE_GE_WITH_TIMEOUT(lhs, rhs, 5000)

// No GoogleTest case would hear of these.
#define VORLANE_QTEST_UNSUPPORTED(name, instead)                                                                       \
    static_assert(false, name " reports only to QtTest's log: use " instead)
#define QEXPECT_FAIL(...) VORLANE_QTEST_UNSUPPORTED("QEXPECT_FAIL", "a check of the actual behaviour")
// The assertion fires only where the macro is used. The adjacent literals join into one message:
// "QFETCH reports only to QtTest's log: use TEST_P with a table of cases".
#define QFETCH(...) VORLANE_QTEST_UNSUPPORTED("QFETCH", "TEST_P with a table of cases")
#define QFETCH_GLOBAL(...) VORLANE_QTEST_UNSUPPORTED("QFETCH_GLOBAL", "TEST_P with a table of cases")
#define QTEST(...) VORLANE_QTEST_UNSUPPORTED("QTEST", "TEST_P with a table of cases")
#define QVERIFY_THROWS_EXCEPTION(...) VORLANE_QTEST_UNSUPPORTED("QVERIFY_THROWS_EXCEPTION", "ASSERT_THROW")
#define QVERIFY_THROWS_NO_EXCEPTION(...) VORLANE_QTEST_UNSUPPORTED("QVERIFY_THROWS_NO_EXCEPTION", "ASSERT_NO_THROW")
#define QVERIFY_EXCEPTION_THROWN(...) VORLANE_QTEST_UNSUPPORTED("QVERIFY_EXCEPTION_THROWN", "ASSERT_THROW")
