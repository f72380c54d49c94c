#pragma once

/// Makes the next `count` zlib inflate set-ups of this test process fail as they do when memory
/// runs out; every other set-up goes to zlib. Memory cannot be made to run out at one chosen
/// allocation otherwise.
void failNextInflateInits(int count);
