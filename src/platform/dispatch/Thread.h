#pragma once

#include "platform/dispatch/QualityOfService.h"

#include <functional>
#include <string>

/// Starts a detached thread with the name (cut to the 15 bytes the OS keeps) and the quality
/// of service, running the body.
void startThread(const std::string& name, QualityOfService qos, std::function<void()> body);

/// Names the calling thread and gives it the quality of service's priority.
void applyThreadSettings(const std::string& name, QualityOfService qos);

/// The OS name of the calling thread.
std::string currentThreadName();
