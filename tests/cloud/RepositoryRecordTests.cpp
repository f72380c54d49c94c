/*
 * Drives the backend against a CloudKit-style test cloud and checks how repository records are
 * listed, fetched by name, kept for readers, saved, shared and deleted. Most tests write a raw
 * zone with store(), which goes around the backend, then read it back through a backend call and
 * compare the repository, the log lines and the reported errors. Listing takes zones under any
 * name used here, but a lookup by name goes to the zone repositoryZoneName gives, so tests that
 * fetch one repository must store it there. Backends made later with backendFor act as another
 * process or another user on the same cloud.
 */
#include "CloudTestSupport.h"

#include "Core/Compression.h"
#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "cloud/CloudKitHelpers.h"
#include "cloud/GitURL.h"
#include "cloud/Repository.h"
#include "cloud/RepositoryMeta.h"
#include "cloud/RepositoryRecord.h"
#include "platform/file/WholeFile.h"
#include "support/Thrown.h"
#include "support/TreeOutline.h"

#include <set>

namespace {

// Forty characters is the length of a SHA-1 id in hexadecimal. Each id repeats its own digit, so a
// mix-up between commit, tree, blob and tag shows at once in a failure message.
const std::string c1(40, '1'), c2(40, '2'), tree1(40, 'e'), tree2(40, 'f'), blob1(40, 'b'), tag1(40, 'a');

class RepositoryRecords : public CloudTest {
protected:
    // The base setup goes first, because the lines after it use alice, which this class neither
    // declares nor fills.
    void SetUp() override {
        CloudTest::SetUp();
        backend = backendFor(alice);
        database = alice->privateCloudDatabase();
    }

    // What store() puts into the cloud. Name and version are record values rather than a string
    // and a number, so a test can also store the wrong type, such as the integer 7 as a name or
    // the text "2" as a version. A field left out is passed on as an absent value.
    struct Stored {
        std::optional<CKRecordValue> name = std::nullopt;
        std::optional<CKRecordValue> version = std::nullopt;
        // Raw bytes of the asset, written as they are, so they need not be decodable.
        std::optional<Bytes> meta = std::nullopt;
        // On by default, since listing skips a zone whose repository has no share.
        bool share = true;
    };

    /// Writes a repository zone of the user's own straight to the cloud, as another version of
    /// the application might have left it.
    void store(const std::string& zoneName, const Stored& stored) {
        CKRecordZoneID zoneID(zoneName, CKCurrentUserDefaultName);
        // A record can be saved only into a zone that exists, so the zone is made before anything
        // is put in it.
        createZone(*database, zoneID);
        auto record = std::make_shared<CKRecord>(repositoryRecordType, CKRecordID(repositoryRecordName, zoneID));
        record->setObject(RepositoryKey::name, stored.name);
        record->setObject(RepositoryKey::version, stored.version);
        std::vector<std::shared_ptr<CKRecord>> records{record};
        if (stored.meta) {
            // The zone name keeps the asset files apart when one test stores several repositories.
            auto file = root / ("meta-" + zoneName);
            writeWholeFile(file, *stored.meta);
            record->setObject(RepositoryKey::meta, std::make_shared<CKAsset>(file));
        }
        // The share has the repository record as its root. CloudKit wants a new share saved
        // together with its root record, so both go into the same list.
        if (stored.share) records.push_back(std::make_shared<CKShare>(record, CKRecordID(shareRecordName, zoneID)));
        saveRecords(*database, records, true);
    }

    /// A version-2 metadata asset holding the refs.
    static Bytes metaV2(const RefMap& refs) {
        // Apart from the refs the content is fixed: one commit c1, its tree, one blob of size 12
        // and one pack of size 345. A ref to c2 therefore names a commit that the outline does not
        // hold.
        Repository outline;
        outline.refs = refs;
        outline.commits[c1] = PartialCommit{tree1, {}};
        outline.trees[tree1] = treeOutline({}, {blob1});
        outline.blobs[blob1] = 12;
        outline.packs["111"] = 345;
        return metadataAsset(outline);
    }

