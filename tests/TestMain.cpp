/*
 * Runs the GoogleTest suite and ends the process through exitTestProcess.
 */
#include "TestExit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    exitTestProcess(RUN_ALL_TESTS());
}
