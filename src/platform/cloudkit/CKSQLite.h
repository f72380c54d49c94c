#pragma once

#include "platform/cloudkit/CKConnection.h"

#include <filesystem>
#include <map>
#include <memory>
#include <sqlite3.h>

/// The cloud error for an SQLite result code.
CKError sqliteError(int resultCode, sqlite3* db);

/// One connection to the cloud's SQLite database file, with its prepared statements.
class CKSQLiteConnection final : public CKConnection {
public:
    explicit CKSQLiteConnection(const std::filesystem::path& file);
    ~CKSQLiteConnection() override;

    void execute(const char* sql) override;
    /// BEGIN IMMEDIATE: one writer at a time, in any process.
    void begin() override { execute("BEGIN IMMEDIATE"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override;

protected:
    CKStatement& statement(const char* sql) override;

private:
    void switchToWriteAheadLog();

    sqlite3* db_ = nullptr;
    std::map<const char*, std::unique_ptr<CKStatement>> statements_;
};