    // Works on alice's account and is replaced by each SetUp, together with whatever it has kept
    // for readers.
    std::shared_ptr<Backend> backend;
    // The same account's private database. Writes made straight to it do not pass through the
    // backend, which has to notice them on its next look.
    std::shared_ptr<CKDatabase> database;
};

// A set, because the order in which zones come back is not relied on. Equal names would fall
// together, so a test that cares about the number checks the size as well.
std::set<std::string> repositoryNames(const Backend::RepositoryList& repositories) {
    std::set<std::string> names;
    for (const auto& repository : repositories) names.insert(repository->name);
    return names;
}

} // namespace

TEST(RepositoryZone, NameIsTheHexadecimalDigestOfTheName) {
    // This is the well-known SHA-1 test value for "abc". Pinning it matters because the zone name
    // is how a repository is found again: another digest would look in other zones than the ones
    // already in the cloud.
    EXPECT_EQ(repositoryZoneName("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(repositoryZoneName("Demo"), repositoryZoneName("Demo"));
    // Case counts, so "Demo" and "demo" are two repositories in two zones.
    EXPECT_NE(repositoryZoneName("Demo"), repositoryZoneName("demo"));
    CKRecordZoneID zoneID = repositoryZoneID("abc", "_0123");
    EXPECT_EQ(zoneID.zoneName(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(zoneID.ownerName(), "_0123");
}

TEST(RepositoryPlaceholder, IsTheUsersOwnWithoutRecords) {
    // Taken before the placeholder is made, so its date can be checked as no earlier without
    // knowing the exact time.
    auto before = std::chrono::system_clock::now();
    Repository placeholder("my project");
    EXPECT_EQ(placeholder.id, repositoryZoneName("my project"));
    EXPECT_EQ(placeholder.owner, CKCurrentUserDefaultName);
    EXPECT_EQ(placeholder.name, "my project");
    EXPECT_EQ(placeholder.url, appendingPathComponent(gitBaseURL(), "my project"));
    ASSERT_TRUE(placeholder.modificationDate);
    EXPECT_GE(*placeholder.modificationDate, before);
    EXPECT_FALSE(placeholder.shareURL);
    EXPECT_TRUE(placeholder.participants.empty());
    EXPECT_TRUE(placeholder.refs.empty() && placeholder.commits.empty() && placeholder.packs.empty());
    EXPECT_EQ(placeholder.metaSize, 0);
    EXPECT_EQ(placeholder.record, nullptr);
    EXPECT_EQ(placeholder.share, nullptr);
    // The head names master although there are no refs yet.
    EXPECT_EQ(placeholder.state.head, "ref: refs/heads/master");
    EXPECT_EQ(placeholder.state.selectedView, Repository::View::files);
}

TEST_F(RepositoryRecords, AnEmptyDatabaseListsNothingAndLogsOnlyTheZoneFetch) {
    LogCapture log;
    EXPECT_TRUE(backend->fetchRepositoriesSync(*database).empty());
    // With no zones the fetch ends here: the two lines about repositories that the next test
    // expects are not written.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{">> fetching private zones", "<< fetched 0 private zones"}));
}

TEST_F(RepositoryRecords, ListingLogsAndReturnsEveryRepository) {
    // Neither version nor metadata is stored, and the repository is still listed: a name and a
    // share are enough.
    store("zone-one", {.name = std::string("one")});
    store("zone-two",
          {.name = std::string("two"), .version = std::int64_t{2}, .meta = metaV2({{"refs/heads/master", c1}})});
    LogCapture log;
    auto repositories = backend->fetchRepositoriesSync(*database);
    ASSERT_EQ(repositories.size(), 2u);
    EXPECT_EQ(repositoryNames(repositories), (std::set<std::string>{"one", "two"}));
    auto texts = log.texts();
    // Two lines for the zone fetch and two for the repositories, which are checked below at
    // positions 2 and 3.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2], ">> fetching 2 private repositories");
    // The names are logged in the order of the returned list, so the expected text is built from
    // the result instead of assuming that "one" comes first.
    EXPECT_EQ(texts[3], "<< Fetched 2 private repositories: " + repositories[0]->name + ", " + repositories[1]->name);
}

TEST_F(RepositoryRecords, ZonesWithoutShareOrRecordAreSkipped) {
    store("zone-good", {.name = std::string("good")});
    store("zone-unshared", {.name = std::string("unshared"), .share = false});
    // Lacks both the share and the name. The log complains about the share, so that check comes
    // first, and the zone name stands in for the missing name.
    store("zone-nameless", {.share = false});
    createZone(*database, CKRecordZoneID("zone-empty", CKCurrentUserDefaultName));
    LogCapture log;
    auto repositories = backend->fetchRepositoriesSync(*database);
    EXPECT_EQ(repositoryNames(repositories), std::set<std::string>{"good"});
    auto texts = log.texts();
    // Put into a set because the order of the messages between zones is not part of the check.
    std::set<std::string> errors(texts.begin(), texts.end());
    EXPECT_TRUE(errors.contains("Missing share record for repository unshared"));
    EXPECT_TRUE(errors.contains("Missing share record for repository zone-nameless"));
    EXPECT_TRUE(errors.contains("Missing repository record for zone zone-empty"));
    // The closing line counts the repositories returned, 1 here, and not the four zones that were
    // found.
    EXPECT_EQ(texts.back(), "<< Fetched 1 private repositories: good");
}

TEST_F(RepositoryRecords, AnUnreadableRepositoryIsSkippedLoggedAndReportedOnce) {
    // Two ways for a repository to be unreadable: a version that is refused and bytes that cannot
    // be decompressed. An empty error means that the exact text is not pinned, just that there is
    // one.
    const struct {
        const char* label;
        Stored stored;
        std::string name;
        std::string error;
    } cases[] = {
        {"a newer version",
         {.name = std::string("future"), .version = std::int64_t{3}, .meta = metaV2({{"refs/heads/master", c1}})},
         "future",
         "Unsupported repository version. Try updating Vorlane."},
        {"metadata that does not decode",
         {.name = std::string("garbled"), .version = std::int64_t{2}, .meta = toBytes("not lzfse at all")},
         "garbled",
         ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        // The fixture is rebuilt by hand for each case. Otherwise the second case would meet the
        // zones of the first, and a backend that has already reported something. The calls stay
        // paired, since the framework's own SetUp ran before the loop and its TearDown follows the
        // last case.
        TearDown();
        SetUp();
        std::vector<std::pair<std::string, std::string>> reported;
        Backend::AppStateHooks hooks;
        // Errors are turned into text here so that the alert can be compared with the log line
        // further down.
        hooks.reportError = [&](const std::string& what, Backend::Error error) {
            reported.emplace_back(what, errorText(error));
        };
        backend->setAppStateHooks(hooks);
        store("zone-good", {.name = std::string("good")});
        store("zone-bad", entry.stored);
        const std::string& name = entry.name;

        LogCapture log;
        EXPECT_EQ(repositoryNames(backend->loadRepositoriesSync()), std::set<std::string>{"good"});
        // The second load shows the difference between the two channels: the log gets a line for
        // each load, the user gets one report in total.
        EXPECT_EQ(repositoryNames(backend->loadRepositoriesSync()), std::set<std::string>{"good"});
        const auto skipped = textsStartingWith(log, "Skipped unreadable repository " + name + ": ");
        EXPECT_EQ(skipped.size(), 2u);
        // The shared database is still asked.
        EXPECT_FALSE(textsStartingWith(log, "<< fetched 0 shared zones").empty());

        // Reports are delivered through the main queue, so it has to be drained before the list is
        // looked at.
        drainMainQueue();
        ASSERT_EQ(reported.size(), 1u) << "reported once for both loads";
        EXPECT_EQ(reported[0].first, "Failed to load " + ::quoted(name));
        if (!entry.error.empty()) {
            EXPECT_EQ(reported[0].second, entry.error);
        }
        EXPECT_FALSE(reported[0].second.empty());
        // The log and the alert must carry the same text. The guard is needed because a failed
        // EXPECT does not end the test, and an empty list has no element 0.
        if (!skipped.empty()) {
            EXPECT_EQ(skipped[0], "Skipped unreadable repository " + name + ": " + reported[0].second);
        }
    }
}

// The counterpart of the test before: an unreadable repository in the private database is logged
// and reported, one in the shared database is just logged.
TEST_F(RepositoryRecords, AnUnreadableSharedRepositoryIsSkippedWithoutAlert) {
    auto bob = signIn("bob", "bob@example.com");
    auto bobBackend = backendFor(bob);
    // Bob owns "theirs" and alice joins it, so her backend meets it in the shared database.
    shareAndJoin(*bobBackend, "theirs", alice, *backend, "alice@example.com");
    int reports = 0;
    Backend::AppStateHooks hooks;
    hooks.reportError = [&](const std::string&, Backend::Error) { ++reports; };
    backend->setAppStateHooks(hooks);
    // An assertion, so that the skip seen later can be put down to the new version and not to a
    // join that failed.
    ASSERT_EQ(repositoryNames(backend->loadRepositoriesSync()), std::set<std::string>{"theirs"});

    // Bob's newer client writes a version this one cannot read.
    auto theirs = bobBackend->fetchRepositorySync("theirs", CKCurrentUserDefaultName);
    auto file = root / "meta-theirs";
    writeWholeFile(file, metaV2({{"refs/heads/master", c1}}));
    theirs->record->setObject(RepositoryKey::version, CKRecordValue(std::int64_t{3}));
    // The asset is needed along with the version: version 3 without metadata would load, as the
    // next test shows.
    theirs->record->setObject(RepositoryKey::meta, std::make_shared<CKAsset>(file));
    saveRecords(*bob->privateCloudDatabase(), {theirs->record}, true);
    // A readable repository of alice's own shows that the shared failure does not cost her the
    // rest of the list.
    store("zone-mine", {.name = std::string("mine")});

    LogCapture log;
    EXPECT_EQ(repositoryNames(backend->loadRepositoriesSync()), std::set<std::string>{"mine"});
    EXPECT_EQ(textsStartingWith(log, "Skipped unreadable repository theirs: ").size(), 1u);
    // Zero reports mean something only after the queue has run, since a report could still be
    // waiting in it.
    drainMainQueue();
    EXPECT_EQ(reports, 0);
}

TEST_F(RepositoryRecords, VersionMattersOnlyWithAUsableMetaAsset) {
    // The version says how to read the metadata. With no asset there is nothing to read, so even
    // version 3 is accepted and the repository comes back with no refs, size 0 and the default
    // head.
    store("zone-future", {.name = std::string("future"), .version = std::int64_t{3}});
    auto repositories = backend->fetchRepositoriesSync(*database);
    ASSERT_EQ(repositories.size(), 1u);
    EXPECT_EQ(repositories[0]->name, "future");
    EXPECT_TRUE(repositories[0]->refs.empty());
    EXPECT_EQ(repositories[0]->metaSize, 0);
    EXPECT_EQ(repositories[0]->state.head, "ref: refs/heads/master");
}

TEST_F(RepositoryRecords, ARecordWithoutNameIsSkippedWhateverElseItHolds) {
    // A name of the wrong type counts as missing, even next to good metadata. The share is present
    // here, so loading gets as far as the name and fails there, which gives another message than
    // the unshared nameless zone above.
    store("zone-nameless", {.name = std::int64_t{7}, .version = std::int64_t{2}, .meta = metaV2({})});
    LogCapture log;
    EXPECT_TRUE(backend->fetchRepositoriesSync(*database).empty());
    EXPECT_EQ(textsStartingWith(log, "Skipped unreadable repository "),
              std::vector<std::string>{
                  "Skipped unreadable repository zone-nameless: Corrupted repository record: missing name"});
}

TEST_F(RepositoryRecords, VersionTwoMetadataLoadsWholeAndSelectsMaster) {
    // Kept in a variable because metaSize is compared with the length of these stored bytes, not
    // with the size of the decoded outline.
    Bytes meta = metaV2({{"refs/heads/master", c1}, {"refs/heads/topic", c2}, {"refs/tags/v1", c1}});
    store("zone-two", {.name = std::string("two"), .version = std::int64_t{2}, .meta = meta});
    auto repository = backend->fetchRepositoriesSync(*database).at(0);
    // The id is the name of the zone the record was found in. It is not worked out again from the
    // repository name, which would give a digest.
    EXPECT_EQ(repository->id, "zone-two");
    EXPECT_EQ(repository->owner, CKCurrentUserDefaultName);
    EXPECT_EQ(repository->url, "git://localhost/two");
    // The topic ref survives although its commit c2 is not in the outline.
    EXPECT_EQ(repository->refs.size(), 3u);
    EXPECT_EQ(repository->commits.at(c1).tree, tree1);
    // Trees hold interned ids, so the expected list is interned before it is compared.
    EXPECT_EQ(repository->trees.at(tree1).blobs, interned({blob1}));
    EXPECT_EQ(repository->blobs.at(blob1), 12);
    EXPECT_EQ(repository->packs.at("111"), 345);
    EXPECT_EQ(repository->metaSize, static_cast<std::int64_t>(meta.size()));
    // With two branches to choose from, master wins.
    EXPECT_EQ(repository->state.head, "ref: refs/heads/master");
    ASSERT_NE(repository->record, nullptr);
    ASSERT_NE(repository->share, nullptr);
    EXPECT_TRUE(repository->modificationDate);
}

TEST_F(RepositoryRecords, VersionOneMetadataLoadsConvertedAndSelectsTheOnlyBranch) {
    // The older form is plain JSON. A commit carries a list of trees, here tree1 and tree2, and
    // the loaded commit keeps the first, tree1. HEAD names refs/heads/gone, which is not among the
    // refs, and the loaded head is the one branch there is, refs/heads/main.
    const std::string json = R"({"HEAD":"ref: refs/heads/gone","refs":{"refs/heads/main":")" + c1 +
                             R"(","refs/tags/t":")" + tag1 + R"("},"tags":{")" + tag1 + R"(":{"id":")" + tag1 +
                             R"(","target":")" + c1 + R"(","type":"commit"}},"commits":{")" + c1 + R"(":{"id":")" + c1 +
                             R"(","trees":[")" + tree1 + R"(",")" + tree2 + R"("],"parents":[]}},"trees":{")" + tree1 +
                             R"(":{"id":")" + tree1 + R"(","trees":[],"blobs":[")" + blob1 + R"("]}}})";
    // For version 1 the asset is the JSON text compressed with LZFSE, so the test can build it
    // without the library's own writer.
    Bytes meta = lzfseCompressed(byteView(json));
    // A missing version and a text version both read as version 1.
    store("zone-old", {.name = std::string("old"), .meta = meta});
    store("zone-text", {.name = std::string("text"), .version = std::string("2"), .meta = meta});
    for (const auto& repository : backend->fetchRepositoriesSync(*database)) {
        SCOPED_TRACE(repository->name);
        EXPECT_EQ(repository->refs.at("refs/heads/main"), c1);
        EXPECT_EQ(repository->tags.at(tag1), (PartialTag{c1, ObjectType::commit}));
        EXPECT_EQ(repository->commits.at(c1), (PartialCommit{tree1, {}}));
        EXPECT_EQ(repository->trees.at(tree1).blobs, interned({blob1}));
        // The JSON has no entries for blob sizes or packs, and the conversion leaves both maps
        // empty instead of inventing sizes.
        EXPECT_TRUE(repository->blobs.empty());
        EXPECT_TRUE(repository->packs.empty());
        EXPECT_EQ(repository->metaSize, static_cast<std::int64_t>(meta.size()));
        EXPECT_EQ(repository->state.head, "ref: refs/heads/main");
    }
}

TEST_F(RepositoryRecords, CorruptMetadataFailsTheLoadOfThatRepository) {
    // Stored under the digest of its name, or the fetch by name would fail for the wrong reason,
    // with a missing repository. Listing would skip this one, but a caller who asks for it by name
    // gets the exception.
    store(repositoryZoneName("bad"),
          {.name = std::string("bad"), .version = std::int64_t{2}, .meta = toBytes("not lzfse at all")});
    EXPECT_THROW(backend->fetchRepositorySync("bad", CKCurrentUserDefaultName), std::exception);
}

TEST_F(RepositoryRecords, WithoutBranchesTheHeadStaysOnMaster) {
    // There is a ref, but it is a tag, and a tag is not picked as the head. The default stays
    // although refs/heads/master does not exist.
    store("zone-tags",
          {.name = std::string("tags"), .version = std::int64_t{2}, .meta = metaV2({{"refs/tags/v1", c1}})});
    auto repository = backend->fetchRepositoriesSync(*database).at(0);
    EXPECT_EQ(repository->state.head, "ref: refs/heads/master");
}

TEST_F(RepositoryRecords, OneRepositoryByNameAndOwner) {
    store(repositoryZoneName("demo"), {.name = std::string("demo")});
    LogCapture log;
    auto repository = backend->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    EXPECT_EQ(repository->name, "demo");
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{">> Fetching private repository demo", "<< Fetched private repository demo"}));
    // Cleared so that the last check sees just the lines of the failing fetch: an opening line and
    // no closing one.
    log.clear();
    auto error = thrown<TextError>([&] { backend->fetchRepositorySync("other", CKCurrentUserDefaultName); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "private repository other does not exist");
    EXPECT_EQ(log.texts(), std::vector<std::string>{">> Fetching private repository other"});
}

