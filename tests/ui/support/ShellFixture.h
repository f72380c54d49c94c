#pragma once

#include "cloud/AppState.h"
#include "cloud/Backend.h"
#include "e2e/E2ESupport.h"
#include "platform/cloudkit/CKContainer.h"
#include "ui/AddRepositoryController.h"
#include "ui/ApplicationShell.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <memory>
#include <string>

/// The application's real shell over a cloud and cache in a temporary folder, its git server on
/// a free port of 127.0.0.1, signed in as "tester".
class ShellFixture : public ::testing::Test {
protected:
    static constexpr const char* account = "tester";
    static constexpr const char* accountEmail = "tester@example.com";

    void SetUp() override {
        CKContainer::setUpAccount(files.cloud(), account, accountEmail, {});
        AppState::configure(files.cache(), files.cloud(), account);
    }

    /// Launches the shell and waits until its server listens.
    void launch() {
        shell = std::make_unique<ApplicationShell>(ServerOptions{0, [this](int bound) { port = bound; }});
        shell->launch({});
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell->window()));
        QTRY_VERIFY_WITH_TIMEOUT(port > 0, 30000);
    }

    /// The repository's git URL on the test's port.
    std::string url(const std::string& path) const { return "git://127.0.0.1:" + std::to_string(port) + "/" + path; }

    /// The sheet the main window shows, once it is there.
    AddRepositoryController* openSheet() const {
        for (auto* sheet : shell->window().findChildren<AddRepositoryController*>()) {
            if (sheet->isVisible()) return sheet;
        }
        return nullptr;
    }

    /// A second account of the same cloud directory with a back end of its own.
    std::shared_ptr<Backend> otherAccount(const std::string& name) {
        CKContainer::setUpAccount(files.cloud(), name, name + "@example.com", {});
        auto store = std::make_shared<Store>(files.root / (name + "-cache") / "Objects");
        return Backend::make(CKContainer::open(files.cloud(), name), store);
    }

    /// Has the other account share a new repository with the tester; the share link.
    std::string sharedByOther(Backend& owner, const std::string& name) {
        owner.createRepositorySync(name);
        owner.addContributorSync(accountEmail, *owner.fetchRepositorySync(name, CKCurrentUserDefaultName));
        auto shared = owner.fetchRepositorySync(name, CKCurrentUserDefaultName);
        if (!shared->shareURL) throw std::runtime_error("the shared repository has no share link");
        return *shared->shareURL;
    }

    /// The listed repository of that name and owner, or null.
    static std::shared_ptr<Repository> listed(const std::string& name, const std::string& owner) {
        for (const auto& [url, repository] : appState().repositories()) {
            if (repository->name == name && repository->owner == owner) return repository;
        }
        return nullptr;
    }

    e2e::Workspace files;
    std::atomic<int> port{0};
    std::unique_ptr<ApplicationShell> shell;
};
