#include "ProcessTestSupport.h"

#include "Store.h"
#include "server/CacheWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

std::shared_ptr<const Object> blob(const std::string& text) {
    return std::make_shared<const Object>(ObjectType::blob, toBytes(text));
}

std::string failureText(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(CacheWriter, EveryObjectIsInTheCacheOnceItsWaitOrTheFinishReturns) {
    TemporaryDirectory directory;
    Store store(directory.path / "Objects");
    CacheWriter writer(store, 3, 4);
    std::vector<std::shared_ptr<const Object>> objects;
    for (int i = 0; i < 200; ++i) objects.push_back(blob("object " + std::to_string(i)));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        writer.write(objects[i]);
        // What a delta does with an earlier object of the pack.
        if (i % 50 == 49) {
            writer.waitFor(objects[i - 10]->id);
            EXPECT_EQ(store.readObject(objects[i - 10]->id), *objects[i - 10]);
            writer.waitFor(objects[i]->id);
            EXPECT_TRUE(store.hasObject(objects[i]->id));
        }
    }
    // The same object twice is written twice and stays readable.
    writer.write(objects[0]);
    writer.waitFor("0000000000000000000000000000000000000000");
    writer.finish();
    for (const auto& object : objects) EXPECT_EQ(store.readObject(object->id), *object);
}

TEST(CacheWriter, AFailedWriteIsThrownAtTheNextCallAndTheOthersAreStillWritten) {
    TemporaryDirectory directory;
    Store store(directory.path / "Objects");
    auto first = blob("written");
    auto blocked = blob("blocked");
    auto later = blob("later");
    // A file where the pack-key directory of one object belongs makes its write fail.
    std::filesystem::create_directories(directory.path / "Objects");
    std::ofstream(store.objectURL(blocked->id).parent_path()) << "not a directory";

    CacheWriter writer(store, 2, 8);
    writer.write(first);
    writer.write(blocked);
    std::string failure = failureText([&] {
        writer.waitFor(blocked->id);
        writer.write(later);
        writer.finish();
    });
    EXPECT_NE(failure, "");
    EXPECT_EQ(failureText([&] { writer.finish(); }), failure);
    EXPECT_EQ(store.readObject(first->id), *first);
    EXPECT_FALSE(store.hasObject(blocked->id));
}