TEST_F(RepositoryRecords, ARepositoryWithoutShareDoesNotExist) {
    // The record exists and has a name. Without a share the answer is still the same error as for
    // a repository that is not there at all.
    store(repositoryZoneName("lonely"), {.name = std::string("lonely"), .share = false});
    auto error = thrown<TextError>([&] { backend->fetchRepositorySync("lonely", CKCurrentUserDefaultName); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "private repository lonely does not exist");
}

TEST_F(RepositoryRecords, ARepositoryOfAnotherOwnerComesFromTheSharedDatabase) {
    auto bob = signIn("bob", "bob@example.com");
    auto bobBackend = backendFor(bob);
    // This time alice owns the repository and Bob joins.
    shareAndJoin(*backend, "demo", bob, *bobBackend, "bob@example.com");

    auto repositories = bobBackend->loadRepositoriesSync();
    ASSERT_EQ(repositories.size(), 1u);
    const auto& joined = repositories[0];
    EXPECT_EQ(joined->name, "demo");
    // Seen from Bob's side the owner is alice's real user record name. The default owner name
    // stands for the current user, so here it would mean Bob.
    EXPECT_EQ(joined->owner, aliceAccount.userRecordName);
    EXPECT_EQ(joined->id, repositoryZoneName("demo"));
    // A joined repository has its owner in the URL, while one's own has just its name. Two
    // repositories called "demo" from different owners thus get different URLs.
    EXPECT_EQ(joined->url, "git://localhost/" + aliceAccount.userRecordName + "/demo");
    EXPECT_TRUE(joined->shareURL);
    EXPECT_EQ(joined->participants.size(), 2u);
    // Joining copies nothing into Bob's private database.
    EXPECT_TRUE(bobBackend->fetchRepositoriesSync(*bob->privateCloudDatabase()).empty());

    LogCapture log;
    auto fetched = bobBackend->fetchRepositorySync("demo", aliceAccount.userRecordName);
    EXPECT_EQ(fetched->url, joined->url);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{">> Fetching shared repository demo", "<< Fetched shared repository demo"}));
    // An owner name other than the user's own default sends the lookup to the shared database,
    // which is why the message says "shared".
    auto error =
        thrown<TextError>([&] { bobBackend->fetchRepositorySync("demo", "_00000000000000000000000000000000"); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "shared repository demo does not exist");
    // The owner's name with the user's own default owner name looks in the private database.
    EXPECT_THROW(bobBackend->fetchRepositorySync("demo", CKCurrentUserDefaultName), TextError);

    // The user's own repositories come first, then the joined ones.
    bobBackend->createRepositorySync("mine");
    auto all = bobBackend->loadRepositoriesSync();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->name, "mine");
    EXPECT_EQ(all[0]->url, "git://localhost/mine");
    EXPECT_EQ(all[1]->name, "demo");
}

