#pragma once

#include "Core/ErrorDescription.h"
#include "Store.h"
#include "cloud/Backend.h"
#include "cloud/CloudKitHelpers.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CloudKit.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

/// A fresh cloud directory and cache in a temporary folder, with a user "alice" signed in.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        temporary.emplace();
        root = temporary->path();
        cloudDirectory = root / "cloud";
        aliceAccount = CKContainer::setUpAccount(cloudDirectory, "alice", "alice@example.com", namesOf("Alice"));
        alice = CKContainer::open(cloudDirectory, "alice");
    }

    void TearDown() override { temporary.reset(); }

    /// A second user of the same cloud.
    std::shared_ptr<CKContainer> signIn(const std::string& name, const std::string& email) {
        CKContainer::setUpAccount(cloudDirectory, name, email, namesOf(name));
        return CKContainer::open(cloudDirectory, name);
    }

    static PersonNameComponents namesOf(const std::string& givenName) {
        PersonNameComponents names;
        names.givenName = givenName;
        return names;
    }

    /// A back end on the container with a cache of its own.
    std::shared_ptr<Backend> backendFor(const std::shared_ptr<CKContainer>& container) {
        auto store = std::make_shared<Store>(root / ("cache-" + std::to_string(++stores)) / "Objects");
        return Backend::make(container, store);
    }

    /// The owner creates the repository and invites the guest by address; the guest joins by the link.
    static void shareAndJoin(Backend& owner, const std::string& name, const std::shared_ptr<CKContainer>& guest,
                             Backend& guestBackend, const std::string& email) {
        owner.createRepositorySync(name);
        owner.addContributorSync(email, *owner.fetchRepositorySync(name, CKCurrentUserDefaultName));
        auto link = owner.fetchRepositorySync(name, CKCurrentUserDefaultName)->shareURL;
        ASSERT_TRUE(link);
        guestBackend.acceptShareSync(fetchShareMetadata(*guest, *link));
    }

    /// Runs main-queue work on this thread until the flag is set; false on time-out.
    static bool pumpUntil(const std::atomic<bool>& flag, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        return runMainQueue([&] { return flag.load(); }, timeout);
    }

    /// The log texts of one channel's entries: requests and responses carry their symbol.
    static std::vector<std::string> textsStartingWith(const LogCapture& log, const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& text : log.texts()) {
            if (text.starts_with(prefix)) found.push_back(text);
        }
        return found;
    }

    std::optional<TemporaryDirectory> temporary;
    std::filesystem::path root;
    std::filesystem::path cloudDirectory;
    CKAccount aliceAccount;
    std::shared_ptr<CKContainer> alice;
    int stores = 0;
};

/// The message of an exception_ptr, or "" when it holds none.
inline std::string errorText(const std::exception_ptr& error) { return errorDescription(error); }

/// The cloud error code of an exception_ptr, or 0 when it holds no cloud error.
inline int errorCode(const std::exception_ptr& error) {
    if (!error) return 0;
    try {
        std::rethrow_exception(error);
    } catch (const CKError& failure) {
        return static_cast<int>(failure.code());
    } catch (...) {
        return 0;
    }
}
