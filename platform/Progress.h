// Progress and cancel of long work on the UI thread. The progress dialog is one
// implementation; tests pass a plain one and cancel it when they like.
#pragma once

namespace platform {

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void SetRange(int lower, int upper) = 0;
    virtual void SetPos(int pos) = 0;
    // Lets the user act on the dialog; true once cancel was asked for.
    virtual bool PumpAndCheckCancel() = 0;
};

// Progress nobody sees, cancelled when asked to.
class SilentProgress : public IProgress {
public:
    int lower = 0, upper = 100, pos = 0;
    bool cancelled = false;
    void SetRange(int l, int u) override { lower = l; upper = u; }
    void SetPos(int p) override { pos = p; }
    bool PumpAndCheckCancel() override { return cancelled; }
};

}  // namespace platform