TEST_F(RepositoryRecords, AReaderGetsTheKeptInstanceUntilTheRecordOrItsShareChanges) {
    store(repositoryZoneName("demo"),
          {.name = std::string("demo"), .version = std::int64_t{2}, .meta = metaV2({{"refs/heads/master", c1}})});
    auto first = backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName);
    EXPECT_EQ(first->refs.at("refs/heads/master"), c1);
    // This compares pointers, so it asks for the very same object and not for an equal one.
    EXPECT_EQ(backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName), first);

    // A save from another process: the next reader sees it at once.
    auto other = backendFor(alice);
    auto pushed = other->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    // The instance from fetchRepositorySync can be changed freely before the save: the kept
    // instance that readers hold is another object.
    pushed->refs["refs/heads/master"] = c2;
    pushed->commits[c2] = PartialCommit{tree1, {c1}};
    other->saveRepository(pushed);
    auto second = backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->refs.at("refs/heads/master"), c2);
    EXPECT_EQ(first->refs.at("refs/heads/master"), c1) << "a reader that holds the old instance keeps it unchanged";
    EXPECT_EQ(backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName), second);

    // A new contributor changes only the share.
    signIn("bob", "bob@example.com");
    // The repository record's content is not touched here. If the kept instance were checked
    // against the record alone, the next reader would get the old participants.
    other->addContributorSync("bob@example.com", *other->fetchRepositorySync("demo", CKCurrentUserDefaultName));
    auto third = backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName);
    EXPECT_NE(third, second);
    EXPECT_EQ(third->participants.size(), second->participants.size() + 1);
}

