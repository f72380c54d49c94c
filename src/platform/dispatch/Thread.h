#pragma once

#include "platform/dispatch/QualityOfService.h"

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/// Starts a detached thread with the name (cut to the 15 bytes the OS keeps) and the quality
/// of service, running the body.
void startThread(const std::string& name, QualityOfService qos, std::function<void()> body);

/// Starts up to `count` joinable threads running the body. Out of threads, it stops at the
/// first that cannot be made and returns those made so far, which do the same work slower.
std::vector<std::thread> startThreads(std::size_t count, const std::function<void()>& body);

/// Names the calling thread and gives it the quality of service's priority.
void applyThreadSettings(const std::string& name, QualityOfService qos);

/// The OS name of the calling thread.
std::string currentThreadName();
