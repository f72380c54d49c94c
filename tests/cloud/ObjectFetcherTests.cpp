/*
 * Runs a back end's object fetcher against a test cloud: a writer back end pushes objects as pack
 * records, and a reader with a cache of its own asks for them. A request waits in the queue until
 * a pass on the fetcher thread takes it, then completes from the cache or from a downloaded pack.
 * The tests watch this path through completions, captured log lines, objectsLoaded posts and the
 * reader's cache. Posts arrive only while a test runs the main queue, whereas completions run on
 * the fetcher thread, so state they share is locked, atomic or read after the fetch has returned.
 * Tests about queue order place blocks straight into the queue or hold the fetcher inside a
 * completion.
 */
#include "PackTestSupport.h"

#include "Core/Compression.h"
#include "cloud/ObjectFetcher.h"
#include "platform/dispatch/Thread.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

/// Waits until the condition holds; false after the time-out.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    // The deadline is looked at only after the condition has failed, so the condition is tested at
    // least once, even with a time-out of zero.
    auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// What the completions of one fetch reported, by id; safe from any thread.
struct Completions {
    // Guards both maps against completions on other threads. Tests read the maps without it, which
    // is sound only after the blocking fetchObjects has returned.
    std::mutex lock;
    // A list per id, so that a repeated completion shows: {""} means completed exactly once and
    // without error, while {"", ""} would mean twice.
    std::map<std::string, std::vector<std::string>> errors;
    std::map<std::string, std::string> threads;

    // The returned function keeps a pointer to this object, which must therefore stay alive and in
    // place until the last completion has run.
    auto callback() {
        return [this](const std::string& id, ObjectFetcher::Error error) {
            std::lock_guard hold(lock);
            errors[id].push_back(errorText(error));
            threads[id] = currentThreadName();
        };
    }
};

} // namespace

/// A reader back end with an empty cache fetches what the writer pushed; objectsLoaded events
/// are collected from the main queue.
class FetcherTest : public PackTest {
protected:
    void SetUp() override {
        PackTest::SetUp();
        // Made through newBackend so that the base tear-down also settles this back end's fetcher.
        // Its cache is separate from the writer's, so a pushed object has to come through the
        // cloud.
        reader = newBackend(alice);
        Backend::AppStateHooks hooks;
        hooks.objectsLoaded = [this](const std::set<std::string>& ids) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            posted.push_back(ids);
        };
        reader->setAppStateHooks(hooks);
    }

    void TearDown() override {
        // Posts still queued for the main thread must not reach this fixture.
        reader->setAppStateHooks({});
        // Comes after the hooks are cleared because the base tear-down fetches an object on each
        // back end itself, which can post further events.
        PackTest::TearDown();
    }

    /// Runs the main queue until the events include the set.
    bool pumpUntilPosted(const std::set<std::string>& ids) {
        // Matches a whole set: a post that holds these ids and others does not count. The list
        // needs no lock, since the hook fills it on the same thread that searches it here.
        return runMainQueue([&] { return std::find(posted.begin(), posted.end(), ids) != posted.end(); },
                            std::chrono::seconds(30));
    }

    /// Queues the blocks as they are, in one hold, the first at the head.
    void queueBlocks(std::vector<std::vector<ObjectFetcher::FetchRequest>> blocks) {
        // Walking backwards while pushing to the front keeps the given order: for A, B, C it
        // pushes C, B, A and leaves A at the head. The single hold keeps the fetcher from starting
        // a pass on part of the blocks.
        reader->fetcher().pendingRequests.withLock([&](auto& queue) {
            for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
                queue.push_front(ObjectFetcher::FetchBlock{std::move(*block), 0});
        });
    }

    std::shared_ptr<Backend> reader;
    // Taken when the fixture is constructed, on the thread that runs the test; the hook compares
    // against it.
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::set<std::string>> posted;
};

