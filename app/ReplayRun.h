// The replay run from the command line: no window and no display, the verdict as the exit status.
#pragma once

#include "app/ReplayCommandLine.h"

// Exit statuses: 0 as recorded, 1 a difference, 2 bad usage or a capture that cannot be replayed,
// 3 the peer cannot be reached, 130 interrupted (SIGINT).
int runReplay(const ReplayCommand& command, char* programName);
