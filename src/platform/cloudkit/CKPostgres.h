#pragma once

#include "platform/cloudkit/CKConnection.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

/// One connection to a PostgreSQL server. Runs the store's SQL as it stands: "?" and ":name"
/// become numbered parameters, sent typed and in binary, and rows come back in binary.
class CKPostgresConnection final : public CKConnection {
public:
    /// Connects with a libpq connection string or URI as the role, its password from the user's
    /// ~/.pgpass or service file; throws CKError (notAuthenticated for a refused login,
    /// networkUnavailable for a server that cannot be reached).
    CKPostgresConnection(const std::string& connectionString, const std::string& role);
    ~CKPostgresConnection() override;

    void execute(const char* sql) override;
    void begin() override { execute("BEGIN"); }
    void commit() override { execute("COMMIT"); }
    void rollback() noexcept override;
    bool usable() const override;
    /// A parameter of executeWith: a text, or an array of texts or of byte strings, in binary.
    struct Parameter {
        static Parameter text(std::string_view text);
        static Parameter texts(std::span<const std::string> texts);
        static Parameter optionalTexts(std::span<const std::optional<std::string>> texts);
        static Parameter integers(std::span<const std::int64_t> values);
        static Parameter blobs(std::span<const std::span<const std::uint8_t>> blobs);
        unsigned type;
        std::string value;
    };
    /// Runs SQL with parameters $1, $2... (arrays for many rows in one round trip); the first
    /// column of the rows it gives, as bytes.
    std::vector<std::string> executeWith(const char* sql, std::span<const Parameter> parameters);
    /// Sends such SQL and goes on while the server runs it: the next statement of the connection
    /// (a commit included) waits for it first and throws its failure.
    void sendWith(const char* sql, std::span<const Parameter> parameters);
    /// Waits for the statement sent last, if any; throws CKError for its failure.
    void awaitSent();

protected:
    CKStatement& statement(const char* sql) override;

private:
    pg_conn* connection_ = nullptr;
    bool sent_ = false;
    std::map<const char*, std::unique_ptr<CKStatement>> statements_;
};