// The object is written straight into the reader's cache and never pushed, so a completion without
// error can only come from the cache. The absent ">> fetching " line confirms that no download
// began.
TEST_F(FetcherTest, ACachedObjectCompletesOnTheFetcherThreadWithoutDownload) {
    Object object = blob("cached");
    reader->store()->writeObject(object);
    Completions completions;
    LogCapture log;
    reader->fetchObjects({object.id}, *repository, completions.callback());

    EXPECT_EQ(completions.errors[object.id], std::vector<std::string>{""});
    EXPECT_EQ(completions.threads[object.id], "object_fetcher");
    EXPECT_TRUE(textsStartingWith(log, ">> fetching ").empty());
    EXPECT_TRUE(pumpUntilPosted({object.id}));
    // Compares the whole list, so a second post for the same object would fail here.
    EXPECT_EQ(posted, std::vector<std::set<std::string>>{{object.id}});
}

TEST_F(FetcherTest, EmptyListsReturnAtOnce) {
    bool called = false;
    reader->fetchObjects({}, *repository);
    reader->fetchObjects({}, *repository, [&](const std::string&, ObjectFetcher::Error) { called = true; });
    reader->prefetchObjects({}, *repository);
    EXPECT_FALSE(called);
    // Shows that an empty list does not leave an empty block behind for the fetcher to take.
    EXPECT_EQ(reader->fetcher().pendingRequests.count(), 0u);
}

// The three blobs share the key 4a4 and so travel in one pack record. Asking for the middle one
// downloads all three into the cache, but the completions and the post name just the requested id.
TEST_F(FetcherTest, ObjectsNobodyAskedForAreStoredButNotReported) {
    auto objects = blobsWithKey("4a4", 3);
    push(*writer, *repository, objects);
    Completions completions;
    LogCapture log;
    reader->fetchObjects({objects[1].id}, *repository, completions.callback());

    EXPECT_EQ(completions.errors, (std::map<std::string, std::vector<std::string>>{{objects[1].id, {""}}}));
    for (const auto& object : objects) EXPECT_EQ(reader->store()->readObject(object.id), object);
    EXPECT_EQ(textsStartingWith(log, ">> fetching "), std::vector<std::string>{">> fetching 1 packs from demo"});
    // The fetch returns once its request has completed, which can be before the closing line is
    // logged, hence the wait before the exact comparison.
    EXPECT_TRUE(eventually([&] { return !textsStartingWith(log, "<< fetched ").empty(); }));
    EXPECT_EQ(textsStartingWith(log, "<< fetched "), std::vector<std::string>{"<< fetched 1 packs from demo"});
    EXPECT_TRUE(pumpUntilPosted({objects[1].id}));
    EXPECT_EQ(posted, std::vector<std::set<std::string>>{{objects[1].id}});
}

// Only the first of two blobs with the same key is pushed, so the pack record exists and arrives
// but does not hold the second.
TEST_F(FetcherTest, AnObjectItsPackLacksIsMissing) {
    auto objects = blobsWithKey("3b3", 2);
    push(*writer, *repository, {objects[0]});
    Completions completions;
    // The missing object is asked for first, to show that its failure does not keep the other
    // request of the same pack from completing.
    reader->fetchObjects({objects[1].id, objects[0].id}, *repository, completions.callback());
    EXPECT_EQ(completions.errors[objects[1].id], std::vector<std::string>{"Missing object " + objects[1].id});
    EXPECT_EQ(completions.errors[objects[0].id], std::vector<std::string>{""});
    EXPECT_EQ(completions.threads[objects[1].id], "object_fetcher");

    // Without a callback the same error reaches the caller as an exception.
    EXPECT_EQ(failureText([&] { reader->fetchObjects({objects[1].id}, *repository); }),
              "Missing object " + objects[1].id);
}

TEST_F(FetcherTest, AMissingPrefetchFailsSilently) {
    auto objects = blobsWithKey("3c3", 2);
    push(*writer, *repository, {objects[0]});
    LogCapture log;
    reader->prefetchObjects({objects[1].id}, *repository);
    // A prefetch returns without waiting and has no completion to watch, so the closing log line
    // serves as the sign that the download is over.
    ASSERT_TRUE(eventually([&] { return textsStartingWith(log, "<< fetched ").size() == 1; }));
    runMainQueue(std::chrono::milliseconds(50));
    // Expects one post holding an empty set, not an empty list of posts: the pass reports even
    // when none of its requested objects turned up.
    EXPECT_EQ(posted, std::vector<std::set<std::string>>{std::set<std::string>{}});
    EXPECT_FALSE(reader->store()->hasObject(objects[1].id));
}

