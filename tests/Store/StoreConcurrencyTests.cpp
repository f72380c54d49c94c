/*
 * Checks that objects in a Store stay whole while threads read, write and import them at once.
 * Reader threads load one large blob in a loop while the test replaces its file, and sort each
 * outcome into complete, missing or corrupt. A last test lets eight threads import the same commit
 * into an empty store.
 */
#include "Store.h"

#include "Core/TextError.h"
#include "Store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;

namespace {

/// A blob large enough that copying or writing its file takes many system calls.
Object largeBlob() {
    // 8 << 20 bytes are 8 MiB.
    Bytes content(8 << 20);
    std::uint32_t state = 12345;
    for (auto& byte : content) {
        // A simple generator with a fixed start gives the same content in each run. The top byte
        // is taken because the low bits of such a generator repeat after short cycles.
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return Object(ObjectType::blob, std::move(content));
}

/// Readers that run while the body runs; counts what they saw.
struct Readers {
    // The threads refer to this object and to the store, so both must stay in place until stop()
    // has joined them. Destroying a std::thread that is still joinable ends the process, so stop()
    // has to be called first.
    std::atomic<bool> done{false};
    std::atomic<int> complete{0};
    std::atomic<int> missing{0};
    std::atomic<int> corrupt{0};
    std::vector<std::thread> threads;

    Readers(Store& store, const std::string& id, int count) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, id] {
                while (!done) {
                    try {
                        if (store.readObject(id).id == id) ++complete;
                    } catch (const fs::filesystem_error&) {
                        // A file system error is counted as an absent file, a TextError as a file
                        // that was found but did not hold a whole object.
                        ++missing;
                    } catch (const TextError&) {
                        ++corrupt;
                    }
                }
            });
        }
    }
    void stop() {
        // Set before joining; otherwise the loops would never end and join would wait forever.
        done = true;
        for (auto& thread : threads) thread.join();
    }
};

} // namespace

TEST(StoreConcurrency, ReadersNeverSeeAPartialImport) {
    TemporaryDirectory temporary;
    auto blob = largeBlob();
    Store source(temporary.path() / "source");
    source.writeObject(blob);
    auto download = source.objectURL(blob.id);

    Store store(temporary.path() / "Objects");
    Readers readers(store, blob.id, 3);
    for (int round = 0; round < 20; ++round) {
        std::error_code ignored;
        // Taking the file away makes each round bring it in anew under the readers' eyes. The gap
        // this opens is why the test does not check the missing count.
        fs::remove(store.objectURL(blob.id), ignored);
        store.importObject(blob.id, download);
    }
    readers.stop();
    EXPECT_EQ(readers.corrupt, 0);
    // Without one successful read, a corrupt count of zero would prove nothing.
    EXPECT_GT(readers.complete, 0);
    EXPECT_EQ(store.readObject(blob.id), blob);
}

TEST(StoreConcurrency, ReadersNeverSeeAPartialWrite) {
    TemporaryDirectory temporary;
    auto blob = largeBlob();
    Store store(temporary.path() / "Objects");
    // The object is in place before the readers start, so even a single missing read means that a
    // rewrite left a gap.
    store.writeObject(blob);
    Readers readers(store, blob.id, 3);
    for (int round = 0; round < 10; ++round) store.writeObject(blob);
    readers.stop();
    EXPECT_EQ(readers.corrupt, 0);
    EXPECT_EQ(readers.missing, 0) << "a replaced file is never absent";
    EXPECT_GT(readers.complete, 0);
}

TEST(StoreConcurrency, ConcurrentImportsOfOneObjectAllSucceed) {
    TemporaryDirectory temporary;
    auto sample = sampleObjects();
    Store source(temporary.path() / "source");
    source.writeObject(sample.commit);

    Store store(temporary.path() / "Objects");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            try {
                store.importObject(sample.commit.id, source.objectURL(sample.commit.id));
            } catch (const std::exception&) {
                // An exception leaving a thread's function would end the process, so failures are
                // counted and checked after the join.
                ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(store.commits.contains(sample.commit.id));
    std::vector<std::string> names;
    // The object's directory must hold nothing but the object: no temporary file left by any of
    // the eight imports.
    for (const auto& entry : fs::directory_iterator(store.objectURL(sample.commit.id).parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{sample.commit.id});
}
