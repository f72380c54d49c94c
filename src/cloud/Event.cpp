/*
 * Turns a captured exception into text by rethrowing it; a null pointer gives an empty string.
 */
#include "cloud/Event.h"

std::string errorDescription(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}
