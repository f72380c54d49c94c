#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreSupport.h"

CKStore::CKStore(std::unique_ptr<CKStoreBackend> backend) : backend_(std::move(backend)) {}

CKStore::~CKStore() = default;

CKStore::Lease CKStore::connection(const std::string& accountName) {
    {
        std::lock_guard lock(mutex_);
        if (auto& idle = idle_[accountName]; !idle.empty()) {
            auto connection = std::move(idle.back());
            idle.pop_back();
            return Lease(*this, accountName, std::move(connection));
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
