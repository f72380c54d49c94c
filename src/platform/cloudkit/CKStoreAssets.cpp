/*
 * Carries asset files through a modify and removes them once nothing uses them. Files are copied
 * in first, then linked to the records written; published files left without a link, and those of
 * released records, are entered in asset_orphans. A later sweep deletes orphans that have waited
 * out the grace period and are still unlinked.
 */
#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreAccess.h"
#include "platform/cloudkit/CKStoreSupport.h"
#include "platform/cloudkit/CKWorkers.h"

#include <algorithm>

namespace {

// Unreferenced asset files stay this long, so that readers that fetched them a moment ago still find them.
constexpr std::int64_t orphanGraceMicroseconds = 10LL * 60 * 1000 * 1000;
// At most one sweep a minute per store object.
constexpr std::int64_t sweepIntervalMicroseconds = 60LL * 1000 * 1000;

} // namespace

CKStagedAssets CKStore::stageAssets(std::span<const CKChange> changes) {
    std::vector<const CKAsset*> assets;
    for (const auto& change : changes) {
        if (!change.save) continue;
        for (const auto& [key, value] : CKStoreAccess::values(*change.save)) {
            if (const auto* one = std::get_if<std::shared_ptr<CKAsset>>(&value)) {
                if (*one) assets.push_back(one->get());
            } else if (const auto* list = std::get_if<std::vector<std::shared_ptr<CKAsset>>>(&value)) {
                for (const auto& asset : *list)
                    if (asset) assets.push_back(asset.get());
            }
        }
    }
    // An asset object used by several fields or records is copied once. Sorting by address puts
    // repeats side by side, as unique requires.
    std::sort(assets.begin(), assets.end());
    assets.erase(std::unique(assets.begin(), assets.end()), assets.end());
    std::vector<CKStagedAsset> results(assets.size());
    // Each index writes only its own slot of a vector sized beforehand, so the workers need no
    // lock.
    forEachIndexInParallel(assets.size(), [&](std::size_t i) {
        try {
            results[i].name = backend_->assetFiles().store(*assets[i]);
        } catch (...) {
            // Kept with its asset, so one failed copy neither stops the others nor escapes from a
            // worker.
            results[i].failure = std::current_exception();
        }
    });
    CKStagedAssets staged;
    staged.reserve(assets.size());
    // The keys are raw pointers: the map is of use only while the changes keep their assets alive.
    for (std::size_t i = 0; i < assets.size(); ++i) staged.emplace(assets[i], std::move(results[i]));
    return staged;
}

void CKStore::linkAssets(CKConnection& connection, const CKZoneRef& zone, WriteBatch& batch) {
    // New records go in before the links that name them.
    insertRecords(connection, zone, batch);
    backend_->linkAssets(connection, zone.owner, zone.name, batch.links);
    // Remembers what was linked for finishBatch. Moving the names out is fine, as the links are
    // already written and cleared next.
    for (auto& [record, names] : batch.links) batch.linked.merge(names);
    batch.links.clear();
}

void CKStore::finishBatch(CKConnection& connection, const CKZoneRef& zone, WriteBatch& batch) {
    linkAssets(connection, zone, batch);
    // Content copied in for a record that was not written (a save without changes) is swept once unused.
    std::int64_t now = microsecondsNow();
    for (const auto& name : batch.published)
        if (!batch.linked.contains(name))
            connection.query("INSERT INTO asset_orphans(asset, since) VALUES(?, ?) ON CONFLICT DO NOTHING")
                .bind(1, name)
                .bind(2, now)
                .run();
}

void CKStore::orphanAssets(CKConnection& connection, const char* sql, const CKZoneRef& zone,
                           const std::string* record) {
    auto query = connection.query(sql);
    // The SQL must take time, owner and zone in this order, and a fourth value exactly when a
    // record is given.
    query.bind(1, microsecondsNow()).bind(2, zone.owner).bind(3, zone.name);
    if (record) query.bind(4, *record);
    query.run();
}

void CKStore::releaseAssets(CKConnection& connection, const CKZoneRef& zone, const std::string& record,
                            const char* sql) {
    // Must come before the caller's statement, which may remove the very links this one selects
    // from.
    orphanAssets(connection,
                 "INSERT INTO asset_orphans(asset, since) SELECT asset, ? FROM record_assets "
                 "WHERE owner = ? AND zone = ? AND record = ? ON CONFLICT DO NOTHING",
                 zone, &record);
    connection.query(sql).bind(1, zone.owner).bind(2, zone.name).bind(3, record).run();
}

void CKStore::sweepAssets(CKConnection& connection) {
    std::int64_t now = microsecondsNow();
    std::int64_t last = lastSweep_.load();
    // Of several threads that arrive together, the exchange lets one through. lastSweep_ starts at
    // 0, so the first call sweeps.
    if (now - last < sweepIntervalMicroseconds || !lastSweep_.compare_exchange_strong(last, now)) return;
    std::vector<std::string> candidates;
    {
        // The limit bounds the work of one sweep; the remainder waits for later ones.
        auto query = connection.query("SELECT asset FROM asset_orphans WHERE since < ? LIMIT 500");
        query.bind(1, now - orphanGraceMicroseconds);
        while (query.step()) candidates.push_back(query.text(0));
    }
    for (const auto& name : candidates) {
        // An orphan may have been linked again since it was marked. Then its content stays and
        // only the mark goes.
        bool used;
        {
            auto query = connection.query("SELECT 1 FROM record_assets WHERE asset = ? LIMIT 1");
            query.bind(1, name);
            used = query.step();
        }
        if (!used) backend_->removeAsset(connection, name);
        connection.query("DELETE FROM asset_orphans WHERE asset = ?").bind(1, name).run();
    }
}
