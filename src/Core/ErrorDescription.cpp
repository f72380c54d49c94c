/*
 * Turns an error into text; a captured one is rethrown here, because only a handler can tell its
 * type.
 */
#include "Core/ErrorDescription.h"

std::string errorDescription(const std::exception& error) { return error.what(); }

std::string errorDescription(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return errorDescription(failure);
    } catch (...) {
        return "Unknown error";
    }
}
