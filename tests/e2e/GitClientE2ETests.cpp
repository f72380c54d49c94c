/*
 * Runs real git commands, and hand-written request lines, against a server that accepts
 * connections inside the test process. A test fills a cloud repository by a push or with upload(),
 * lets git clone, fetch, push or break off, and then checks git's exit code and output, the
 * captured log and the refs reloaded from the cloud directory. The server works on other threads,
 * so the log and connection checks poll with a time limit instead of looking once. Reloads go
 * through a new back end with a store directory of its own, so they show what was saved rather
 * than what the server still holds.
 */
#include "e2e/E2ESupport.h"

#include "server/LoopbackSupport.h"
#include "server/PktLineClient.h"

#include <fstream>
#include <netinet/in.h>
#include <sys/stat.h>

using namespace e2e;

namespace {

// Ids in the ref maps are bare, while git ends its output with a newline; cutting trailing
// newlines and spaces makes the two comparable. Text of nothing else becomes empty.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

/// A relay between git and the server that ends both sides once `limit` bytes have gone in one
/// direction ("up": git to server, "down": server to git): a client that vanishes mid-exchange.
constexpr const char* cuttingRelay = R"(import os, socket, sys, threading
direction, limit, host, port = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
s = socket.create_connection((host, port))
def up():
    sent = 0
    while True:
        data = os.read(0, 65536)
        if not data:
            s.shutdown(socket.SHUT_WR)
            return
        if direction == 'up' and sent + len(data) >= limit:
            s.sendall(data[:limit - sent])
            os._exit(0)
        s.sendall(data)
        sent += len(data)
def down():
    got = 0
    while True:
        data = s.recv(65536)
        if not data:
            os._exit(0)
        if direction == 'down' and got + len(data) >= limit:
            os.write(1, data[:limit - got])
            os._exit(0)
        os.write(1, data)
        got += len(data)
threading.Thread(target=up, daemon=True).start()
down()
)";

class GitClientE2E : public ServerFixture {
protected:
    // Commands pass through a shell, so a name such as "my repo" must be quoted to stay one
    // argument. Tests with plain names use url() directly.
    std::string quotedURL(const std::string& name) const { return shellQuoted(url(name)); }

    /// The refs of the repository as a new back end with a cache of its own loads them from the cloud.
    std::map<std::string, std::string> cloudRefs(const std::string& name) {
        // The counter is raised on each call, giving reload-1, reload-2 and so on. A reused
        // directory could supply objects from an earlier reload and hide that the cloud lacks
        // them.
        auto fresh = Backend::make(CKContainer::open(workspace.cloud(), "tester"),
                                   std::make_shared<Store>(workspace.root / ("reload-" + std::to_string(++reloads))));
        auto loaded = fresh->fetchRepositorySync(name, CKCurrentUserDefaultName);
        // Copied into an ordered std::map, the type refs() returns and the tests spell out, so
        // that whole sets of refs compare with one EXPECT_EQ and an unexpected extra ref fails
        // too.
        return {loaded->refs.begin(), loaded->refs.end()};
    }

    // Counts the commits in the saved outline, which is separate from the refs: a broken push
    // could leave commits behind that no ref names.
    std::size_t cloudCommitCount(const std::string& name) {
        auto fresh = Backend::make(CKContainer::open(workspace.cloud(), "tester"),
                                   std::make_shared<Store>(workspace.root / ("reload-" + std::to_string(++reloads))));
        return fresh->fetchRepositorySync(name, CKCurrentUserDefaultName)->commits.size();
    }

