// Whether a calculation (CProjectData::RunCalculation) is going on, for the main window.
//
// A run works on the UI thread and lets the event loop run between and during its steps, so
// queued commands, timers and a close request of the main window can arrive in the middle of
// it. The progress dialog is application-modal, which keeps the user's input away from the
// other windows; everything else that could change or close the project must ask here first
// and wait or refuse while a run goes on.
#pragma once

// The run log file in the output folder: every step's command line and all it printed.
extern const char* const kRunLogFileName;  // "run_log.txt"

// True from the start of RunCalculation until it returns.
bool IsCalculationRunning();

// Asks the running calculation to stop, as its Cancel button does: the current step's
// process group is ended at its next poll and no later step runs. Nothing happens when no
// calculation runs.
void RequestCalculationCancel();

// For the main window's close request: true when no calculation runs (the window may
// close). During a run it asks the user whether to cancel it, requests the cancel on Yes,
// and returns false either way: the run is still on the call stack and must end before the
// window goes.
bool AskToCancelCalculation();

namespace pipeline_testing {
// The pause after each step (2000 ms in the program); tests shorten it.
void SetStepPause(int ms);
// Forgets where the progress dialog was last placed, as at program start.
void ForgetProgressPlacement();
}  // namespace pipeline_testing
