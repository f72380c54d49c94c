/*
 * Talks to PostgreSQL through libpq and turns its failures into CKError. Statements are cached per
 * connection, prepared on the server when first run and read row by row from a result held in
 * memory, while one-off calls pass typed parameters, including whole arrays, in binary form.
 * sendWith leaves its result unread so the caller can go on working; the other calls that use the
 * connection go through awaitSent first, since libpq takes no new command until the previous
 * results are read. An error of a sent query therefore surfaces at the next call.
 */
#include "platform/cloudkit/CKPostgres.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <libpq-fe.h>
#include <poll.h>
#include <utility>

namespace {

using Code = CKError::Code;

// Type OIDs of the values the store binds and reads.
constexpr Oid boolType = 16;
constexpr Oid byteaType = 17;
constexpr Oid int8Type = 20;
constexpr Oid int2Type = 21;
constexpr Oid int4Type = 23;
constexpr Oid textType = 25;

/// The cloud error of a failed connection attempt; libpq gives only its message.
CKError connectError(PGconn* connection) {
    // libpq returns no connection object only when it cannot allocate one, hence the fixed text.
    // Trailing line breaks of its messages are trimmed before the text is put into the error.
    std::string text = connection ? PQerrorMessage(connection) : "out of memory";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
    // Decided by the wording of the message, in this order. One saying that a role does not exist
    // becomes notAuthenticated, "too many clients" becomes serviceUnavailable, and whatever
    // matches nothing counts as networkUnavailable.
    if (has("password") || has("authentication") || has("role") || has("no pg_hba.conf entry"))
        return CKError(Code::notAuthenticated, "cloud server refused the login: " + text);
    if (has("starting up") || has("shutting down") || has("too many clients"))
        return CKError(Code::serviceUnavailable, "cloud server not ready: " + text);
    return CKError(Code::networkUnavailable, "cloud server not reachable: " + text);
}

/// The cloud error of a failed statement, by its SQLSTATE.
CKError statementError(PGconn* connection, const PGresult* result) {
    // result may be null, when libpq could not even send the statement; the message then comes
    // from the connection.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string text =
        result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::string code = state ? state : "";
    // Without a SQLSTATE the error is libpq's own: the server could not be read or written.
    if (!state || PQstatus(connection) != CONNECTION_OK || code.starts_with("08"))
        return CKError(Code::networkFailure, "connection to the cloud server lost: " + text);
    // Shutdown, serialization failure, deadlock and lock timeouts are passing states, so they
    // share the code for a busy server. A shutdown that has already closed the connection was
    // reported as networkFailure above.
    if (code == "57P01" || code == "57P02" || code == "57P03" || code == "40001" || code == "40P01" || code == "55P03")
        return CKError(Code::serviceUnavailable, "cloud server busy: " + text);
    if (code.starts_with("28")) return CKError(Code::notAuthenticated, "cloud server refused the login: " + text);
    // Has to come before the test for the prefix 53, which would otherwise turn a full disk into
    // serviceUnavailable.
    if (code == "53100") return CKError(Code::quotaExceeded, "cloud storage full: " + text);
    if (code.starts_with("53")) return CKError(Code::serviceUnavailable, "cloud server out of resources: " + text);
    if (code == "42501") return CKError(Code::permissionFailure, "cloud server refused access: " + text);
    if (code.starts_with("23")) return CKError(Code::constraintViolation, "cloud database refused a change: " + text);
    return CKError(Code::internalError, "cloud database failed: " + text);
}

// Lets Result own a PGresult, so that early returns and throws free it.
struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// A null result counts as a fatal error. Commands without rows and queries with rows both count as
// success.
bool succeeded(const PGresult* result) {
    auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The bytes 01 02 give 1, then 1 * 256 + 2 = 258. The cast to unsigned char keeps a byte such as
// 0xff from being sign-extended over the higher bits. No bytes give 0.
std::uint64_t bigEndian(const char* data, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(data[i]);
    return value;
}

/// An integer in PostgreSQL's binary form (int8, big-endian).
std::string binaryInteger(std::int64_t value) {
    // Filled from the last byte backwards: 258 puts 2 in byte 7 and 1 in byte 6. Going through the
    // unsigned type gives negative numbers their two's complement form, so -1 becomes eight 0xff
    // bytes.
    std::string bytes(8, '\0');
    auto bits = static_cast<std::uint64_t>(value);
    for (int i = 7; i >= 0; --i, bits >>= 8) bytes[i] = static_cast<char>(bits & 0xff);
    return bytes;
}

/// The SQL with "?" and ":name" numbered as SQLite numbers them ("$1"...), and the names' numbers.
std::string numberedParameters(const char* sql, std::map<std::string, int>& names) {
    // "a = ? AND b = :x AND c = :x" becomes "a = $1 AND b = $2 AND c = $2", with :x stored as 2.
    // Names keep their colon as part of the key.
    std::string out;
    int count = 0;
    bool quoted = false;
    for (const char* p = sql; *p; ++p) {
        char c = *p;
        // A doubled quote inside a literal flips the flag twice, so the text after it still counts
        // as quoted and its "?" and ":" are copied unchanged.
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == '?') {
            out += "$" + std::to_string(++count);
        } else if (!quoted && c == ':' && (std::isalpha(static_cast<unsigned char>(p[1])) || p[1] == '_')) {
            std::string name = ":";
            while (std::isalnum(static_cast<unsigned char>(p[1])) || p[1] == '_') name += *++p;
            // The new number is used only if the name was not there yet; a repeated name keeps its
            // first number and does not advance the count.
            auto [found, added] = names.emplace(name, count + 1);
            if (added) ++count;
            out += "$" + std::to_string(found->second);
        } else {
            out += c;
        }
    }
    return out;
}

// A statement is used in a cycle: bind, step until it returns false, then reset. The first step
// sends the query and later ones only move through the stored rows, so values bound after it take
// effect only after a reset.
class PostgresStatement final : public CKStatement {
public:
    PostgresStatement(CKPostgresConnection& owner, PGconn* connection, const char* sql)
        : owner_(owner),
          connection_(connection) {
        sql_ = numberedParameters(sql, names_);
    }