// Nothing is pushed, so the pack record itself does not exist. That must be told apart from a pack
// that arrives without the object, whose error text is "Missing object" and the id.
TEST_F(FetcherTest, APackThatDoesNotArriveFailsItsRequestsWithTheCloudError) {
    Object object = blob("never pushed");
    Completions completions;
    LogCapture log;
    reader->fetchObjects({object.id}, *repository, completions.callback());
    ASSERT_EQ(completions.errors[object.id].size(), 1u);
    EXPECT_NE(completions.errors[object.id][0], "");
    EXPECT_NE(completions.errors[object.id][0], "Missing object " + object.id);
    // The completion runs before the failure and the end of the download are logged.
    EXPECT_TRUE(eventually([&] {
        for (const auto& entry : log.entries())
            if (entry.type == LogType::error && entry.text == "failed to fetch pack " + packKey(object.id)) return true;
        return false;
    }));
    EXPECT_TRUE(eventually([&] { return !textsStartingWith(log, "<< fetched ").empty(); }));
    // The closing line counts the packs that arrived, not those asked for, so it says 0 here.
    EXPECT_EQ(textsStartingWith(log, "<< fetched "), std::vector<std::string>{"<< fetched 0 packs from demo"});
}

// Two blocks with the same id stand in the queue before a pass can start. Both requests must
// complete, yet the log may show a single download of one pack.
TEST_F(FetcherTest, TheSameIdFromTwoCallersCompletesBoth) {
    auto objects = blobsWithKey("5d5", 1);
    push(*writer, *repository, objects);
    // Counted on the fetcher thread and polled on the test thread, so it has to be atomic.
    std::atomic<int> done{0};
    auto request = [&] {
        return ObjectFetcher::FetchRequest{objects[0].id, "demo", CKCurrentUserDefaultName,
                                           [&](ObjectFetcher::Error error) {
                                               EXPECT_FALSE(error);
                                               ++done;
                                           }};
    };
    LogCapture log;
    queueBlocks({{request()}, {request()}});
    ASSERT_TRUE(eventually([&] { return done == 2; }));
    EXPECT_EQ(textsStartingWith(log, ">> fetching "), std::vector<std::string>{">> fetching 1 packs from demo"});
}

// A pass takes at most 100 pack keys, so 150 distinct keys split into downloads of 100 and 50. The
// extra object that shares the first key adds no download of its own.
TEST_F(FetcherTest, HundredFiftyKeysTakeTwoPasses) {
    std::set<std::string> keys;
    auto objects = blobsWithDistinctKeys(150, keys);
    // A second object in the pack of the first: queued after the 100th key, it waits for the
    // second pass, which finds it in the cache.
    Object late = blobsWithKey(packKey(objects[0].id), 1)[0];
    std::vector<Object> pushed = objects;
    pushed.push_back(late);
    push(*writer, *repository, pushed);

    std::vector<std::string> ids = idsOf(objects);
    // Index 100 puts it right behind the first 100 ids, which already use up the keys of the first
    // pass; at a smaller index it would join that pass, because its key is the one of ids[0].
    ids.insert(ids.begin() + 100, late.id);
    LogCapture log;
    reader->fetchObjects(ids, *repository);

    EXPECT_EQ(textsStartingWith(log, ">> fetching "),
              (std::vector<std::string>{">> fetching 100 packs from demo", ">> fetching 50 packs from demo"}));
    for (const auto& object : pushed) EXPECT_TRUE(reader->store()->hasObject(object.id));
    // A post with this id alone shows that the cached object is reported apart from the 50
    // downloaded in the same pass.
    EXPECT_TRUE(pumpUntilPosted({late.id}));
}

