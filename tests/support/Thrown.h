#pragma once

#include <exception>
#include <optional>
#include <string>

/// The error of type E that the work throws, or none when it throws nothing; an error of
/// another type passes on.
template <typename E, typename Work>
std::optional<E> thrown(Work&& work) {
    try {
        work();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

/// The text of what the work throws, or "" when it throws nothing.
template <typename Work>
std::string failureText(Work&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}