    void bind(int index, std::string_view text) override { set(index, textType, std::string(text)); }
    void bind(int index, std::int64_t value) override { set(index, int8Type, binaryInteger(value)); }
    void bind(int index, std::span<const std::uint8_t> blob) override {
        set(index, byteaType, std::string(reinterpret_cast<const char*>(blob.data()), blob.size()));
    }
    // Type 0 leaves it to the server to infer the parameter's type from the SQL.
    void bindNull(int index) override { set(index, 0, std::nullopt); }
    // Expects the name with its colon. An unknown name gives 0, which set rejects, so binding to
    // it throws.
    int parameterIndex(const char* parameter) const override {
        auto found = names_.find(parameter);
        return found == names_.end() ? 0 : found->second;
    }

    bool step() override {
        // row_ starts at -1, so two rows give 0, 1 and then 2, where step returns false. A command
        // without rows returns false at once, having run. Stepping on after the end does not run
        // it again.
        if (!result_) run();
        return ++row_ < PQntuples(result_.get());
    }
    std::int64_t changes() const override {
        // libpq gives an empty string for commands that count no rows; that, like a statement not
        // yet run, is reported as 0.
        const char* count = result_ ? PQcmdTuples(result_.get()) : "";
        return *count ? std::stoll(count) : 0;
    }

    // The column readers need a current row, that is, a step that returned true. A null reads as
    // an empty string here, so isNull is needed to tell the two apart.
    std::string text(int column) const override {
        return std::string(PQgetvalue(result_.get(), row_, column), PQgetlength(result_.get(), row_, column));
    }
    bool isNull(int column) const override { return PQgetisnull(result_.get(), row_, column); }
    std::int64_t integer(int column) const override {
        const char* data = PQgetvalue(result_.get(), row_, column);
        int size = PQgetlength(result_.get(), row_, column);
        // The column's type sets the width, and the cast back to that width restores the sign: an
        // int2 of -1 arrives as ff ff, is read as 65535 and becomes -1 again. Other types throw,
        // such as the numeric that sum gives over int8.
        switch (PQftype(result_.get(), column)) {
        case int8Type:
            return static_cast<std::int64_t>(bigEndian(data, size));
        case int4Type:
            return static_cast<std::int32_t>(bigEndian(data, size));
        case int2Type:
            return static_cast<std::int16_t>(bigEndian(data, size));
        case boolType:
            return size > 0 && data[0] != 0;
        default:
            throw CKError(Code::internalError, "cloud database gave no integer");
        }
    }
    std::vector<std::uint8_t> blob(int column) const override {
        auto data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(result_.get(), row_, column));
        return std::vector<std::uint8_t>(data, data + PQgetlength(result_.get(), row_, column));
    }

