#pragma once

#include "Core/Object.h"
#include "Store.h"
#include "cloud/Repository.h"
#include "ui/testing/RepositoryFixture.h"

#include <memory>
#include <string>
#include <vector>

/// A repository outline with a history built commit by commit; each commit is written to the
/// cache only when asked, so tests choose which rows are placeholders.
struct FixtureRepository {
    std::shared_ptr<Repository> repository = std::make_shared<Repository>();
    std::shared_ptr<Store> store;

    FixtureRepository(std::shared_ptr<Store> store, const std::string& url) : store(std::move(store)) {
        repository->url = url;
        repository->name = url.substr(url.rfind('/') + 1);
    }

    /// Adds the commit to the outline (and the cache when cached); its id.
    std::string add(CommitSpec spec, bool cached = true) {
        Object object = commitObject(spec);
        repository->commits[object.id] = {spec.tree, spec.parents};
        if (cached) store->writeObject(object);
        return object.id;
    }

    /// A first-parent line of `count` commits "Commit 0" (oldest) to "Commit count-1" on master;
    /// the commits whose index `cached` rejects stay out of the cache. Ids newest first.
    template <typename Cached>
    std::vector<std::string> line(int count, Cached cached) {
        std::vector<std::string> ids;
        std::string parent;
        for (int i = 0; i < count; ++i) {
            CommitSpec spec;
            spec.message = "Commit " + std::to_string(i) + "\n";
            if (!parent.empty()) spec.parents = {parent};
            parent = add(spec, cached(i));
            ids.insert(ids.begin(), parent);
        }
        repository->refs["refs/heads/master"] = parent;
        return ids;
    }
    std::vector<std::string> line(int count) {
        return line(count, [](int) { return true; });
    }
};
