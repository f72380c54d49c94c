#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreSupport.h"

CKStore::CKStore(std::unique_ptr<CKStoreBackend> backend) : backend_(std::move(backend)) {}

CKStore::~CKStore() = default;

CKStore::Lease CKStore::connection(const std::string& accountName) {
    {
        std::lock_guard lock(mutex_);
        auto& idle = idle_[accountName];
        while (!idle.empty()) {
            auto connection = std::move(idle.back());
            idle.pop_back();
            // A connection the server closed while it lay idle is dropped here rather than
            // failing the operation that would take it.
            if (connection->usable()) return Lease(*this, accountName, std::move(connection));
        }
    }
    auto connection = backend_->connect(accountName);
    bool ready;
    {
        std::lock_guard lock(mutex_);
        ready = schemaReady_;
    }
    if (!ready) {
        backend_->createSchema(*connection);
        std::lock_guard lock(mutex_);
        schemaReady_ = true;
    }
    return Lease(*this, accountName, std::move(connection));
}
