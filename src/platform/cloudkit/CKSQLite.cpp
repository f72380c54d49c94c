#include "platform/cloudkit/CKSQLite.h"

#include <chrono>
#include <thread>

namespace {

// How long a connection waits for another writer (in any process) before giving up.
constexpr int busyTimeoutMilliseconds = 30000;

} // namespace

CKError sqliteError(int resultCode, sqlite3* db) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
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

CKQuery::~CKQuery() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

CKQuery& CKQuery::bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

CKQuery& CKQuery::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

CKQuery& CKQuery::bind(int index, std::span<const std::uint8_t> blob) {
    sqlite3_bind_blob(statement_, index, blob.empty() ? "" : static_cast<const void*>(blob.data()),
                      static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    return *this;
}

CKQuery& CKQuery::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
    return *this;
}

int CKQuery::parameterIndex(const char* parameter) const {
    int index = sqlite3_bind_parameter_index(statement_, parameter);
    if (index == 0)
        throw CKError(CKError::Code::internalError, std::string("statement without parameter ") + parameter);
    return index;
}

CKQuery& CKQuery::bind(const char* parameter, std::string_view text) { return bind(parameterIndex(parameter), text); }

CKQuery& CKQuery::bind(const char* parameter, std::int64_t value) { return bind(parameterIndex(parameter), value); }

bool CKQuery::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw sqliteError(rc, db_);
}

void CKQuery::run() {
    while (step()) {
    }
}

std::string CKQuery::text(int column) const {
    auto data = sqlite3_column_text(statement_, column);
    return data ? std::string(reinterpret_cast<const char*>(data), sqlite3_column_bytes(statement_, column))
                : std::string();
}

std::optional<std::string> CKQuery::optionalText(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

std::int64_t CKQuery::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::vector<std::uint8_t> CKQuery::blob(int column) const {
    auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

CKConnection::CKConnection(const std::filesystem::path& file) {
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        CKError error = sqliteError(rc, db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    try {
        switchToWriteAheadLog();
        execute("PRAGMA synchronous=NORMAL");
        execute("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// Two processes opening a new database at once can both ask for the journal mode, which takes an
// exclusive lock without consulting the busy handler: wait for the other one here instead.
void CKConnection::switchToWriteAheadLog() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    for (;;) {
        int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw sqliteError(rc, db_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CKConnection::~CKConnection() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

CKQuery CKConnection::query(const char* sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        if (rc != SQLITE_OK) throw sqliteError(rc, db_);
        found = statements_.emplace(sql, statement).first;
    }
    return CKQuery(db_, found->second);
}

void CKConnection::execute(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw sqliteError(rc, db_);
}

CKTransaction::CKTransaction(CKConnection& connection) : connection_(connection) {
    connection_.execute("BEGIN IMMEDIATE");
}

CKTransaction::~CKTransaction() {
    if (open_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void CKTransaction::commit() {
    connection_.execute("COMMIT");
    open_ = false;
}
