#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLANE_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORLANE_LEAK_CHECK 1
#endif

#ifdef VORLANE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

/// Ends a test process the way the application ends: without running static destructors, which
/// back-end and server threads that are still finishing their work may be using. Leaks found
/// first fail an otherwise passing run.
[[noreturn]] inline void exitTestProcess(int result) {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef VORLANE_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0 && result == 0) result = 1;
#endif
    std::_Exit(result);
}