TEST_F(RepositoryRecords, AReaderOfAMissingRepositoryGetsTheError) {
    store(repositoryZoneName("lonely"), {.name = std::string("lonely"), .share = false});
    // "lonely" has a record without a share and "other" has nothing. A reader gets the same
    // wording for both.
    for (const std::string name : {"lonely", "other"}) {
        try {
            backend->fetchRepositoryForReading(name, CKCurrentUserDefaultName);
            FAIL() << "no error for " << name;
        } catch (const TextError& error) {
            EXPECT_EQ(std::string(error.what()), "private repository " + name + " does not exist");
        }
    }
}

TEST_F(RepositoryRecords, ASavedRepositoryIsWhatTheNextReaderGets) {
    store(repositoryZoneName("demo"),
          {.name = std::string("demo"), .version = std::int64_t{2}, .meta = metaV2({{"refs/heads/master", c1}})});
    auto pushed = backend->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    pushed->refs["refs/heads/master"] = c2;
    pushed->commits[c2] = PartialCommit{tree1, {c1}};
    backend->saveRepository(pushed);
    // The saved object itself becomes the one handed to readers, with no second decode. From here
    // on a change to it would show through to them.
    EXPECT_EQ(backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName), pushed);

    // A refused save hands nothing on: the reader still gets what the cloud holds.
    auto stale = backend->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    auto newer = backend->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    newer->refs["refs/heads/side"] = c1;
    backend->saveRepository(newer);
    stale->refs["refs/heads/master"] = c1;
    EXPECT_THROW(backend->saveRepository(stale), CKError);
    auto read = backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName);
    EXPECT_EQ(read, newer);
    // The value c1 that stale tried to write has not reached readers.
    EXPECT_EQ(read->refs.at("refs/heads/master"), c2);
}