    /// A git option that sends the connection through the cutting relay.
    std::string relayOption(const std::string& direction, std::size_t limit) {
        std::filesystem::path script = workspace.root / "relay.py";
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before git can start it. The same holds for the wrapper below.
        std::ofstream(script) << cuttingRelay;
        std::filesystem::path wrapper = workspace.root / ("relay-" + direction + ".sh");
        // Git calls the proxy command with just the host and port, so the wrapper puts the
        // direction and limit in front of them. For ("up", 200000) the script sees up, 200000,
        // host, port as its four arguments. The wrapper's name holds only the direction: a second
        // call with the same direction replaces the earlier limit.
        std::ofstream(wrapper) << "#!/bin/sh\nexec python3 " << shellQuoted(script.string()) << " " << direction << " "
                               << limit << " \"$@\"\n";
        ::chmod(wrapper.c_str(), 0755);
        // This is an option of git itself, so callers must put it before the subcommand, as in "-c
        // core.gitProxy=... push".
        return "-c core.gitProxy=" + shellQuoted(wrapper.string());
    }

    /// Sends the request line and returns the one line before the end of the stream: no service
    /// runs, so the refusal is a single error line.
    std::string sendFailingRequest(const std::string& request) const {
        int fd = connectToLoopback(server->port());
        EXPECT_GE(fd, 0);
        // EXPECT_GE records the failure but does not leave the function, and ASSERT cannot be used
        // where a value is returned, hence the explicit return before the descriptor is used.
        if (fd < 0) return {};
        PktLineClient client(fd);
        // The length is given because the text starts with a NUL, at which a plain C string would
        // end and leave nothing. It counts 1 for the first NUL, 5 for "host=", 9 for the address
        // and 1 for the last NUL, 16 in all.
        client.write(request + std::string("\0host=127.0.0.1\0", 16));
        // If no line arrives the result is empty, so the caller's comparison with the expected ERR
        // text fails instead of the test crashing.
        std::string refusal = client.read().value_or("");
        EXPECT_TRUE(client.atEnd());
        ::close(fd);
        return refusal;
    }