// The blocks are queued as demo, other, demo. The head decides the repository of the pass, which
// then also takes the demo request from behind the other one, so the completions run demo, demo,
// other.
TEST_F(FetcherTest, APassServesTheHeadRepositoryFromTheWholeQueue) {
    auto other = writer->createRepositorySync("other");
    std::set<std::string> keys;
    auto ours = blobsWithDistinctKeys(2, keys);
    auto theirs = blobsWithDistinctKeys(1, keys);
    push(*writer, *repository, ours);
    push(*writer, *other, theirs);

    std::mutex lock;
    std::vector<std::string> order;
    auto request = [&](const Object& object, const std::string& name) {
        return ObjectFetcher::FetchRequest{object.id, name, CKCurrentUserDefaultName,
                                           [&, name](ObjectFetcher::Error error) {
                                               EXPECT_FALSE(error);
                                               std::lock_guard hold(lock);
                                               order.push_back(name);
                                           }};
    };
    LogCapture log;
    queueBlocks({{request(ours[0], "demo")}, {request(theirs[0], "other")}, {request(ours[1], "demo")}});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard hold(lock);
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"demo", "demo", "other"}));
    // Two demo packs in one line prove that both requests shared a pass; served in plain queue
    // order there would be three downloads of one pack each.
    EXPECT_EQ(textsStartingWith(log, ">> fetching "),
              (std::vector<std::string>{">> fetching 2 packs from demo", ">> fetching 1 packs from other"}));
}

TEST_F(FetcherTest, TheNewestBlockIsServedFirst) {
    auto objects = blobsWithKey("6e6", 2);
    push(*writer, *repository, objects);
    // With both objects cached, the order of completion depends on the queue alone and not on how
    // a download delivers them.
    for (const auto& object : objects) reader->store()->writeObject(object);
    std::mutex lock;
    std::vector<std::string> order;
    auto request = [&](const Object& object) {
        return ObjectFetcher::FetchRequest{object.id, "demo", CKCurrentUserDefaultName,
                                           [&, id = object.id](ObjectFetcher::Error) {
                                               std::lock_guard hold(lock);
                                               order.push_back(id);
                                           }};
    };
    // queueBlocks pushes the last block first, so the block of objects[1] is the newest and stands
    // at the head.
    queueBlocks({{request(objects[1])}, {request(objects[0])}});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard hold(lock);
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{objects[1].id, objects[0].id}));
}

// A blocking fetch must throw when its first request fails, without waiting for the rest. The
// proof needs the other nine to be still undone at that moment, so two gates stop the fetcher at
// chosen points and the queue is built up in between.
TEST_F(FetcherTest, ABlockingFetchOfTenThrowsAtTheFirstFailure) {
    std::set<std::string> keys;
    auto front = blobsWithDistinctKeys(99, keys);
    auto ten = blobsWithDistinctKeys(10, keys);
    auto held = blobsWithDistinctKeys(2, keys);
    // The first of the ten is absent from its pack; the other nine are in the cloud.
    std::vector<Object> pushed = front;
    pushed.insert(pushed.end(), ten.begin() + 1, ten.end());
    // Another blob with the same key makes the pack record exist without ten[0]. Otherwise the
    // failure would be the cloud's error for an absent record and not "Missing object".
    pushed.push_back(blobsWithKey(packKey(ten[0].id), 1)[0]);
    push(*writer, *repository, pushed);
    for (const auto& object : held) reader->store()->writeObject(object);

    // The fetcher waits in a completion while the queue is set up: the ten, then 99 requests
    // in front of them, so that the first pass reaches only the first of the ten. Behind the
    // ten, a cached request whose completion holds the second pass before it downloads.
    Gate startGate, holdGate;
    std::atomic<bool> started{false};
    std::thread starter([&] {
        reader->fetchObjects({held[0].id}, *repository, [&](const std::string&, ObjectFetcher::Error) {
            started = true;
            startGate.wait();
        });
    });
    // The fetcher must already be inside the first completion before more is queued; otherwise the
    // next request could be served in the same pass and the counts below would not hold.
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    std::thread holder([&] {
        reader->fetchObjects({held[1].id}, *repository,
                             [&](const std::string&, ObjectFetcher::Error) { holdGate.wait(); });
    });
    // A count of 1 is the holder's block alone, as the starter's request has left the queue.
    // Waiting for each count fixes the order of blocks that different threads add.
    ASSERT_TRUE(eventually([&] { return reader->fetcher().pendingRequests.count() == 1; }));
    std::string failure;
    std::atomic<bool> threw{false};
    std::thread fetcher([&] {
        failure = failureText([&] { reader->fetchObjects(idsOf(ten), *repository); });
        threw = true;
    });
    ASSERT_TRUE(eventually([&] { return reader->fetcher().pendingRequests.count() == 2; }));
    // Each new block goes to the head, so the queue now reads 99 front, ten, held[1]. The 99 keys
    // and that of ten[0] make up the 100 keys of the first pass, which leaves ten[1] to ten[9] for
    // the second.
    reader->prefetchObjects(idsOf(front), *repository);
    startGate.open();

    // The hold gate is still closed here, so the exception cannot have waited for the other nine.
    ASSERT_TRUE(eventually([&] { return threw.load(); }));
    fetcher.join();
    EXPECT_EQ(failure, "Missing object " + ten[0].id);
    for (std::size_t i = 1; i < ten.size(); ++i) EXPECT_FALSE(reader->store()->hasObject(ten[i].id)) << i;

    // The nine still complete afterwards.
    holdGate.open();
    // The holder's fetch returns only after its completion does, so it can be joined only once the
    // gate is open.
    holder.join();
    starter.join();
    // The requests stay queued although their caller has already left with an exception, and the
    // fetcher still serves them.
    EXPECT_TRUE(eventually([&] {
        return std::all_of(ten.begin() + 1, ten.end(),
                           [&](const Object& object) { return reader->store()->hasObject(object.id); });
    }));
}

