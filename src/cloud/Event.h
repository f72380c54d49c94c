#pragma once

#include "Core/ErrorDescription.h"
#include "cloud/Repository.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

/// One change that the event bus hands to every receiver. The cases keep their fixed order: the
/// index of a case is its number.
struct Event {
    struct RepositoryAdded {
        std::shared_ptr<Repository> repository;
    };
    struct RepositoryModified {
        std::string url;
    };
    struct RepositoryDeleted {
        std::string url;
    };
    /// No URL when the selection was cleared.
    struct RepositorySelected {
        std::optional<std::string> url;
    };
    struct BranchSelected {
        std::string name;
    };
    struct TagSelected {
        std::string name;
    };
    struct CommitSelected {
        std::string id;
    };
    struct ObjectsLoaded {
        std::set<std::string> ids;
    };
    struct ShowView {
        Repository::View view;
    };
    struct ShowConfirmDeleteRepository {
        std::shared_ptr<Repository> repository;
    };
    /// What failed, and the error whose description the alert shows.
    struct ShowError {
        std::string text;
        std::exception_ptr error;
    };
    struct RepositoriesModified {};
    struct ParticipantsModified {};
    struct ShowMainWindow {};
    struct ShowCreateRepository {};
    struct ShowJoinRepository {};
    struct ShowSignedOut {};

    using Value = std::variant<RepositoryAdded, RepositoryModified, RepositoryDeleted, RepositorySelected,
                               BranchSelected, TagSelected, CommitSelected, ObjectsLoaded, ShowView,
                               ShowConfirmDeleteRepository, ShowError, RepositoriesModified, ParticipantsModified,
                               ShowMainWindow, ShowCreateRepository, ShowJoinRepository, ShowSignedOut>;

    template <typename Case>
    requires std::is_constructible_v<Value, Case&&> Event(Case&& value) : value(std::forward<Case>(value)) {}

    /// The case's number, 0 to 16.
    std::size_t index() const { return value.index(); }

    /// The payload when the event is of that case, else null.
    template <typename Case>
    const Case* get() const {
        return std::get_if<Case>(&value);
    }

    Value value;
};

/// A receiver of events; every call comes on the main thread.
class EventDelegate {
public:
    virtual ~EventDelegate() = default;
    virtual void handle(const Event& event) = 0;
};
