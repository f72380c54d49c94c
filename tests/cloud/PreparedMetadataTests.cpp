/*
 * Checks a metadata asset that is written to a file ahead of the save. A PreparedMetadata gets an
 * outline, the refs to expect and a path, then the pack sizes through setPacks; take gives the
 * size of the file if it still fits the repository being saved, and nothing otherwise. The tests
 * that call take first set the refs and packs of the repository, so the outcome depends on how
 * these compare with the values given earlier. The file is gone once its object is destroyed.
 */
#include "cloud/PreparedMetadata.h"

#include "cloud/RepositoryMeta.h"
#include "platform/file/WholeFile.h"
#include "support/TemporaryDirectory.h"
#include "support/TreeOutline.h"

#include <gtest/gtest.h>

namespace {

const std::string c1(40, '1'), c2(40, '2'), t1(40, 'a'), b1(40, 'c');

// The master ref still points at c1 although c2 is already in the outline. An asset made from
// these refs would therefore differ from one made from pushedRefs.
std::shared_ptr<Repository> outlined() {
    auto repository = std::make_shared<Repository>();
    repository->refs = {{"refs/heads/master", c1}};
    repository->commits = {{c1, {t1, {}}}, {c2, {t1, {c1}}}};
    repository->trees = {{t1, treeOutline({}, {b1})}};
    repository->blobs = {{b1, 3}};
    repository->packs = {{"111", 40}};
    return repository;
}

const RefMap pushedRefs = {{"refs/heads/master", c2}};
const SizeMap pushedPacks = {{"111", 40}, {"222", 75}};

TEST(PreparedMetadata, IsTakenOnlyForTheOutlineRefsAndPackSizesItWasMadeFor) {
    // Rows that stop after the sizes keep the defaults: sizes given, same outline, not taken.
    struct Case {
        const char* why;
        RefMap refs;
        SizeMap packs;
        bool packsGiven = true;
        bool sameOutline = true;
        bool taken = false;
    };
    const Case cases[] = {
        {"the refs and sizes expected", pushedRefs, pushedPacks, true, true, true},
        {"a ref that ended elsewhere", {{"refs/heads/master", c1}}, pushedPacks},
        {"another ref besides", {{"refs/heads/master", c2}, {"refs/heads/other", c1}}, pushedPacks},
        {"a pack record that grew otherwise", pushedRefs, {{"111", 40}, {"222", 90}}},
        {"a pack record fewer", pushedRefs, {{"222", 75}}},
        {"pack sizes never given", pushedRefs, pushedPacks, false},
        {"an equal copy of the outline", pushedRefs, pushedPacks, true, false},
    };
    TemporaryDirectory directory;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        std::shared_ptr<Repository> repository = outlined();
        const auto file = directory.path() / "meta";
        std::optional<std::size_t> size;
        {
            // The inner scope ends before the file is looked for, so the destructor has run by
            // then.
            PreparedMetadata prepared(repository, pushedRefs, file);
            if (test.packsGiven) prepared.setPacks(pushedPacks);
            // The repository's own refs and packs change while the asset is written: not read.
            repository->refs = test.refs;
            repository->packs = test.packs;
            // The copy has equal contents at another address, and take must still refuse it: what
            // counts is the identity of the outline, not its equality.
            const std::shared_ptr<Repository> saving =
                test.sameOutline ? repository : std::make_shared<Repository>(*repository);
            size = prepared.take(*saving);
            ASSERT_EQ(size.has_value(), test.taken);
            if (size) {
                // By now the repository holds the pushed refs and sizes, so this is the asset an
                // ordinary save would produce, and the prepared file must match it byte for byte.
                const Bytes asset = metadataAsset(*repository);
                EXPECT_EQ(*size, asset.size());
                EXPECT_EQ(readWholeFile(prepared.file()).toBytes(), asset);
                EXPECT_EQ(prepared.take(*repository), std::nullopt) << "taken twice";
            }
        }
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(PreparedMetadata, PackSizesAfterTheFirstAreIgnored) {
    TemporaryDirectory directory;
    std::shared_ptr<Repository> repository = outlined();
    PreparedMetadata prepared(repository, pushedRefs, directory.path() / "meta");
    prepared.setPacks(pushedPacks);
    // Had this call replaced the first sizes, take would compare 333 with the packs 111 and 222
    // and return nothing.
    prepared.setPacks({{"333", 1}});
    repository->refs = pushedRefs;
    repository->packs = pushedPacks;
    EXPECT_TRUE(prepared.take(*repository).has_value());
}

TEST(PreparedMetadata, AnAssetThatCannotBeWrittenIsLeftToTheSave) {
    TemporaryDirectory directory;
    struct Case {
        const char* why;
        RefMap refs;
        std::filesystem::path file;
    };
    const Case cases[] = {
        // Encoding fails: the save meets that error itself.
        {"a ref name that is no UTF-8", {{"refs/heads/\xff", c2}}, directory.path() / "meta"},
        {"a file in no folder", pushedRefs, directory.path() / "missing" / "meta"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        std::shared_ptr<Repository> repository = outlined();
        PreparedMetadata prepared(repository, test.refs, test.file);
        // Sizes and refs both match what take will see, so only the failed writing can make it
        // return nothing.
        prepared.setPacks(repository->packs);
        repository->refs = test.refs;
        EXPECT_EQ(prepared.take(*repository), std::nullopt);
    }
}

TEST(PreparedMetadata, IsDestroyedWithoutPackSizesOrATakeAndLeavesNoFile) {
    TemporaryDirectory directory;
    const auto file = directory.path() / "meta";
    { PreparedMetadata prepared(outlined(), pushedRefs, file); }
    EXPECT_FALSE(std::filesystem::exists(file));
    {
        // With the sizes given but no take, the file may already be complete, and the destructor
        // still has to remove it.
        PreparedMetadata prepared(outlined(), pushedRefs, file);
        prepared.setPacks(pushedPacks);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
