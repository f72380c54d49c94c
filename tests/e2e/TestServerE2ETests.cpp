/*
 * Runs the test server as a child process and checks it from the outside: its first line of
 * output, its exit codes, and its repositories as seen by git and by a second back end on the same
 * cloud directory.
 */
#include "e2e/E2ESupport.h"
#include "support/ProbeProcess.h"

#include <chrono>

using namespace e2e;

TEST(TestServer, ServesItsCloudAndCacheOnAnEphemeralPortUntilStandardInputCloses) {
    Workspace workspace;
    ProbeProcess process({VORLANE_TESTSERVER, "--cache", workspace.cache().string(), "--cloud",
                          workspace.cloud().string(), "--account", "tester", "--port", "0", "--create", "demo",
                          "--create", "other"});
    const std::string line = process.readLine(std::chrono::seconds(60)).value_or("");
    ASSERT_TRUE(line.starts_with("listening ")) << line;
    // The prefix "listening " has 10 characters, so "listening 40123" gives 40123.
    int port = std::stoi(line.substr(10));
    ASSERT_GT(port, 0);

    for (const char* name : {"demo", "other"}) {
        CommandResult listed =
            workspace.git(workspace.root, "ls-remote git://127.0.0.1:" + std::to_string(port) + "/" + name);
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        // An empty repository has no refs to list but still exits with 0, which sets it apart from
        // the absent one below.
        EXPECT_EQ(listed.output, "");
    }
    CommandResult missing =
        workspace.git(workspace.root, "ls-remote git://127.0.0.1:" + std::to_string(port) + "/absent");
    EXPECT_NE(missing.exitCode, 0);

    // The repositories are in the cloud directory the server was given.
    auto container = CKContainer::open(workspace.cloud(), "tester");
    auto backend = Backend::make(container, std::make_shared<Store>(workspace.root / "other-cache"));
    EXPECT_EQ(backend->fetchRepositorySync("demo", CKCurrentUserDefaultName)->name, "demo");

    // Closing standard input is the signal to stop, and 0 means an orderly end. Unknown options
    // give 2.
    EXPECT_EQ(process.closeInputAndWait(std::chrono::seconds(30)), 0);
}

TEST(TestServer, RefusesUnknownOptions) {
    Workspace workspace;
    ProbeProcess process({VORLANE_TESTSERVER, "--bogus", "1"});
    EXPECT_EQ(process.closeInputAndWait(std::chrono::seconds(30)), 2);
}