    // Drops the bindings along with the result, unlike SQLite's reset, so each parameter must be
    // bound again. The prepared statements stay and are reused.
    void reset() override {
        result_.reset();
        row_ = -1;
        values_.clear();
        types_.clear();
    }

private:
    void set(int index, Oid type, std::optional<std::string> value) {
        if (index < 1) throw CKError(Code::internalError, "statement parameter out of range");
        auto slot = static_cast<std::size_t>(index);
        // Binding beyond the end makes room for the slots in between, which go out as nulls of
        // open type until they are bound.
        if (values_.size() < slot) {
            values_.resize(slot);
            types_.resize(slot, 0);
        }
        values_[slot - 1] = std::move(value);
        types_[slot - 1] = type;
    }

    void run() {
        // Only the slots up to the highest bound index are sent.
        std::size_t count = values_.size();
        std::vector<const char*> values(count);
        std::vector<int> lengths(count), formats(count, 1);
        for (std::size_t i = 0; i < count; ++i) {
            // These pointers lead into values_, which must not change until the call below
            // returns. All formats are 1, binary; for text that is simply its bytes.
            values[i] = values_[i] ? values_[i]->data() : nullptr;
            lengths[i] = values_[i] ? static_cast<int>(values_[i]->size()) : 0;
        }
        // If an earlier sent query failed, its error is thrown here and this statement does not
        // run.
        owner_.awaitSent();
        const std::string& name = prepared(static_cast<int>(count));
        result_.reset(PQexecPrepared(connection_, name.c_str(), static_cast<int>(count), values.data(), lengths.data(),
                                     formats.data(), 1));
        if (!succeeded(result_.get())) {
            CKError error = statementError(connection_, result_.get());
            // With the result gone, another step runs the statement again instead of reading rows
            // from a failed result.
            result_.reset();
            throw error;
        }
    }

    /// The name of the statement prepared on the server for the bound types; parsed and planned
    /// once per connection rather than on every run. A failed preparation is tried again next run.
    const std::string& prepared(int count) {
        // The server fixes parameter types when it prepares, so each combination of types needs
        // its own statement. Binding a null in one run and a text in the next gives two entries,
        // for the types 0 and 25.
        auto found = prepared_.find(types_);
        if (found != prepared_.end()) return found->second;
        // The object's address sets statements apart and the running count sets apart the type
        // combinations of one statement. Statements live until the connection closes, so no
        // address is reused on it.
        std::string name = "vorlane_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
                           std::to_string(prepared_.size());
        result_.reset(PQprepare(connection_, name.c_str(), sql_.c_str(), count, types_.data()));
        if (!succeeded(result_.get())) {
            CKError error = statementError(connection_, result_.get());
            result_.reset();
            throw error;
        }
        result_.reset();
        // Stored only after the server accepted it, so the map never names a statement that does
        // not exist there.
        return prepared_.emplace(types_, std::move(name)).first->second;
    }

    CKPostgresConnection& owner_;
    PGconn* connection_;
    std::string sql_;
    // Statements prepared on the server, by the types of their parameters (a null leaves a type open).
    std::map<std::vector<Oid>, std::string> prepared_;
    std::map<std::string, int> names_;
    std::vector<std::optional<std::string>> values_;
    std::vector<Oid> types_;
    Result result_;
    int row_ = -1;
};

// Takes the place of libpq's default, which prints notices to stderr.
void ignoreNotice(void*, const char*) {}

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

