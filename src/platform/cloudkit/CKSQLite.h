#pragma once

#include "platform/cloudkit/CKError.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

/// The cloud error for an SQLite result code.
CKError sqliteError(int resultCode, sqlite3* db);

/// A prepared statement in use; resets and unbinds itself when it goes out of scope.
class CKQuery {
public:
    CKQuery(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~CKQuery();
    CKQuery(const CKQuery&) = delete;
    CKQuery& operator=(const CKQuery&) = delete;

    CKQuery& bind(int index, std::string_view text);
    CKQuery& bind(int index, std::int64_t value);
    CKQuery& bind(int index, std::span<const std::uint8_t> blob);
    CKQuery& bindNull(int index);
    /// Bind the named parameter (":name") of the statement; a name it lacks throws CKError.
    CKQuery& bind(const char* parameter, std::string_view text);
    CKQuery& bind(const char* parameter, std::int64_t value);

    /// Steps once: true with a row, false when done; a failure throws CKError.
    bool step();
    /// Steps to the end.
    void run();

    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;
    std::vector<std::uint8_t> blob(int column) const;

private:
    int parameterIndex(const char* parameter) const;

    sqlite3* db_;
    sqlite3_stmt* statement_;
};

/// One connection to the cloud database, with its prepared statements.
class CKConnection {
public:
    explicit CKConnection(const std::filesystem::path& file);
    ~CKConnection();
    CKConnection(const CKConnection&) = delete;
    CKConnection& operator=(const CKConnection&) = delete;

    /// A cached statement for the SQL text (always a literal of the store).
    CKQuery query(const char* sql);
    void execute(const char* sql);
    sqlite3* handle() const { return db_; }

private:
    void switchToWriteAheadLog();

    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> statements_;
};

/// A write transaction (BEGIN IMMEDIATE) that rolls back unless committed.
class CKTransaction {
public:
    explicit CKTransaction(CKConnection& connection);
    ~CKTransaction();
    CKTransaction(const CKTransaction&) = delete;
    CKTransaction& operator=(const CKTransaction&) = delete;
    void commit();

private:
    CKConnection& connection_;
    bool open_ = true;
};
