#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreSupport.h"

CKStore::CKStore(std::unique_ptr<CKStoreBackend> backend) : backend_(std::move(backend)) {}

CKStore::~CKStore() = default;

CKStore::Lease CKStore::connection() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    auto connection = backend_->connect();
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
    return Lease(*this, std::move(connection));
}