/// The bytes of an element: its own, or none for a null.
std::optional<std::string_view> elementBytes(const std::string& text) { return text; }
std::optional<std::string_view> elementBytes(std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
// No value here means a null element, whereas an empty string still gives a view, of length 0.
std::optional<std::string_view> elementBytes(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return *text;
}

/// A one-dimensional array in PostgreSQL's binary form, elements already in their binary form.
template <typename Elements>
std::string binaryArray(Oid elementType, const Elements& elements) {
    // The header is five 32-bit numbers: dimensions, null flag, element type, length and lower
    // bound. The texts "ab" and null give 1, 1, 25, 2, 1, then 2 and the bytes of "ab", then the
    // null mark: 20 + 6 + 4 = 30 bytes.
    bool nulls = false;
    for (const auto& element : elements) nulls = nulls || !elementBytes(element);
    std::string out;
    appendBigEndian(out, 1);
    appendBigEndian(out, nulls ? 1 : 0);
    appendBigEndian(out, elementType);
    appendBigEndian(out, static_cast<std::uint32_t>(elements.size()));
    appendBigEndian(out, 1);
    for (const auto& element : elements) {
        auto bytes = elementBytes(element);
        // A length of -1, all bits set, marks a null and has no bytes after it; an empty element
        // has length 0.
        appendBigEndian(out, bytes ? static_cast<std::uint32_t>(bytes->size()) : 0xffffffffu);
        if (bytes) out.append(bytes->data(), bytes->size());
    }
    return out;
}

constexpr Oid textArrayType = 1009;
constexpr Oid byteaArrayType = 1001;
constexpr Oid int8ArrayType = 1016;

} // namespace

CKPostgresConnection::CKPostgresConnection(const std::string& connectionString, const std::string& role) {
    // The role overrides a user named in the string; TLS is used when the server offers it.
    const char* keywords[] = {"dbname", "user", "application_name", nullptr};
    const char* values[] = {connectionString.c_str(), role.c_str(), "vorlane", nullptr};
    // The final 1 makes libpq expand dbname as a full connection string. user comes after it in
    // the arrays, and later entries win.
    connection_ = PQconnectdbParams(keywords, values, 1);
    // A failed attempt usually still returns an object, which must be released here because the
    // destructor does not run when a constructor throws. The error is built first, since its
    // message belongs to the connection.
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
        CKError error = connectError(connection_);
        PQfinish(connection_);
        connection_ = nullptr;
        throw error;
    }
    PQsetNoticeProcessor(connection_, ignoreNotice, nullptr);
}

CKPostgresConnection::~CKPostgresConnection() {
    // The statements hold the raw connection pointer, so they go before the connection is closed.
    statements_.clear();
    PQfinish(connection_);
}

// The connection owns the statement and returns the same one for the same SQL, along with any
// bindings and rows left in it. Two uses of one SQL must therefore not overlap, and the reference
// ends with the connection.
CKStatement& CKPostgresConnection::statement(const char* sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end())
        found = statements_.emplace(sql, std::make_unique<PostgresStatement>(*this, connection_, sql)).first;
    return *found->second;
}

void CKPostgresConnection::execute(const char* sql) {
    awaitSent();
    Result result(PQexec(connection_, sql));
    if (!succeeded(result.get())) throw statementError(connection_, result.get());
}

// Does not throw, so it can be called while another error is being handled. The pending query must
// still be read to its end, or libpq would refuse the ROLLBACK. Its result is not examined.
void CKPostgresConnection::rollback() noexcept {
    try {
        awaitSent();
    } catch (const CKError&) {
        // Undone with the rest.
    }
    if (PQstatus(connection_) == CONNECTION_OK) PQclear(PQexec(connection_, "ROLLBACK"));
}

// Requires an open connection outside any transaction. A query sent but not yet awaited counts as
// active, so it gives false as well.
bool CKPostgresConnection::usable() const {
    if (PQstatus(connection_) != CONNECTION_OK || PQtransactionStatus(connection_) != PQTRANS_IDLE) return false;
    // Between statements the server has nothing to say but why it is closing the connection
    // (a rare notice costs no more than a new connection).
    pollfd socket{PQsocket(connection_), POLLIN, 0};
    // With a timeout of 0 the poll only looks and does not wait. Readable data, a closed socket or
    // a poll error all give a value other than 0, and so false.
    return ::poll(&socket, 1, 0) == 0;
}

