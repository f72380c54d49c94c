// QtTest's check macros in this file are the ones every file of ui_tests gets from the build.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <ostream>
#include <string>

using namespace std::chrono_literals;

namespace {

/// A check in a function of its own, which sets `finished` when the check let it go on.
struct Check {
    const char* name;
    // A plain function pointer, so only a lambda without captures fits, and whatever a check needs
    // has to be declared in its own body. QtTest's macros leave the surrounding function on a
    // failure. That is why each check gets a function to itself: a return from the test body would
    // skip the assertions about it.
    void (*run)(bool& finished);
    const char* heard = "";                 // part of the failure message
    std::chrono::milliseconds waited = 0ms; // at least this long before failing
};

/// Runs the check with GoogleTest's results caught in `results`; how long it took.
std::chrono::milliseconds runCaught(const Check& check, ::testing::TestPartResultArray& results, bool& finished) {
    QElapsedTimer clock;
    clock.start();
    {
        ::testing::ScopedFakeTestPartResultReporter spy(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // The spy lives just for this call. When the block closes, its destructor puts the
        // previous reporter back, so the caller's own EXPECTs count for the real test instead of
        // landing in `results`. Results from other threads would not be caught.
        check.run(finished);
    }
    return std::chrono::milliseconds(clock.elapsed());
}

// Becomes the last part of the test's name, so it has to be unique within one list and made of
// letters and digits. `Verify` may stand in both lists, as they belong to different suites.
std::string nameOf(const ::testing::TestParamInfo<Check>& info) { return info.param.name; }
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Check.
// Without it, a failing case would print the struct's raw bytes as its parameter.
void PrintTo(const Check& check, std::ostream* out) { *out << check.name; }

// Two empty classes instead of one: a TEST_P runs for each value given to its fixture class, so a
// shared class would run the failing checks through the holding test too, and the other way round.
class FailingQtCheck : public ::testing::TestWithParam<Check> {};
class HoldingQtCheck : public ::testing::TestWithParam<Check> {};

TEST_P(FailingQtCheck, FailsTheCaseAndEndsItsFunction) {
    ::testing::TestPartResultArray results;
    bool finished = false;
    const auto took = runCaught(GetParam(), results, finished);
    // Has to be an ASSERT, since the lines below read result 0, and an index out of range aborts
    // the program. Asking for exactly one also catches a macro that reports the same failure
    // twice.
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.GetTestPartResult(0).fatally_failed());
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find(GetParam().heard), std::string::npos)
        << results.GetTestPartResult(0).message();
    // The reported failure alone does not show that the function was left. The flag does: it is
    // set right behind the check, so it stays false if the macro returned.
    EXPECT_FALSE(finished);
    // A lower bound only. Nothing limits the time from above, so a busy machine cannot fail a case
    // by being slow, and the default of 0ms suits checks that do not wait.
    EXPECT_GE(took, GetParam().waited);
}

INSTANTIATE_TEST_SUITE_P(QtTestAssertions, FailingQtCheck,
                         ::testing::Values(Check{"Verify",
                                                 [](bool& finished) {
                                                     // The macro puts the source text of its argument
                                                     // into the message, so the expected text below
                                                     // repeats `1 + 1 == 3` with its spaces. Change one
                                                     // and the other has to follow.
                                                     QVERIFY(1 + 1 == 3);
                                                     finished = true;
                                                 },
                                                 "'1 + 1 == 3' returned FALSE."},
                                           Check{"Verify2",
                                                 [](bool& finished) {
                                                     QVERIFY2(false, "the reason");
                                                     finished = true;
                                                 },
                                                 "the reason"},
                                           Check{"Fail",
                                                 [](bool& finished) {
                                                     QFAIL("given up");
                                                     finished = true;
                                                 },
                                                 "given up"},
                                           Check{"CompareNumbers",
                                                 [](bool& finished) {
                                                     // Both text and value are reported: `2 + 2` comes
                                                     // from the source, 4 from evaluating it.
                                                     QCOMPARE(2 + 2, 5);
                                                     finished = true;
                                                 },
                                                 "Actual   (2 + 2): 4"},
                                           Check{"CompareTexts",
                                                 [](bool& finished) {
                                                     QCOMPARE(QString("alpha"), QString("beta"));
                                                     finished = true;
                                                 },
                                                 "Expected (QString(\"beta\")): \"beta\""},
                                           Check{"CompareCStrings",
                                                 [](bool& finished) {
                                                     const char* text = "alpha";
                                                     QCOMPARE(text, "beta");
                                                     finished = true;
                                                 },
                                                 "Compared values are not the same"},
                                           Check{"CompareFloatsBeyondTheirPrecision",
                                                 [](bool& finished) {
                                                     // Doubles are compared with a relative tolerance of
                                                     // about 1e-12. A difference of 0.001 is far outside
                                                     // it, whereas the holding list has a pair that falls
                                                     // within.
                                                     QCOMPARE(1.0, 1.001);
                                                     finished = true;
                                                 }},
                                           Check{"CompareOperator",
                                                 [](bool& finished) {
                                                     QCOMPARE_LT(2, 1);
                                                     finished = true;
                                                 }},
                                           Check{"TryVerify",
                                                 [](bool& finished) {
                                                     // Without a timeout of its own the macro keeps
                                                     // trying for five seconds. This case and TryCompare
                                                     // below therefore take at least ten seconds of the
                                                     // run between them.
                                                     QTRY_VERIFY(false);
                                                     finished = true;
                                                 },
                                                 "'false' returned FALSE.", 5s},
                                           Check{"TryVerifyWithTimeout",
                                                 [](bool& finished) {
                                                     QTRY_VERIFY_WITH_TIMEOUT(false, 200);
                                                     finished = true;
                                                 },
                                                 "'false' returned FALSE.", 200ms},
                                           Check{"TryVerify2WithTimeout",
                                                 [](bool& finished) {
                                                     QTRY_VERIFY2_WITH_TIMEOUT(false, "never ready", 200);
                                                     finished = true;
                                                 },
                                                 "never ready", 200ms},
                                           Check{"TryCompare",
                                                 [](bool& finished) {
                                                     QTRY_COMPARE(1, 2);
                                                     finished = true;
                                                 },
                                                 "Actual   (1): 1", 5s},
                                           Check{"TryCompareWithTimeout",
                                                 [](bool& finished) {
                                                     QTRY_COMPARE_WITH_TIMEOUT(1, 2, 200);
                                                     finished = true;
                                                 },
                                                 "Expected (2): 2", 200ms},
                                           Check{"TryCompareOperatorWithTimeout",
                                                 [](bool& finished) {
                                                     QTRY_COMPARE_GE_WITH_TIMEOUT(1, 2, 200);
                                                     finished = true;
                                                 },
                                                 "", 200ms},
                                           Check{"TryVerifyOfAConditionThatComesTooLate",
                                                 [](bool& finished) {
                                                     bool ready = false;
                                                     // The context object of the single shot. The check
                                                     // gives up before the 1000 ms are over, and leaving
                                                     // the function destroys `timers`, which cancels the
                                                     // pending call. Without it the lambda could write to
                                                     // `ready` after that variable is gone, while a later
                                                     // test pumps events. Declared after `ready`, it is
                                                     // also destroyed first.
                                                     QObject timers;
                                                     QTimer::singleShot(1000, &timers, [&] { ready = true; });
                                                     QTRY_VERIFY_WITH_TIMEOUT(ready, 200);
                                                     finished = true;
                                                 },
                                                 "'ready' returned FALSE.", 200ms}),
                         nameOf);