    bool infoLogged(const std::string& text) const {
        // Polls for about 5 seconds (500 times 10 ms). The entry must equal the text in full,
        // unlike errorLogged(), which accepts a part; this lets tests check exactly how a request
        // line is logged.
        for (int i = 0; i < 500; ++i) {
            for (const LogEntry& entry : log.entries()) {
                if (entry.type == LogType::defaultType && entry.text == text) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    /// A repository with a few hundred KiB of incompressible content, so that a pack takes many packets.
    std::filesystem::path bulkyRepository(const std::string& name) {
        // The pack has to be larger than the relay limits used with it, 200000 bytes up and 150000
        // down. A smaller one would pass through whole and nothing would be cut.
        return workspace.generatedRepository(name, "--commits 6 --files 12 --blob-kib 48 --binary-every 1");
    }

    /// Waits until an error entry holding one of the texts is logged.
    bool anyErrorLogged(const std::vector<std::string>& texts) const {
        // Waits about 10 seconds at most. Several texts are accepted because the way a broken
        // connection shows itself can depend on timing.
        for (int i = 0; i < 1000; ++i) {
            for (const LogEntry& entry : log.entries()) {
                for (const std::string& text : texts) {
                    if (entry.type == LogType::error && entry.text.find(text) != std::string::npos) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    /// Connections the server accepted and has not closed yet: this process's sockets bound to
    /// the server's port that are not the listener.
    std::size_t openServerConnections() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            int fd = std::stoi(entry.path().filename().string());
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int listening = 0;
            socklen_t size = sizeof listening;
            // The order of the tests matters. getsockname() fails for descriptors that are not
            // sockets, and only after it succeeds are family and port meaningful. An accepted
            // socket shares the listener's local port, whereas a client's end has a port of its
            // own, so the port picks out the server's side. SO_ACCEPTCONN then leaves out the
            // listener.
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
                address.sin_family != AF_INET || ntohs(address.sin_port) != server->port() ||
                ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) {
                continue;
            }
            ++count;
        }
        return count;
    }

    /// Waits until the server has closed every connection it accepted.
    bool serverConnectionsClosed() const {
        // A count of zero also holds before a connection has been accepted, so callers must first
        // make sure that it was, for instance by waiting for its request in the log.
        for (int i = 0; i < 1000; ++i) {
            if (openServerConnections() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Each refspec has its own single quotes, so the shell passes the asterisks on to git instead
    // of expanding them as file patterns.
    const std::string allRefs = "'refs/heads/*:refs/heads/*' 'refs/tags/*:refs/tags/*'";
    // Numbers directories that must not collide within one test; cloudRefs(), cloudCommitCount()
    // and the test of unusual names all raise it.
    int reloads = 0;
};

} // namespace

TEST_F(GitClientE2E, NamesWithASpaceOrLettersBeyondAsciiCloneFetchAndPush) {
    for (std::string name : {"my repo", "Grüße 日本"}) {
        SCOPED_TRACE(name);
        backend->createRepositorySync(name);
        // Both names run in one workspace, so directories are numbered. The first round uses
        // source-1 and "clone 1" and its cloudRefs() call takes reload-2; the second round gets
        // source-3, "clone 3" and reload-4.
        std::filesystem::path source = workspace.newRepository("source-" + std::to_string(++reloads));
        workspace.commit(source, 3, "first");
        workspace.gitOK(source, "push -q " + quotedURL(name) + " master");
        EXPECT_TRUE(infoLogged("* git-receive-pack /" + name));

        std::filesystem::path clone = workspace.root / ("clone " + std::to_string(reloads));
        workspace.gitOK(workspace.root, "clone -q " + quotedURL(name) + " " + shellQuoted(clone.string()));
        EXPECT_TRUE(infoLogged("* git-upload-pack /" + name));
        expectSameRepository(source, clone);

        workspace.commit(source, 2, "second");
        workspace.gitOK(source, "push -q " + quotedURL(name) + " master");
        workspace.gitOK(clone, "fetch -q origin");
        EXPECT_EQ(workspace.gitOK(clone, "rev-parse origin/master"), workspace.gitOK(source, "rev-parse master"));
        EXPECT_EQ(cloudRefs(name), (std::map<std::string, std::string>{
                                       {"refs/heads/master", trimmed(workspace.gitOK(source, "rev-parse master"))}}));
    }
}

TEST_F(GitClientE2E, CloneOfAMissingRepositoryShowsTheServersReasonAndTheServerGoesOn) {
    CommandResult clone = workspace.git(workspace.root, "clone " + url("no-such-repository") + " missing");
    EXPECT_EQ(clone.exitCode, 128);
    // Git itself prints "fatal: remote error:" in front of the text of an ERR line; the rest is
    // the server's reason.
    EXPECT_NE(clone.output.find("fatal: remote error: private repository no-such-repository does not exist"),
              std::string::npos)
        << clone.output;
    EXPECT_FALSE(std::filesystem::exists(workspace.root / "missing"));
    EXPECT_TRUE(errorLogged("private repository no-such-repository does not exist"));

    // A second clone through the same server shows that the failed request did not end the accept
    // loop. The repository is empty, which git clones with a warning and exit code 0.
    backend->createRepositorySync("present");
    cloneOK("present", "present");
}

TEST_F(GitClientE2E, AnUnknownServiceIsRefusedWithItsName) {
    backend->createRepositorySync("present");
    // Over git:// the client sends the program it is given as the service name.
    CommandResult listed =
        workspace.git(workspace.root, "ls-remote --upload-pack=git-upload-archive " + url("present"));
    EXPECT_NE(listed.exitCode, 0);
    EXPECT_NE(listed.output.find("fatal: remote error: Invalid command: git-upload-archive"), std::string::npos)
        << listed.output;
    // For a missing repository the lookup is what fails.
    CommandResult missing =
        workspace.git(workspace.root, "ls-remote --upload-pack=git-upload-archive " + url("absent"));
    EXPECT_NE(missing.output.find("fatal: remote error: private repository absent does not exist"), std::string::npos)
        << missing.output;
}

TEST_F(GitClientE2E, ListingARepositoryOfAnotherOwnerFailsAndTheServerGoesOn) {
    std::filesystem::path source = workspace.newRepository("source");
    workspace.commit(source, 1, "one");
    upload("mine", source);
    // The user's own repository under another owner's path is not theirs to read.
    CommandResult listed = workspace.git(workspace.root, "ls-remote " + url("someone/mine"));
    EXPECT_EQ(listed.exitCode, 128);
    EXPECT_EQ(listed.output.find("refs/heads/master"), std::string::npos) << listed.output;
    // A path with an owner part is looked up among shared repositories, hence "shared" here where
    // a bare name gives "private".
    EXPECT_TRUE(errorLogged("shared repository mine does not exist"));

    // Shows that the upload worked and the branch can be listed; without this, the missing ref
    // above would prove nothing.
    std::string own = workspace.gitOK(workspace.root, "ls-remote " + url("mine"));
    EXPECT_NE(own.find("refs/heads/master"), std::string::npos) << own;
}

TEST_F(GitClientE2E, TagsAlonePushedFetchedWithTagsAndDeleted) {
    std::filesystem::path source = workspace.newRepository("source");
    workspace.commit(source, 2, "base");
    backend->createRepositorySync("tags");
    workspace.gitOK(source, "push -q " + url("tags") + " master");
    std::string head = trimmed(workspace.gitOK(source, "rev-parse master"));

    // A lightweight tag of a pushed commit travels with a pack of no objects; an annotated one with one.
    workspace.gitOK(source, "tag light");
    std::string pushed = workspace.gitOK(source, "push " + url("tags") + " light");
    EXPECT_NE(pushed.find("[new tag]"), std::string::npos) << pushed;
    workspace.gitOK(source, "tag -a -m 'release one' v1");
    workspace.gitOK(source, "push -q " + url("tags") + " v1");
    // For an annotated tag rev-parse gives the id of the tag object, not of the commit. That is
    // why v1 maps to its own id below while light maps to head.
    std::string tag = trimmed(workspace.gitOK(source, "rev-parse v1"));
    EXPECT_EQ(cloudRefs("tags"), (std::map<std::string, std::string>{
                                     {"refs/heads/master", head}, {"refs/tags/light", head}, {"refs/tags/v1", tag}}));

    std::filesystem::path clone = cloneOK("tags", "clone");
    // The clone already brought both tags, so they are deleted locally to make the fetch bring
    // them back.
    workspace.gitOK(clone, "tag -d light v1");
    workspace.gitOK(clone, "fetch -q --tags origin");
    EXPECT_EQ(refs(workspace, clone, "refs/tags/"),
              (std::map<std::string, std::string>{{"refs/tags/light", head}, {"refs/tags/v1", tag}}));
    CommandResult fsck = workspace.git(clone, "fsck --full --strict");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;

    workspace.gitOK(clone, "push -q --delete origin v1");
    EXPECT_EQ(cloudRefs("tags"),
              (std::map<std::string, std::string>{{"refs/heads/master", head}, {"refs/tags/light", head}}));
    // An empty source side in a refspec deletes the ref, the older spelling of --delete used
    // above.
    workspace.gitOK(clone, "push -q origin :refs/tags/light");
    EXPECT_EQ(cloudRefs("tags"), (std::map<std::string, std::string>{{"refs/heads/master", head}}));
}

TEST_F(GitClientE2E, FetchWhenUpToDateAsksForNothingAndEndsCleanly) {
    std::filesystem::path source = workspace.newRepository("source");
    workspace.commit(source, 3, "base");
    upload("current", source);
    std::filesystem::path clone = cloneOK("current", "clone");
    CommandResult fetch = workspace.git(clone, "fetch origin");
    EXPECT_EQ(fetch.exitCode, 0) << fetch.output;
    // Without -q git reports each ref it updates, so empty output means that nothing changed.
    EXPECT_EQ(fetch.output, "");
    // gitCommand() begins with "cd ... &&", so a plain assignment in front would reach only cd.
    // Exporting the variable carries it to git, whose trace on standard error is merged into the
    // output.
    CommandResult traced =
        RunningCommand("export GIT_TRACE_PACKET=1 && " + workspace.gitCommand(clone, "fetch origin")).wait();
    EXPECT_EQ(traced.exitCode, 0) << traced.output;
    // The advertisement came, and the client answered it with a flush-pkt: no wants, no pack.
    EXPECT_NE(traced.output.find("refs/heads/master"), std::string::npos) << traced.output;
    EXPECT_EQ(traced.output.find("want "), std::string::npos) << traced.output;
    EXPECT_EQ(traced.output.find("PACK"), std::string::npos) << traced.output;
}

TEST_F(GitClientE2E, AClientThatVanishesInThePackOfAPushChangesNothing) {
    std::filesystem::path source = bulkyRepository("source");
    backend->createRepositorySync("vanish");
    CommandResult cut = workspace.git(source, relayOption("up", 200000) + " push " + url("vanish") + " " + allRefs);
    EXPECT_NE(cut.exitCode, 0) << cut.output;
    // A relay that exits closes its socket: the server then sees either the end of the stream or,
    // if the relay left data unread, a reset. Waiting for the error also keeps the checks below
    // from reading the cloud while the exchange still runs.
    EXPECT_TRUE(anyErrorLogged({"EOF", "Connection reset by peer"}));
    EXPECT_TRUE(cloudRefs("vanish").empty());
    EXPECT_EQ(cloudCommitCount("vanish"), 0u);

    // The next push goes through whole.
    workspace.gitOK(source, "push -q " + url("vanish") + " " + allRefs);
    // With the cached files gone, the clone cannot lean on what the push left there and has to be
    // served from the cloud.
    std::filesystem::remove_all(workspace.cache());
    expectSameRepository(source, cloneOK("vanish", "clone"));
}

TEST_F(GitClientE2E, AClientThatVanishesInThePackOfACloneLeavesTheServerServing) {
    std::filesystem::path source = bulkyRepository("source");
    upload("vanish", source);
    CommandResult cut = workspace.git(workspace.root, relayOption("down", 150000) + " clone " + url("vanish") + " cut");
    EXPECT_NE(cut.exitCode, 0) << cut.output;
    // The logged request proves that the connection was accepted, so the wait for zero open
    // connections below cannot succeed merely because none had arrived.
    EXPECT_TRUE(infoLogged("* git-upload-pack /vanish"));
    // The exchange ends instead of waiting for a reader that is gone. Its writes fail, or, when
    // the rest of the pack already fitted into the kernel's socket buffers, it ends as sent:
    // either way the server closes the connection.
    EXPECT_TRUE(serverConnectionsClosed());
    expectSameRepository(source, cloneOK("vanish", "clone"));
}

TEST_F(GitClientE2E, RequestPathsNameOwnerAndRepositoryAsSentAndOtherServicesAreRefused) {
    backend->createRepositorySync("demo");
    struct Case {
        std::string request;
        std::string logged;
    };
    // With two or more slashes the part up to the second one is the owner, even when empty, and
    // the rest is the name: /a/b/c asks for b/c. The suffix .git is kept, so demo.git is not demo.
    // The last two rows show that the repository is looked up before the service is checked.
    const Case cases[] = {
        {"git-upload-pack /owner7/demo", "shared repository demo does not exist"},
        {"git-upload-pack /a/b/c", "shared repository b/c does not exist"},
        {"git-upload-pack //demo", "shared repository demo does not exist"},
        {"git-upload-pack /demo.git", "private repository demo.git does not exist"},
        {"git-upload-archive /demo", "Invalid command: git-upload-archive"},
        {"git-upload-archive /missing", "private repository missing does not exist"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.request);
        EXPECT_EQ(sendFailingRequest(test.request), "ERR " + test.logged + "\n");
        EXPECT_TRUE(infoLogged("* " + test.request));
        EXPECT_TRUE(errorLogged(test.logged));
    }
}

TEST_F(GitClientE2E, ClientBytesInRequestsAreEscapedInLogsAndErrorsAndLettersStay) {
    struct Case {
        std::string request;
        std::string logged;
        std::string error;
    };
    // Control characters, the direction override U+202E and the line separator U+2028 must come
    // out as visible escapes, so a request cannot break a log line or steer a terminal. Letters of
    // any script stay readable. The doubled backslashes stand for single ones in the log.
    const Case cases[] = {
        {"git-upload-pack /de\x1b[2Jmo\rx\ny", "* git-upload-pack /de\\u{1b}[2Jmo\\rx\\ny",
         "private repository de\\u{1b}[2Jmo\\rx\\ny does not exist"},
        {"git-upload-pack /Grüße \xe2\x80\xae\xe2\x80\xa8", "* git-upload-pack /Grüße \\u{202e}\\u{2028}",
         "private repository Grüße \\u{202e}\\u{2028} does not exist"},
        {"git-upload-pack /Ωμέγα 名前", "* git-upload-pack /Ωμέγα 名前",
         "private repository Ωμέγα 名前 does not exist"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.logged);
        EXPECT_EQ(sendFailingRequest(test.request), "ERR " + test.error + "\n");
        EXPECT_TRUE(infoLogged(test.logged));
        EXPECT_TRUE(errorLogged(test.error));
    }
    backend->createRepositorySync("demo");
    // The literal is split because a hex escape takes in all hex digits that follow: written
    // together, the "a" of archive would join it and make \x07a, the letter z.
    EXPECT_EQ(sendFailingRequest("git-upload-\x07"
                                 "archive /demo"),
              "ERR Invalid command: git-upload-\\u{7}archive\n");
    EXPECT_TRUE(errorLogged("Invalid command: git-upload-\\u{7}archive"));
}

TEST_F(GitClientE2E, PushesOfTwoBranchesAtOnceBothGoInAndLoseNothing) {
    std::filesystem::path source = workspace.newRepository("source");
    workspace.commit(source, 2, "base");
    upload("pair", source);
    // Both clones are made before either push, so the two start from the same refs and neither
    // knows of the other's branch.
    std::filesystem::path one = cloneOK("pair", "one"), two = cloneOK("pair", "two");
    workspace.gitOK(one, "checkout -q -b left");
    // The label is part of the file names, so the branches touch different files. Eight commits
    // fill seven files, since the number is taken modulo 7 and the last commit appends to the
    // first file again.
    workspace.commit(one, 8, "left");
    workspace.gitOK(two, "checkout -q -b right");
    workspace.commit(two, 8, "right");

    // Each constructor starts its command at once, and both run before the first wait(); calling
    // git() twice would run them one after the other.
    RunningCommand first(workspace.gitCommand(one, "push origin left"));
    RunningCommand second(workspace.gitCommand(two, "push origin right"));
    CommandResult a = first.wait(), b = second.wait();
    // Pushes to different branches do not conflict: both go in.
    EXPECT_EQ(a.exitCode, 0) << a.output;
    EXPECT_EQ(b.exitCode, 0) << b.output;

    // A push that saved its own view of the refs over the other's would drop a branch. The lookup
    // then yields an empty string, which matches no id.
    auto saved = cloudRefs("pair");
    EXPECT_EQ(saved["refs/heads/left"], trimmed(workspace.gitOK(one, "rev-parse left")));
    EXPECT_EQ(saved["refs/heads/right"], trimmed(workspace.gitOK(two, "rev-parse right")));
    std::filesystem::remove_all(workspace.cache());
    std::filesystem::path check = cloneOK("pair", "check", "--no-checkout");
    EXPECT_EQ(workspace.gitOK(check, "rev-parse origin/left^{tree}"), workspace.gitOK(one, "rev-parse left^{tree}"));
    EXPECT_EQ(workspace.gitOK(check, "rev-parse origin/right^{tree}"), workspace.gitOK(two, "rev-parse right^{tree}"));
    // Comparing root trees covers just the two tips; fsck also follows the history and reports
    // missing or damaged objects.
    CommandResult fsck = workspace.git(check, "fsck --full --strict");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
}
