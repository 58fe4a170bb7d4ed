// Waiting on the interface thread for an outside program (the GCP editor, the LAS tools,
// GDAL's tools) without freezing the windows: they keep painting, but take no input.
#pragma once

#include "platform/Services.h"

#include <functional>

namespace platform {

// Spins Qt's event loop until ended() gives true (asked every few milliseconds). Windows keep
// painting and timers run, but input to the windows open when the wait began (clicks, keys,
// the wheel, drops, their close boxes) is dropped, never carried out later. A window opened
// meanwhile (a message) takes input as usual.
void WaitWithoutInput(const std::function<bool()>& ended);
// True during such a wait: a command queued before it began must not start inside it.
bool WaitingWithoutInput();

// Outside programs as PlainPrograms runs them, but waited for with WaitWithoutInput when the
// wait is on the interface thread.
class InterfacePrograms : public IPrograms {
public:
    int RunAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir,
                   const std::vector<std::string>& environment) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDir) override;
};

}  // namespace platform