TEST_F(FetcherTest, AnIdleFetcherStartsWithinATenthOfASecond) {
    Object object = blob("soon");
    reader->store()->writeObject(object);
    for (int round = 0; round < 5; ++round) {
        // The pause gives the fetcher time to run out of work, so that each round measures how
        // quickly it leaves the idle state rather than the tail of the round before.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto start = Clock::now();
        std::atomic<bool> done{false};
        Clock::time_point completed;
        reader->fetchObjects({object.id}, *repository, [&](const std::string&, ObjectFetcher::Error) {
            completed = Clock::now();
            // Set after the time stamp, so that seeing it true also makes the plain time stamp
            // safe to read on the test thread.
            done = true;
        });
        ASSERT_TRUE(done);
        EXPECT_LT(completed - start, std::chrono::milliseconds(100)) << round;
    }
}

TEST_F(FetcherTest, VersionOneAndVersionTwoRecordsBothServe) {
    Object old = blob("kept since version 1");
    // The index maps an id to the place of its object in the data asset. Size is the length before
    // compression, and the offset is 0 because this is the only object.
    std::string index =
        "{\"" + old.id + "\":{\"type\":3,\"size\":" + std::to_string(old.data.size()) + ",\"offset\":0}}";
    auto record = packRecord(packKey(old.id));
    record->setObject(PackKey::index, std::make_shared<CKAsset>(writeFile("index", lzfseCompressed(byteView(index)))));
    record->setObject(PackKey::data, std::make_shared<CKAsset>(writeFile("data", lzfseCompressed(old.data))));
    saveRaw({record});
    // Starting with the old key as used forces the current blob into a different pack, so the push
    // does not touch the hand-made record and the fetch meets one record of each form.
    std::set<std::string> keys{packKey(old.id)};
    auto current = blobsWithDistinctKeys(1, keys);
    push(*writer, *repository, current);

    reader->fetchObjects({old.id, current[0].id}, *repository);
    EXPECT_EQ(reader->store()->readObject(old.id), old);
    EXPECT_EQ(reader->store()->readObject(current[0].id), current[0]);
}

// One bad id spoils the whole record: the requested object has a valid id and an intact asset, yet
// it is neither delivered nor stored.
TEST_F(FetcherTest, ACorruptedPackFailsItsRequestsAndStoresNothing) {
    Object object = blob("behind a bad record");
    auto record = packRecord(packKey(object.id));
    writer->store()->writeObject(object);
    record->setObject(PackKey::version, std::int64_t{2});
    // The second id is a relative path instead of an object id. Both assets are the same intact
    // file, so the id is the only thing wrong with the record.
    record->setObject(PackKey::ids, std::vector<std::string>{object.id, "../../../../escape"});
    record->setObject(PackKey::objects, std::vector<std::shared_ptr<CKAsset>>{
                                            std::make_shared<CKAsset>(writer->store()->objectURL(object.id)),
                                            std::make_shared<CKAsset>(writer->store()->objectURL(object.id))});
    saveRaw({record});

    EXPECT_EQ(failureText([&] { reader->fetchObjects({object.id}, *repository); }), "Received corrupted pack");
    EXPECT_FALSE(reader->store()->hasObject(object.id));
}