TEST_F(RepositoryRecords, ADeletedRepositoryIsNoLongerKeptForReaders) {
    // Both rounds use the same name, which works because the first round ends with the repository
    // deleted.
    for (const bool deletedElsewhere : {false, true}) {
        SCOPED_TRACE(deletedElsewhere ? "deleted by another process" : "deleted by this backend");
        store(repositoryZoneName("demo"),
              {.name = std::string("demo"), .version = std::int64_t{2}, .meta = metaV2({{"refs/heads/master", c1}})});
        // A weak pointer, so the test does not keep the instance alive itself and expired() tells
        // whether the backend still holds it.
        std::weak_ptr<const Repository> kept = backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName);
        ASSERT_FALSE(kept.expired()) << "the backend keeps what it decoded";

        // A backend that deletes a repository lets go of its kept instance at once. If another
        // backend deletes it, this one finds out on its next lookup, which throws and drops the
        // instance.
        auto deleting = deletedElsewhere ? backendFor(alice) : backend;
        deleting->deleteRepositorySync(*deleting->fetchRepositorySync("demo", CKCurrentUserDefaultName));
        if (deletedElsewhere) {
            EXPECT_FALSE(kept.expired()) << "this process has not looked since";
            EXPECT_THROW(backend->fetchRepositoryForReading("demo", CKCurrentUserDefaultName), TextError);
        }
        EXPECT_TRUE(kept.expired());
    }
}

