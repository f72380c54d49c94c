#pragma once

#include <stdexcept>
#include <string>

/// A failure whose description is a plain message text, shown unchanged.
class TextError : public std::runtime_error {
public:
    explicit TextError(const std::string& text) : std::runtime_error(text) {}
    explicit TextError(const char* text) : std::runtime_error(text) {}

    /// The text itself: what alerts and logs show.
    std::string errorDescription() const { return what(); }
};