TEST_F(FetcherTest, ManyCachedObjectsAmongACorruptAndAnUncachedOneAllComplete) {
    // More cached objects than the fetcher reads ahead at once, so that several rounds run.
    std::vector<Object> cached;
    for (int i = 0; i < 700; ++i) cached.push_back(blob("cached " + std::to_string(i)));
    for (const auto& object : cached) reader->store()->writeObject(object);
    Object corrupt = blob("corrupt in the cache");
    Object uncached = blob("only in the cloud");
    push(*writer, *repository, {corrupt, uncached});
    {
        // The length 10 is given because the text contains a null byte, at which a plain literal
        // would end. The result is a well-formed blob of 3 bytes, "bad", whose content does not
        // belong to the id it is stored under.
        Bytes wrong = deflated(toBytes(std::string_view("blob 3\0bad", 10)));
        std::filesystem::create_directories(reader->store()->objectURL(corrupt.id).parent_path());
        // The enclosing block closes the file, so the bytes are written out before the cache is
        // asked about it.
        std::ofstream file(reader->store()->objectURL(corrupt.id), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(wrong.data()), static_cast<std::streamsize>(wrong.size()));
    }
    // A file with the wrong content still counts as present, so the fetcher can notice the damage
    // only by reading it.
    ASSERT_TRUE(reader->store()->hasObject(corrupt.id));

    std::vector<std::string> ids = idsOf(cached);
    // After both insertions the corrupt object is at index 300 and the uncached one at 500 of 702
    // ids, each with cached ones on either side.
    ids.insert(ids.begin() + 300, corrupt.id);
    ids.insert(ids.begin() + 500, uncached.id);
    Completions completions;
    reader->fetchObjects(ids, *repository, completions.callback());

    ASSERT_EQ(completions.errors.size(), ids.size());
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(completions.errors[id], std::vector<std::string>{""});
    }
    for (const auto& object : cached) EXPECT_EQ(completions.threads[object.id], "object_fetcher");
    // The download has replaced the damaged file; a reader that kept it would not get the original
    // object back.
    EXPECT_EQ(reader->store()->readObject(corrupt.id), corrupt);
    EXPECT_EQ(reader->store()->readObject(uncached.id), uncached);
}

// Each of the 26 requests has a pack record of its own, so the completion order can be compared
// with the request order one to one. The two bad records must fail alone, without disturbing their
// neighbours.
TEST_F(FetcherTest, DownloadedRecordsCompleteInTheirOrderOnTheFetcherThread) {
    std::set<std::string> keys;
    auto good = blobsWithDistinctKeys(24, keys);
    push(*writer, *repository, good);
    // Two records whose only asset is no intact object of its id.
    auto bad = blobsWithDistinctKeys(2, keys);
    Object other = blob("some other object");
    // The first asset cannot be inflated at all. The second inflates to a valid object with a
    // correct header, but of another id, so only comparing the content with the id reveals it.
    const Bytes badAssets[] = {toBytes("no zlib stream"),
                               deflated(byteView(objectHeader(other.type, other.data.size()) + "some other object"))};
    for (std::size_t i = 0; i < bad.size(); ++i) {
        auto record = packRecord(packKey(bad[i].id));
        record->setObject(PackKey::version, std::int64_t{2});
        record->setObject(PackKey::ids, std::vector<std::string>{bad[i].id});
        record->setObject(PackKey::objects, std::vector<std::shared_ptr<CKAsset>>{std::make_shared<CKAsset>(
                                                writeFile("bad asset " + std::to_string(i), badAssets[i]))});
        saveRaw({record});
    }

    std::vector<std::string> ids = idsOf(good);
    // One failure sits in the middle, at index 12, with good records after it; the other is the
    // very last, at index 25.
    ids.insert(ids.begin() + 12, bad[0].id);
    ids.push_back(bad[1].id);
    std::mutex lock;
    std::vector<std::string> order;
    std::map<std::string, std::string> errors, threads;
    reader->fetchObjects(ids, *repository, [&](const std::string& id, ObjectFetcher::Error error) {
        std::lock_guard hold(lock);
        order.push_back(id);
        errors[id] = errorText(error);
        threads[id] = currentThreadName();
    });

    EXPECT_EQ(order, ids) << "one record per request, fetched and completed in request order";
    for (const auto& id : ids) EXPECT_EQ(threads[id], "object_fetcher") << id;
    for (const auto& object : good) {
        EXPECT_EQ(errors[object.id], "") << object.id;
        EXPECT_EQ(reader->store()->readObject(object.id), object);
    }
    EXPECT_THAT(errors[bad[0].id], testing::StartsWith("Inflate error: "));
    EXPECT_EQ(errors[bad[1].id], "Corrupted cache file for object " + bad[1].id);
    for (const auto& object : bad) {
        EXPECT_FALSE(reader->store()->hasObject(object.id)) << "a bad download leaves nothing in the cache";
        // Looking at the folder as well catches a file left under another name, such as a
        // temporary one, which hasObject would not see.
        auto directory = reader->store()->objectURL(object.id).parent_path();
        EXPECT_TRUE(!std::filesystem::exists(directory) || std::filesystem::is_empty(directory));
    }
}

