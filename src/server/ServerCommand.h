#pragma once

#include "Core/TextError.h"

#include <memory>

class Backend;
class GitSocket;
class Repository;
class Store;

/// The back end and the cache that the git services use: the application's, or a test's own.
struct ServerEnvironment {
    std::shared_ptr<Backend> backend;
    std::shared_ptr<Store> store;
};

/// The application's back end and cache.
ServerEnvironment applicationServerEnvironment();

/// One service exchange, made for one connection and one repository and run once.
///
/// A conformer is constructed from (GitSocket&, its repository, ServerEnvironment): a service that
/// changes the repository gets a std::shared_ptr<Repository> of its own, one that only reads a
/// std::shared_ptr<const Repository> that other connections may share.
class ServerCommand {
public:
    virtual ~ServerCommand() = default;

    /// The whole exchange; returns when it has ended or throws its failure. Never closes the connection.
    virtual void run() = 0;
};

/// A failure of an exchange whose description has already gone to the client on band 3.
class ReportedError : public TextError {
public:
    using TextError::TextError;
};
