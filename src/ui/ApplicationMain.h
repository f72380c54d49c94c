#pragma once

/// The application: with a display, the window and the git server; without one (no DISPLAY and
/// no WAYLAND_DISPLAY), the git server alone. One instance per user and cloud account: a later
/// launch hands its request (reopen, or the share link it was given) to the running one.
int runApplication(int argc, char** argv);
