// Two machines of one user on one PostgreSQL cloud: each with its own git server, object cache and
// back end, signed in as the same account.

#include "E2ESupport.h"
#include "cloud/CloudKitHelpers.h"
#include "support/PostgresServer.h"

namespace e2e {
namespace {

/// One machine: its back end on the shared cloud, its cache and its git server on an ephemeral port.
struct Machine {
    // Port 0 lets several machines run side by side in one process, each on a free port. The
    // lambda copies the server pointer instead of capturing this, so the accept loop does not
    // depend on the machine's lifetime.
    Machine(const std::string& cloud, const std::string& account, const std::filesystem::path& cache)
        : container(CKContainer::open(cloud, account)),
          store(std::make_shared<Store>(cache)),
          backend(Backend::make(container, store)),
          server(Server::make({backend, store}, 0)) {
        serverQueue().async([server = server] { server->acceptLoop(); });
    }
    // Shutting the listening socket down ends the wait for connections, so the accept loop can
    // finish. The steps after it still use the store and the back end, so the cloud has to outlive
    // the machine.
    ~Machine() {
        ::shutdown(server->socket.descriptor(), SHUT_RDWR);
        // Let the fetcher thread finish its pass before the process ends.
        Object settle(ObjectType::blob, toBytes("settle"));
        store->writeObject(settle);
        backend->fetchObjects({settle.id}, Repository());
    }
    std::string url(const std::string& name) const {
        return "git://127.0.0.1:" + std::to_string(server->port()) + "/" + name;
    }

    // Members are initialised in the order they are declared here, and each later one is built
    // from the earlier ones, so the order has to stay.
    std::shared_ptr<CKContainer> container;
    std::shared_ptr<Store> store;
    std::shared_ptr<Backend> backend;
    std::shared_ptr<Server> server;
};

// Both machines are signed in as alice but have separate caches, so an object pushed through one
// can reach the other only by way of the database. The repository "demo" starts out empty, and
// source holds commits that have not been pushed yet.
class TwoMachinesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first so that a skipped test does not try to start a database.
        SKIP_OR_FAIL_WITHOUT_POSTGRES();
        cloud = std::make_unique<PostgresServer>();
        ::setenv("XDG_CACHE_HOME", (workspace.root / "asset-copies").c_str(), 1);
        // The accounts are prepared before the machines below open the cloud as alice.
        cloud->prepareCloud({"alice", "bob"});
        laptop = std::make_unique<Machine>(cloud->uri(), "alice", workspace.root / "laptop" / "Objects");
        desktop = std::make_unique<Machine>(cloud->uri(), "alice", workspace.root / "desktop" / "Objects");
        laptop->backend->createRepositorySync("demo");
        source = workspace.newRepository("source");
        workspace.commit(source, 4, "laptop");
    }

    std::string head(const std::filesystem::path& directory) const {
        std::string id = workspace.gitOK(directory, "rev-parse HEAD");
        // An id is 40 hexadecimal digits, and the cut drops the newline that git prints after it.
        return id.substr(0, 40);
    }
    std::string remoteMaster(const Machine& machine) const {
        std::string line = workspace.gitOK(workspace.root, "ls-remote " + machine.url("demo") + " refs/heads/master");
        // The line starts with the id, followed by a tab and the ref name. If the branch does not
        // exist the output is empty, and so is the result, which the restart test relies on.
        return line.substr(0, std::min<std::size_t>(40, line.size()));
    }

    LogCapture log;
    Workspace workspace;
    // Declared before the machines, so it is destroyed after them: their destructors still use
    // back ends that are connected to this database.
    std::unique_ptr<PostgresServer> cloud;
    std::unique_ptr<Machine> laptop, desktop;
    std::filesystem::path source;
};

TEST_F(TwoMachinesE2E, APushFromOneMachineIsClonedFetchedAndPushedBackFromTheOther) {
    workspace.gitOK(source, "push -q " + laptop->url("demo") + " master");

    auto clone = workspace.root / "desktop-clone";
    workspace.gitOK(workspace.root, "clone -q " + desktop->url("demo") + " " + clone.string());
    EXPECT_EQ(head(clone), head(source));
    workspace.gitOK(clone, "fsck --full --no-dangling");

    workspace.commit(clone, 3, "desktop");
    workspace.gitOK(clone, "push -q origin master");
    workspace.gitOK(source, "fetch -q " + laptop->url("demo") + " master");
    EXPECT_EQ(workspace.gitOK(source, "rev-parse FETCH_HEAD").substr(0, 40), head(clone));
    // With --ff-only the merge fails unless the fetched master descends from the local one, so it
    // also shows that the desktop's push kept the laptop's history.
    workspace.gitOK(source, "merge -q --ff-only FETCH_HEAD");
    workspace.gitOK(source, "fsck --full --no-dangling");
    EXPECT_EQ(remoteMaster(*laptop), head(clone));
}