TEST_P(HoldingQtCheck, LetsItsFunctionGoOnSilently) {
    ::testing::TestPartResultArray results;
    bool finished = false;
    runCaught(GetParam(), results, finished);
    // Any caught result is an error here, even one that is no failure. Passing on each message as
    // a failure of this test shows what the macro said, where a bare count would not.
    for (int i = 0; i < results.size(); ++i) ADD_FAILURE() << results.GetTestPartResult(i).message();
    EXPECT_TRUE(finished);
}

INSTANTIATE_TEST_SUITE_P(QtTestAssertions, HoldingQtCheck,
                         ::testing::Values(Check{"Verify",
                                                 [](bool& finished) {
                                                     QVERIFY(1 + 1 == 2);
                                                     finished = true;
                                                 }},
                                           Check{"CompareFloatsFuzzily",
                                                 [](bool& finished) {
                                                     // In binary doubles the sum is 0.30000000000000004,
                                                     // which == would tell apart from 0.3. The relative
                                                     // difference is near 1e-16, so the fuzzy comparison
                                                     // accepts it.
                                                     QCOMPARE(0.1 + 0.2, 0.3);
                                                     finished = true;
                                                 }},
                                           Check{"CompareCStringsByTheirText",
                                                 [](bool& finished) {
                                                     // A copy with an address of its own. Two equal
                                                     // literals may share one address, and then comparing
                                                     // the pointers would pass as well and the case would
                                                     // prove nothing about the text.
                                                     const std::string same = "same";
                                                     QCOMPARE("same", same.c_str());
                                                     finished = true;
                                                 }},
                                           Check{"TryVerifyPumpsTheEventLoop",
                                                 [](bool& finished) {
                                                     bool ready = false;
                                                     QObject timers;
                                                     // Fires only if the event loop runs while the macro
                                                     // waits, so a macro that merely slept would never
                                                     // see `ready` turn true.
                                                     QTimer::singleShot(50, &timers, [&] { ready = true; });
                                                     QTRY_VERIFY(ready);
                                                     finished = true;
                                                 }},
                                           Check{"TryComparePumpsTheEventLoop",
                                                 [](bool& finished) {
                                                     int ticks = 0;
                                                     QTimer timer;
                                                     QObject::connect(&timer, &QTimer::timeout, [&] {
                                                         // Stopping at the third tick keeps the count at 3. A
                                                         // timer left running could go from 2 past 3 between
                                                         // two tries of the macro, and the comparison would
                                                         // miss it.
                                                         if (++ticks == 3) timer.stop();
                                                     });
                                                     timer.start(20);
                                                     QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, 2000);
                                                     finished = true;
                                                 }}),
                         nameOf);

// A test apart from the lists, because a skip is neither a fatal failure nor silence and so fits
// neither suite. The spy also keeps the skip from marking this test itself as skipped.
TEST(QtTestAssertions, SkipSkipsTheCase) {
    ::testing::TestPartResultArray results;
    bool finished = false;
    runCaught({"Skip",
               [](bool& finished) {
                   QSKIP("not here");
                   finished = true;
               }},
              results, finished);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.GetTestPartResult(0).skipped());
    EXPECT_FALSE(finished);
}

} // namespace
