/*
 * Checks how a later instance of the program hands a request to the one that already holds a
 * channel path. claim() decides who the holder is, onRequest produces the holder's answer, and
 * handOver() sends a request and waits for that answer or its time-out. Both ends often live in
 * this one process, so the sender has to block on a second thread while the test's thread runs the
 * event loop that serves the holder.
 */
#include "ui/InstanceChannel.h"

#include "e2e/E2ESupport.h"
#include "support/ProbeProcess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <future>

namespace {

/// Hands the request over on another thread while this one runs the event loop.
std::optional<QString> handOverWhilePumping(const InstanceChannel& channel, const QString& request) {
    // The async policy forces a real thread. A deferred task would start only in get(), so
    // wait_for() would not report ready and the loop below would not end. Capturing by reference
    // holds because get() waits for the task before this function returns.
    auto answer = std::async(std::launch::async, [&] { return channel.handOver(request, 10000); });
    // handOver gives up after its own time-out, so this ends.
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(10);
    return answer.get();
}

} // namespace

TEST(InstanceChannel, TheFirstInstanceHoldsItAndALaterOneHandsItsRequestOver) {
    QTemporaryDir folder;
    const QString path = folder.filePath("vorlane-test");
    InstanceChannel first(path);
    ASSERT_TRUE(first.claim());
    std::vector<QString> heard;
    first.onRequest = [&](const QString& request) {
        heard.push_back(request);
        return InstanceChannel::headlessAnswer;
    };

    InstanceChannel later(path);
    // Failing to claim the path leaves the object usable as a sender.
    EXPECT_FALSE(later.claim());
    const QString link = "join cloudkit-local://share/0123456789abcdef0123456789abcdef#proj";
    EXPECT_EQ(handOverWhilePumping(later, link), InstanceChannel::headlessAnswer);
    EXPECT_EQ(handOverWhilePumping(later, InstanceChannel::showRequest), InstanceChannel::headlessAnswer);
    EXPECT_EQ(heard, (std::vector<QString>{link, "show"}));
}

TEST(InstanceChannel, NobodyAnswersWhenNoInstanceRuns) {
    QTemporaryDir folder;
    InstanceChannel lonely(folder.filePath("vorlane-test"));
    // Called without the helper, since there is no holder whose event loop would need to run; the
    // call returns after at most about 300 ms.
    EXPECT_EQ(lonely.handOver(InstanceChannel::showRequest, 300), std::nullopt);
}

TEST(InstanceChannel, TheChannelOfAnInstanceThatWasKilledIsTakenOver) {
    QTemporaryDir folder;
    const QString path = folder.filePath("vorlane-test");
    e2e::Workspace files;
    {
        ProbeProcess probe({VORLANE_SHELL_PROBE, files.cloud().string(), files.cache().string(), "tester", "--claim",
                            path.toStdString()});
        // Reading this line makes sure that the other process holds the path before the test tries
        // to claim it.
        ASSERT_EQ(probe.readLine(), "claimed");
        InstanceChannel meanwhile(path);
        EXPECT_FALSE(meanwhile.claim());
        // SIGKILL leaves the process no chance to clean up, so the next claim has to cope with
        // whatever it left behind. wait() makes sure it has ended before that.
        probe.kill(SIGKILL);
        probe.wait();
    }
    InstanceChannel next(path);
    EXPECT_TRUE(next.claim());
    next.onRequest = [](const QString&) { return InstanceChannel::windowAnswer; };
    InstanceChannel later(path);
    EXPECT_EQ(handOverWhilePumping(later, InstanceChannel::showRequest), InstanceChannel::windowAnswer);
}

TEST(InstanceChannel, ThePathIsPrivateToTheCloudAccount) {
    // The path depends on both the cloud folder and the account: the same pair gives the same
    // path, which is how instances find each other, and a change in either gives another.
    const QString alice = InstanceChannel::defaultPath("/home/a/.local/share/vorlane/cloud", "alice");
    EXPECT_EQ(alice, InstanceChannel::defaultPath("/home/a/.local/share/vorlane/cloud", "alice"));
    EXPECT_NE(alice, InstanceChannel::defaultPath("/home/a/.local/share/vorlane/cloud", "bob"));
    EXPECT_NE(alice, InstanceChannel::defaultPath("/tmp/other-cloud", "alice"));
    EXPECT_TRUE(QFileInfo(alice).isAbsolute());
}