TEST_F(TwoMachinesE2E, AnInvitedAccountOnItsOwnMachineJoinsByTheLinkClonesAndPushes) {
    workspace.gitOK(source, "push -q " + laptop->url("demo") + " master");
    CKContainer::setUpAccount(cloud->uri(), "bob", "bob@example.com", {});
    // A local object, so bob's machine is gone before the fixture takes the database down.
    Machine bobs(cloud->uri(), "bob", workspace.root / "bobs" / "Objects");
    laptop->backend->addContributorSync("bob@example.com",
                                        *laptop->backend->fetchRepositorySync("demo", CKCurrentUserDefaultName));
    // The repository is fetched again because the copy passed to addContributorSync was read
    // before the invitation.
    auto link = laptop->backend->fetchRepositorySync("demo", CKCurrentUserDefaultName)->shareURL;
    ASSERT_TRUE(link);
    bobs.backend->acceptShareSync(fetchShareMetadata(*bobs.container, *link));

    // The repository belongs to alice, so bob's path has her user record name in front, while she
    // reaches it by its plain name.
    std::string path = laptop->container->account().userRecordName + "/demo";
    auto clone = workspace.root / "bobs-clone";
    workspace.gitOK(workspace.root, "clone -q " + bobs.url(path) + " " + clone.string());
    EXPECT_EQ(head(clone), head(source));
    workspace.commit(clone, 2, "bob");
    workspace.gitOK(clone, "push -q origin master");
    // Alice's desktop took no part in the push, so seeing bob's commit there shows that it went
    // into the shared repository and not into a copy of his own.
    EXPECT_EQ(remoteMaster(*desktop), head(clone));
    workspace.gitOK(clone, "fsck --full --no-dangling");
}

TEST_F(TwoMachinesE2E, TwoMachinesPushingToOneBranchAtOnceGiveOneWinnerAndOneClearRefusal) {
    workspace.gitOK(source, "push -q " + laptop->url("demo") + " master");
    auto onLaptop = workspace.root / "on-laptop", onDesktop = workspace.root / "on-desktop";
    workspace.gitOK(workspace.root, "clone -q " + laptop->url("demo") + " " + onLaptop.string());
    workspace.gitOK(workspace.root, "clone -q " + desktop->url("demo") + " " + onDesktop.string());
    workspace.commit(onLaptop, 2, "from-laptop");
    workspace.commit(onDesktop, 2, "from-desktop");

    RunningCommand first(workspace.gitCommand(onLaptop, "push origin master"));
    RunningCommand second(workspace.gitCommand(onDesktop, "push origin master"));
    CommandResult a = first.wait(), b = second.wait();
    // Compares two booleans, so it holds only when exactly one push succeeded. Both winning and
    // both losing fail here.
    ASSERT_NE(a.exitCode == 0, b.exitCode == 0) << a.output << "\n---\n" << b.output;
    const CommandResult& refused = a.exitCode == 0 ? b : a;
    // The loser can be stopped at different points, by its own git or by one of two servers, so
    // either word is accepted.
    EXPECT_TRUE(refused.output.find("rejected") != std::string::npos ||
                refused.output.find("failed") != std::string::npos)
        << refused.output;
    std::string winner = head(a.exitCode == 0 ? onLaptop : onDesktop);
    // Both machines have to agree on the winner, including the one whose push was refused.
    EXPECT_EQ(remoteMaster(*laptop), winner);
    EXPECT_EQ(remoteMaster(*desktop), winner);
}

TEST_F(TwoMachinesE2E, ADatabaseRestartDuringAPushLeavesItWholeOrAbsentAndARetrySucceeds) {
    // The additional commits make the push larger, so that the restart is more likely to fall into
    // it. The test does not depend on that: the branches below accept both a finished and a failed
    // push.
    workspace.commit(source, 40, "more");
    RunningCommand push(workspace.gitCommand(source, "push " + laptop->url("demo") + " master"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cloud->stop();
    cloud->start();
    CommandResult result = push.wait();

    // Asks the desktop, which did not handle the push, so the answer comes from the database and
    // not from the laptop's memory.
    std::string seen = remoteMaster(*desktop);
    if (result.exitCode == 0) {
        EXPECT_EQ(seen, head(source));
    } else {
        // Nothing was pushed to "demo" before, so a failed push has to leave no master at all. The
        // retry then uses the same laptop server, which has to recover from the lost connection.
        EXPECT_EQ(seen, "") << "a failed push leaves no branch behind";
        workspace.gitOK(source, "push -q " + laptop->url("demo") + " master");
    }
    auto clone = workspace.root / "after-restart";
    workspace.gitOK(workspace.root, "clone -q " + desktop->url("demo") + " " + clone.string());
    EXPECT_EQ(head(clone), head(source));
    workspace.gitOK(clone, "fsck --full --no-dangling");
}

TEST_F(TwoMachinesE2E, DuringAnOutageClientsHearOfTheCloudAndTheFirstRequestsAfterItSucceed) {
    workspace.gitOK(source, "push -q " + laptop->url("demo") + " master");
    // Both machines talk to the database once before the outage, so each may hold connections that
    // the stop will break.
    EXPECT_EQ(remoteMaster(*laptop), head(source));
    EXPECT_EQ(remoteMaster(*desktop), head(source));

    cloud->stop();
    CommandResult down = workspace.git(workspace.root, "ls-remote " + laptop->url("demo"));
    EXPECT_NE(down.exitCode, 0);
    // An outage must not look like a missing repository, or a user could believe that the data is
    // gone. The message has to name the cloud server instead.
    EXPECT_EQ(down.output.find("does not exist"), std::string::npos) << down.output;
    EXPECT_NE(down.output.find("cloud server"), std::string::npos) << down.output;

    cloud->start();
    // The first request on each machine has to succeed without a retry by the client, although its
    // earlier connections ended with the stop.
    EXPECT_EQ(remoteMaster(*desktop), head(source)) << "the desktop's connections closed while idle";
    EXPECT_EQ(remoteMaster(*laptop), head(source));
    workspace.commit(source, 2, "after");
    // Pushes through one machine and reads through the other, so writing and sharing are shown to
    // work again as well.
    workspace.gitOK(source, "push -q " + desktop->url("demo") + " master");
    EXPECT_EQ(remoteMaster(*laptop), head(source));
}

} // namespace
} // namespace e2e