CKPostgresConnection::Parameter CKPostgresConnection::Parameter::text(std::string_view text) {
    return {textType, std::string(text)};
}

CKPostgresConnection::Parameter CKPostgresConnection::Parameter::texts(std::span<const std::string> texts) {
    return {textArrayType, binaryArray(textType, texts)};
}

CKPostgresConnection::Parameter
CKPostgresConnection::Parameter::optionalTexts(std::span<const std::optional<std::string>> texts) {
    return {textArrayType, binaryArray(textType, texts)};
}

CKPostgresConnection::Parameter CKPostgresConnection::Parameter::integers(std::span<const std::int64_t> values) {
    std::vector<std::string> elements;
    elements.reserve(values.size());
    // Each number becomes its eight bytes first, because binaryArray expects elements already in
    // binary form.
    for (auto value : values) elements.push_back(binaryInteger(value));
    return {int8ArrayType, binaryArray(int8Type, elements)};
}

CKPostgresConnection::Parameter
CKPostgresConnection::Parameter::blobs(std::span<const std::span<const std::uint8_t>> blobs) {
    return {byteaArrayType, binaryArray(byteaType, blobs)};
}

namespace {

/// The types, values, lengths and formats of parameters as libpq takes them.
struct Parameters {
    // Keeps pointers into the given parameters, so those must outlive this object. The bytes
    // themselves are not copied.
    explicit Parameters(std::span<const CKPostgresConnection::Parameter> parameters) : formats(parameters.size(), 1) {
        for (const auto& parameter : parameters) {
            types.push_back(parameter.type);
            values.push_back(parameter.value.data());
            lengths.push_back(static_cast<int>(parameter.value.size()));
        }
    }
    int count() const { return static_cast<int>(types.size()); }
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
};

} // namespace

// At most one query is in flight: an earlier one is awaited first, and its failure is thrown
// before this one is sent.
void CKPostgresConnection::sendWith(const char* sql, std::span<const Parameter> parameters) {
    awaitSent();
    Parameters sent(parameters);
    // The parameters are copied out before the call returns; only the result is left to wait for.
    if (!PQsendQueryParams(connection_, sql, sent.count(), sent.types.data(), sent.values.data(), sent.lengths.data(),
                           sent.formats.data(), 1))
        throw statementError(connection_, nullptr);
    // Set only after a successful send. A refused send has thrown above, as networkFailure because
    // it has no SQLSTATE.
    sent_ = true;
}

void CKPostgresConnection::awaitSent() {
    // The flag is cleared before reading, so a throw below does not make the next call wait for
    // the same query again.
    if (!std::exchange(sent_, false)) return;
    std::optional<CKError> failure;
    // libpq takes the next command only after PQgetResult has returned null, so the loop reads on
    // after a failure and keeps the first error.
    while (Result result{PQgetResult(connection_)})
        if (!failure && !succeeded(result.get())) failure = statementError(connection_, result.get());
    if (failure) throw *failure;
}

std::vector<std::string> CKPostgresConnection::executeWith(const char* sql, std::span<const Parameter> parameters) {
    awaitSent();
    Parameters given(parameters);
    Result result(PQexecParams(connection_, sql, given.count(), given.types.data(), given.values.data(),
                               given.lengths.data(), given.formats.data(), 1));
    if (!succeeded(result.get())) throw statementError(connection_, result.get());
    // Only the first column of each row is returned, as raw binary: an int8 comes as eight bytes,
    // not as digits, and a null as an empty string. Commands without columns give an empty list.
    std::vector<std::string> firsts;
    if (PQnfields(result.get()) > 0)
        for (int row = 0; row < PQntuples(result.get()); ++row)
            firsts.emplace_back(PQgetvalue(result.get(), row, 0), PQgetlength(result.get(), row, 0));
    return firsts;
}
