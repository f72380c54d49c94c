#pragma once

#include <exception>
#include <string>

/// The description that alerts and logs show for an error: what() of a standard exception
/// (a text error's text, a cloud error's description, a file system error's message).
std::string errorDescription(const std::exception& error);
/// The same for a captured error; empty for none, "Unknown error" for one of another kind.
std::string errorDescription(const std::exception_ptr& error);
