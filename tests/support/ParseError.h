#pragma once

#include "Core/Bytes.h"
#include "Core/TextError.h"

#include <string>
#include <string_view>

/// The text of the error that parsing the content as a T throws, or "" when it parses.
template <typename T>
std::string parseError(const std::string& id, std::string_view content) {
    try {
        T(id, byteView(content));
    } catch (const TextError& error) {
        return error.what();
    }
    return "";
}
