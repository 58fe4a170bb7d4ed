// Progress and cancel of long work on the UI thread. The progress dialog is one
// implementation; tests pass a plain one and cancel it when they like.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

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

// Progress that shows only once the work has lasted delayMs: a short step shows nothing. The
// progress that `show` makes then takes the range and position reached so far. It is made,
// pumped and asked for cancel only from the work's own calls, so the work must report often.
class DelayedProgress : public IProgress {
public:
    using Show = std::function<std::unique_ptr<IProgress>()>;
    DelayedProgress(Show show, int delayMs)
        : show_(std::move(show)), due_(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs))
    {
    }
    void SetRange(int lower, int upper) override
    {
        lower_ = lower;
        upper_ = upper;
        pos_ = lower;
        if (shown_)
            shown_->SetRange(lower, upper);
        else
            Due();
    }
    void SetPos(int pos) override
    {
        pos_ = pos;
        if (shown_)
            shown_->SetPos(pos);
        else
            Due();
    }
    bool PumpAndCheckCancel() override
    {
        cancelled_ = Due() && shown_->PumpAndCheckCancel();
        return cancelled_;
    }
    bool WasShown() const { return shown_ != nullptr; }
    // Whether the last poll found the work cancelled.
    bool Cancelled() const { return cancelled_; }

private:
    // Whether the progress is shown, showing it when its time has come.
    bool Due()
    {
        if (!shown_ && show_ && std::chrono::steady_clock::now() >= due_) {
            shown_ = show_();
            show_ = nullptr;
            if (shown_) {
                shown_->SetRange(lower_, upper_);
                shown_->SetPos(pos_);
            }
        }
        return shown_ != nullptr;
    }

    Show show_;
    std::chrono::steady_clock::time_point due_;
    std::unique_ptr<IProgress> shown_;
    int lower_ = 0, upper_ = 100, pos_ = 0;
    bool cancelled_ = false;
};

}  // namespace platform
