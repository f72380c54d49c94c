#pragma once

#include <string_view>

/// How urgent work is; the values are the platform's. Below-default work runs at a lower
/// thread priority; raising priority needs privileges, so higher classes run at the default.
enum class QualityOfService : int {
    userInteractive = 0x21,
    userInitiated = 0x19,
    default_ = -1,
    utility = 0x11,
    background = 0x09,
};

/// The case's name, as written in code ("userInitiated").
std::string_view qualityOfServiceName(QualityOfService qos);
