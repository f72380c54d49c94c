#pragma once

// What the cloud store asks of a database engine: statements with positional ("?") and named
// (":name") parameters, rows of text, integers and bytes, and transactions. The store writes one
// SQL text that every engine runs.

#include "platform/cloudkit/CKError.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// A statement of one connection, with its bindings and its current row.
class CKStatement {
public:
    virtual ~CKStatement() = default;

    virtual void bind(int index, std::string_view text) = 0;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, std::span<const std::uint8_t> blob) = 0;
    virtual void bindNull(int index) = 0;
    /// The index of a named parameter (":name"); 0 when the statement has none of that name.
    virtual int parameterIndex(const char* parameter) const = 0;

    /// Runs on the first call; then true with each row, false when done. A failure throws CKError.
    virtual bool step() = 0;
    /// The rows the statement inserted, updated or deleted.
    virtual std::int64_t changes() const = 0;

    virtual std::string text(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::vector<std::uint8_t> blob(int column) const = 0;

    /// Ready to run again, with no bindings.
    virtual void reset() = 0;
};

/// A statement in use; resets and unbinds itself when it goes out of scope.
class CKQuery {
public:
    explicit CKQuery(CKStatement& statement) : statement_(statement) {}
    ~CKQuery() { statement_.reset(); }
    CKQuery(const CKQuery&) = delete;
    CKQuery& operator=(const CKQuery&) = delete;

    CKQuery& bind(int index, std::string_view text) {
        statement_.bind(index, text);
        return *this;
    }
    CKQuery& bind(int index, std::int64_t value) {
        statement_.bind(index, value);
        return *this;
    }
    CKQuery& bind(int index, std::span<const std::uint8_t> blob) {
        statement_.bind(index, blob);
        return *this;
    }
    CKQuery& bindNull(int index) {
        statement_.bindNull(index);
        return *this;
    }
    /// Binds the named parameter (":name") of the statement; a name it lacks throws CKError.
    CKQuery& bind(const char* parameter, std::string_view text) { return bind(parameterIndex(parameter), text); }
    CKQuery& bind(const char* parameter, std::int64_t value) { return bind(parameterIndex(parameter), value); }

    /// Steps once: true with a row, false when done; a failure throws CKError.
    bool step() { return statement_.step(); }
    /// Steps to the end.
    void run() {
        while (step()) {}
    }
    std::int64_t changes() const { return statement_.changes(); }

    std::string text(int column) const { return statement_.text(column); }
    std::optional<std::string> optionalText(int column) const {
        if (statement_.isNull(column)) return std::nullopt;
        return statement_.text(column);
    }
    std::int64_t integer(int column) const { return statement_.integer(column); }
    std::vector<std::uint8_t> blob(int column) const { return statement_.blob(column); }

private:
    int parameterIndex(const char* parameter) const {
        int index = statement_.parameterIndex(parameter);
        if (index == 0)
            throw CKError(CKError::Code::internalError, std::string("statement without parameter ") + parameter);
        return index;
    }

    CKStatement& statement_;
};

/// One connection to the cloud database.
class CKConnection {
public:
    virtual ~CKConnection() = default;

    /// A statement for the SQL text (always a literal of the store, so kept by its address).
    CKQuery query(const char* sql) { return CKQuery(statement(sql)); }
    /// Runs SQL text without parameters or rows (a script of several statements included).
    virtual void execute(const char* sql) = 0;

    /// Starts a transaction that writes: writers of the same rows wait for each other.
    virtual void begin() = 0;
    virtual void commit() = 0;
    /// Rolls back what the transaction did; never throws.
    virtual void rollback() noexcept = 0;
    /// False once the connection is broken; the pool drops it then.
    virtual bool usable() const { return true; }

protected:
    virtual CKStatement& statement(const char* sql) = 0;
};

/// A write transaction that rolls back unless committed.
class CKTransaction {
public:
    explicit CKTransaction(CKConnection& connection) : connection_(connection) { connection_.begin(); }
    ~CKTransaction() {
        if (open_) connection_.rollback();
    }
    CKTransaction(const CKTransaction&) = delete;
    CKTransaction& operator=(const CKTransaction&) = delete;
    void commit() {
        connection_.commit();
        open_ = false;
    }

private:
    CKConnection& connection_;
    bool open_ = true;
};
