#include "platform/cloudkit/CKSQLite.h"

#include <chrono>
#include <thread>

namespace {

// How long a connection waits for another writer (in any process) before giving up.
constexpr int busyTimeoutMilliseconds = 30000;

} // namespace

CKError sqliteError(int resultCode, sqlite3* db) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    // The low byte is the primary code, so extended codes fall in with their family:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return CKError(CKError::Code::serviceUnavailable, "cloud database busy: " + text);
    case SQLITE_FULL:
        return CKError(CKError::Code::quotaExceeded, "cloud storage full: " + text);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        return CKError(CKError::Code::networkUnavailable, "cloud directory not reachable: " + text);
    case SQLITE_IOERR:
        return CKError(CKError::Code::networkFailure, "cloud storage failed: " + text);
    default:
        return CKError(CKError::Code::internalError, "cloud database failed: " + text);
    }
}

namespace {

class SQLiteStatement final : public CKStatement {
public:
    SQLiteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~SQLiteStatement() override { sqlite3_finalize(statement_); }

    void bind(int index, std::string_view text) override {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) override { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, std::span<const std::uint8_t> blob) override {
        // A null pointer would bind NULL, which a NOT NULL column refuses; the non-null "" with
        // size 0 binds an empty blob.
        sqlite3_bind_blob(statement_, index, blob.empty() ? "" : static_cast<const void*>(blob.data()),
                          static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) override { sqlite3_bind_null(statement_, index); }
    int parameterIndex(const char* parameter) const override {
        return sqlite3_bind_parameter_index(statement_, parameter);
    }

    bool step() override {
        int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw sqliteError(rc, db_);
    }
    // Counts for the whole connection, not this statement, so it must be read before another
    // statement changes rows.
    std::int64_t changes() const override { return sqlite3_changes64(db_); }

    std::string text(int column) const override {
        auto data = sqlite3_column_text(statement_, column);
        return data ? std::string(reinterpret_cast<const char*>(data), sqlite3_column_bytes(statement_, column))
                    : std::string();
    }
    bool isNull(int column) const override { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(statement_, column); }
    std::vector<std::uint8_t> blob(int column) const override {
        auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
        int size = sqlite3_column_bytes(statement_, column);
        // SQLite returns null for an empty blob as well as for NULL, so both read as an empty
        // vector; isNull() tells them apart.
        return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
    }

    void reset() override {
        sqlite3_reset(statement_);
        // sqlite3_reset keeps the bound values, so without this a parameter left unbound next time
        // would reuse the old one.
        sqlite3_clear_bindings(statement_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

} // namespace

CKSQLiteConnection::CKSQLiteConnection(const std::filesystem::path& file) {
    int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // Built before the close, because the message is read from the handle. The handle is null
        // if SQLite could not allocate it, and closing null does nothing.
        CKError error = sqliteError(rc, db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    try {
        switchToWriteAheadLog();
        execute("PRAGMA synchronous=NORMAL");
        // SQLite applies this per connection and by default leaves it off; the schema's ON DELETE
        // CASCADE clauses depend on it.
        execute("PRAGMA foreign_keys=ON");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// Two processes opening a new database at once can both ask for the journal mode, which takes an
// exclusive lock without consulting the busy handler: wait for the other one here instead.
void CKSQLiteConnection::switchToWriteAheadLog() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    for (;;) {
        int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        // A busy result is retried until the deadline; other errors are thrown at once.
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw sqliteError(rc, db_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CKSQLiteConnection::~CKSQLiteConnection() {
    // sqlite3_close refuses to close while prepared statements remain, so they are finalized
    // first.
    statements_.clear();
    sqlite3_close(db_);
}

CKStatement& CKSQLiteConnection::statement(const char* sql) {
    // The map compares pointers, not text: sql must be a string that stays in place unchanged
    // while the connection lives, such as a literal.
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* prepared = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &prepared, nullptr);
        if (rc != SQLITE_OK) throw sqliteError(rc, db_);
        found = statements_.emplace(sql, std::make_unique<SQLiteStatement>(db_, prepared)).first;
    }
    return *found->second;
}

void CKSQLiteConnection::execute(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw sqliteError(rc, db_);
}

// The result is ignored: SQLite may already have rolled back after an error, and ROLLBACK then
// fails harmlessly.
void CKSQLiteConnection::rollback() noexcept { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
