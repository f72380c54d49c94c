#pragma once

#include <string>
#include <string_view>

/// The column types that differ between the engines.
struct CKSchemaTypes {
    std::string_view integer;
    std::string_view bytes;
    /// The collation of e-mail addresses, equal whatever their case.
    std::string_view caseless;
};

/// The cloud's tables and indexes, each made only when missing, in the engine's types.
std::string cloudTables(const CKSchemaTypes& types);