// 20000 requests name just two different objects, one cached and one not. Every request has to
// complete, but the work must grow with the distinct ids and not with the requests.
TEST_F(FetcherTest, AnIdQueuedManyTimesIsReadOncePerLookAhead) {
    Object cached = blob("asked for again and again");
    reader->store()->writeObject(cached);
    auto uncached = blobsWithKey("6e6", 1);
    push(*writer, *repository, uncached);
    std::vector<std::string> ids(20000, cached.id);
    ids[5000] = uncached[0].id;
    // The uncached id appears twice, 10000 requests apart, and still may cause only one download.
    ids[15000] = uncached[0].id;
    std::atomic<std::size_t> completed{0}, failed{0};
    LogCapture log;
    auto start = Clock::now();
    reader->fetchObjects(ids, *repository, [&](const std::string&, ObjectFetcher::Error error) {
        ++completed;
        if (error) ++failed;
    });
    // Reading the one file again for every request took minutes here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(completed, ids.size());
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(textsStartingWith(log, ">> fetching "), std::vector<std::string>{">> fetching 1 packs from demo"});
    EXPECT_EQ(reader->store()->readObject(uncached[0].id), uncached[0]);
}

TEST_F(FetcherTest, ACallbackThatThrowsEndsOnlyItsPassAndTheFetcherGoesOn) {
    std::set<std::string> keys;
    auto objects = blobsWithDistinctKeys(5, keys);
    push(*writer, *repository, objects);
    const std::vector<std::string> ids = idsOf(objects);
    // From the cache the throw comes while the pass takes its requests; from the cloud while it
    // completes the downloaded ones.
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "downloaded");
        // Empties the cache so that the second round really downloads what the first round had
        // stored.
        std::filesystem::remove_all(reader->store()->root);
        if (cached)
            for (const auto& object : objects) reader->store()->writeObject(object);
        std::mutex lock;
        std::vector<std::string> outcomes;
        auto fetch = std::async(std::launch::async, [&] {
            reader->fetchObjects(ids, *repository, [&](const std::string&, ObjectFetcher::Error error) {
                std::lock_guard hold(lock);
                outcomes.push_back(errorText(error));
                // Only the first completion throws; the guard releases the lock as the exception
                // leaves the callback, so later completions can go on.
                if (outcomes.size() == 1) throw std::runtime_error("callback failed");
            });
        });
        ASSERT_EQ(fetch.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // Rethrows anything that left fetchObjects, so the test also requires that the callback's
        // exception does not reach the caller.
        fetch.get();
        // Each request completes once: the first well, those its pass still held with the error.
        std::vector<std::string> expected(ids.size(), cached ? "" : "callback failed");
        expected[0] = "";
        EXPECT_EQ(outcomes, expected);

        // A fetch after the exception shows that the fetcher thread is still running and can
        // deliver every object.
        reader->fetchObjects(ids, *repository);
        for (const auto& object : objects) EXPECT_EQ(reader->store()->readObject(object.id), object);
    }
}
