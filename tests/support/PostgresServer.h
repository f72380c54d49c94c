#pragma once

// A PostgreSQL server of a test's own: a cluster made with initdb in a temporary directory,
// listening only on a Unix socket in that directory, stopped and removed at the end. The server
// refuses to run as root, so under root it runs as the unprivileged user "nobody". Logins need
// passwords; the test's roles get random ones, kept in a password file of the test (PGPASSFILE).

#include "platform/cloudkit/CKContainer.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

/// Ends the test when PostgreSQL's server is not installed: a failure in CI (CI=true), whose
/// set-up installs it, and a skip elsewhere.
#define SKIP_OR_FAIL_WITHOUT_POSTGRES()                                                                                \
    do {                                                                                                               \
        if (auto reason = PostgresServer::missing()) {                                                                 \
            const char* ci = std::getenv("CI");                                                                        \
            if (ci && std::string(ci) == "true") FAIL() << *reason;                                                    \
            GTEST_SKIP() << *reason;                                                                                   \
        }                                                                                                              \
    } while (false)

class PostgresServer {
public:
    /// The folder of initdb and pg_ctl, if PostgreSQL's server is installed.
    static std::optional<std::filesystem::path> binaries() {
        std::error_code error;
        std::optional<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
            auto bin = entry.path() / "bin";
            if (std::filesystem::exists(bin / "initdb", error) && std::filesystem::exists(bin / "pg_ctl", error) &&
                (!found || bin > *found))
                found = bin;
        }
        return found;
    }

    /// Why PostgreSQL tests cannot run here, or nothing when they can.
    static std::optional<std::string> missing() {
        if (binaries()) return std::nullopt;
        return "PostgreSQL server binaries not found under /usr/lib/postgresql (apt-get install postgresql)";
    }

    PostgresServer() {
        auto bin = binaries();
        if (!bin) throw std::runtime_error(*missing());
        bin_ = *bin;
        if (::geteuid() == 0) {
            std::filesystem::path root = directory_.path();
            if (::chown(root.c_str(), nobody, nobodyGroup) != 0)
                throw std::runtime_error("cannot hand the cluster to nobody");
            asUser_ = "runuser -u nobody -- ";
        }
        auto passwordFile = directory_.path() / "initdb-password";
        std::string password = randomPassword();
        std::ofstream(passwordFile) << password << "\n";
        if (!asUser_.empty() && ::chown(passwordFile.c_str(), nobody, nobodyGroup) != 0)
            throw std::runtime_error("cannot hand the password file to nobody");
        run(quoted(bin_ / "initdb") + " -D " + quoted(data()) + " -U " + superuser +
            " -A scram-sha-256 --pwfile=" + quoted(passwordFile) + " --no-sync -E UTF8 --locale=C.UTF-8 > " +
            quoted(directory_.path() / "initdb.log") + " 2>&1");
        std::filesystem::remove(passwordFile);
        ::setenv("PGPASSFILE", this->passwordFile().c_str(), 1);
        remember(superuser, password);
        start();
    }
    ~PostgresServer() {
        if (running_) std::system(control("-m immediate stop").c_str());
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    void start() {
        run(control("-l " + quoted(directory_.path() / "server.log") + " -o \"-k " + directory_.path().string() +
                    " -F " + listening_ + "\" start"));
        running_ = true;
    }
    /// Restarts the server offering TLS, with a self-signed certificate made in its directory, on a
    /// free TCP port of 127.0.0.1 besides its socket (libpq never uses TLS on a Unix socket); the
    /// URI of the database there, signed in as the superuser.
    std::string serveTLS(const std::string& database = "postgres") {
        stop();
        auto key = data() / "server.key", certificate = data() / "server.crt";
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + quoted(key) + " -out " +
            quoted(certificate) + " > " + quoted(directory_.path() / "openssl.log") + " 2>&1");
        run("chmod 600 " + quoted(key));
        port_ = freeLoopbackPort();
        listening_ = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) + " -c ssl=on";
        start();
        return "postgresql://127.0.0.1:" + std::to_string(port_) + "/" + database + "?user=" + superuser;
    }
    /// Stops at once, as a crash or a pulled plug would: open connections break.
    void stop() {
        run(control("-m immediate stop"));
        running_ = false;
    }

    /// The role that owns the cluster.
    static constexpr const char* superuser = "vorlane";

    /// The connection URI of a database of the server, signed in as its superuser.
    std::string uri(const std::string& database = "postgres") const {
        return "postgresql:///" + database + "?host=" + directory_.path().string() + "&user=" + superuser +
               (port_ ? "&port=" + std::to_string(port_) : "");
    }
    /// Readies the server as a cloud: a login role per account, and the tables, which the
    /// superuser makes by signing in once (the accounts' roles may not).
    void prepareCloud(const std::vector<std::string>& accounts) {
        addRoles(accounts);
        CKContainer::open(uri(), superuser)->account();
    }

    /// Makes login roles with passwords of their own (in the password file).
    void addRoles(const std::vector<std::string>& names) {
        std::string sql;
        for (const auto& name : names) {
            std::string password = randomPassword();
            sql += "CREATE ROLE \"" + name + "\" LOGIN PASSWORD '" + password + "';\n";
            remember(name, password);
        }
        auto script = directory_.path() / "roles.sql";
        std::ofstream(script) << sql;
        bool made = psql("-f " + quoted(script));
        std::filesystem::remove(script);
        if (!made) throw std::runtime_error("PostgreSQL test server: cannot make the roles");
    }
    const std::filesystem::path& directory() const { return directory_.path(); }
    /// Runs psql as the superuser with the arguments (-c SQL, -f file); true when it succeeded.
    bool psql(const std::string& arguments) const {
        return std::system((quoted(bin_ / "psql") + " -q -X -v ON_ERROR_STOP=1 -d " + quoted(uri()) + " " + arguments +
                            " > /dev/null 2>&1")
                               .c_str()) == 0;
    }

private:
    static constexpr uid_t nobody = 65534;
    static constexpr gid_t nobodyGroup = 65534;

    /// A TCP port of 127.0.0.1 that nothing listens on at the moment.
    static int freeLoopbackPort() {
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bool found = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (probe >= 0) ::close(probe);
        if (!found) throw std::runtime_error("PostgreSQL test server: no free port on 127.0.0.1");
        return ntohs(address.sin_port);
    }

    static std::string randomPassword() {
        std::random_device random;
        std::string password;
        for (int i = 0; i < 24; ++i) password += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
        return password;
    }
    std::filesystem::path passwordFile() const { return directory_.path() / "pgpass"; }
    void remember(const std::string& role, const std::string& password) const {
        std::ofstream(passwordFile(), std::ios::app) << "*:*:*:" << role << ":" << password << "\n";
        std::filesystem::permissions(passwordFile(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

public:
    static std::string quoted(const std::filesystem::path& path) {
        std::string out = "'";
        for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

private:
    std::filesystem::path data() const { return directory_.path() / "data"; }
    std::string control(const std::string& arguments) const {
        return asUser_ + quoted(bin_ / "pg_ctl") + " -D " + quoted(data()) + " -w -s " + arguments;
    }
    void run(const std::string& command) const {
        if (std::system((asUser_.empty() || command.starts_with(asUser_) ? command : asUser_ + command).c_str()) != 0)
            throw std::runtime_error("PostgreSQL test server: command failed: " + command);
    }

    TemporaryDirectory directory_;
    std::filesystem::path bin_;
    std::string asUser_;
    std::string listening_ = "-c listen_addresses=''";
    int port_ = 0;
    bool running_ = false;
};
