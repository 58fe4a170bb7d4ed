// Where a calculation reports to the user as it goes: the output pane's run log in the
// program, a plain list in tests. The run reaches the screen only through this, so the
// pipeline knows nothing of the window that shows it.
#pragma once

#include <string>
#include <vector>

class ILogSink {
public:
    virtual ~ILogSink() = default;
    // Empties the log (a run starts with a clean one).
    virtual void ClearLog() = 0;
    // Appends each text as one entry (no line break inside) and shows the last.
    virtual void AppendLines(const std::vector<std::string>& lines) = 0;
};
