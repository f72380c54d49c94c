#include <gtest/gtest.h>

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

// Ends the process the way the application does: without running static destructors, which
// back-end and server threads that are still finishing their work may be using.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef VORLANE_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0 && result == 0) result = 1;
#endif
    std::_Exit(result);
}