TEST_F(RepositoryRecords, ACloudThatCannotAnswerIsNoMissingRepository) {
    store(repositoryZoneName("demo"),
          {.name = std::string("demo"), .version = std::int64_t{2}, .meta = metaV2({{"refs/heads/master", c1}})});
    // A fault and whether it is to be read as "does not exist". Network failure and an unavailable
    // service must come through as the CKError they are, or a short outage would look like a lost
    // repository. A refused permission is reported as missing.
    struct Case {
        CKError::Code fault;
        bool missing;
    };
    for (const Case& test : {Case{CKError::Code::networkFailure, false}, Case{CKError::Code::serviceUnavailable, false},
                             Case{CKError::Code::permissionFailure, true}}) {
        SCOPED_TRACE(ckErrorCodeName(test.fault));
        // The fault hits one operation, so the fetch at the end of the pass goes through again.
        alice->faults().failNextOperation(test.fault, "injected");
        try {
            backend->fetchRepositorySync("demo", CKCurrentUserDefaultName);
            // Records the failure without leaving the function, so the remaining faults are still
            // tried.
            ADD_FAILURE() << "no error";
        } catch (const TextError& error) {
            EXPECT_TRUE(test.missing) << error.what();
            EXPECT_STREQ(error.what(), "private repository demo does not exist");
        } catch (const CKError& error) {
            EXPECT_FALSE(test.missing) << error.what();
            EXPECT_EQ(error.code(), test.fault);
        }
        // The failed fetch has left nothing behind: the repository is found again with its refs.
        EXPECT_EQ(backend->fetchRepositorySync("demo", CKCurrentUserDefaultName)->refs.at("refs/heads/master"), c1);
    }
}
