/*
 * Checks that errorDescription gives the text of a standard exception, an empty string for a null
 * pointer and "Unknown error" for a thrown int. The table passes exception pointers, and the last
 * check passes a TextError itself.
 */
#include "Core/ErrorDescription.h"
#include "Core/TextError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

TEST(ErrorDescription, IsTheTextOfAStandardExceptionAndOfNothingElse) {
    // The expected text is read from this object's what(), because the standard library chooses
    // its exact wording.
    const std::filesystem::filesystem_error fileError("Cannot read", "/x",
                                                      std::make_error_code(std::errc::permission_denied));
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string description;
    };
    const Case cases[] = {
        {"none", nullptr, ""},
        {"text error", std::make_exception_ptr(TextError("Invalid request")), "Invalid request"},
        {"empty text", std::make_exception_ptr(TextError("")), ""},
        {"file system error", std::make_exception_ptr(fileError), fileError.what()},
        {"not a standard exception", std::make_exception_ptr(42), "Unknown error"},
    };
    for (const auto& test : cases) EXPECT_EQ(errorDescription(test.error), test.description) << test.name;
    EXPECT_EQ(errorDescription(TextError("Invalid request")), TextError("Invalid request").errorDescription());
}
