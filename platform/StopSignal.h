// How a console step learns that it is to end: a cancelled run ends the step's process group
// with SIGTERM (Ctrl-C and a closed terminal send theirs). The signal only sets a flag, which
// the step's long work checks, so that the step ends its own child, removes its scratch files
// and leaves the user's files as they were before it exits.
#pragma once

namespace platform {

// Catches SIGTERM, SIGINT and SIGHUP from now on.
void CatchStopSignals();
// True once one of them has arrived.
bool StopRequested();

}  // namespace platform
