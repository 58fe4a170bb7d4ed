// One outside program started directly (no shell), by default in a process group of its own,
// so that cancelling ends the program together with everything it started.
#pragma once

#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace platform {

class ChildProcess {
public:
    // Capture: standard output and standard error go into one pipe, read by WaitFor.
    enum class Output { Inherit, Discard, Capture };
    // Own: a new process group, ended whole by Terminate. Caller: the caller's group, so that
    // whoever ends the caller's group (a cancelled run) ends the child with it.
    enum class Group { Own, Caller };

    ChildProcess() = default;
    ~ChildProcess();  // ends a still running child (terminate, then kill)
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // program: a path, or a bare name looked up on PATH. Empty workingDir keeps the current one.
    // environment: "NAME=value" entries that the child gets beside (or in place of) ours.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& workingDir = std::string(), Output output = Output::Inherit,
               Group group = Group::Own, const std::vector<std::string>& environment = {});
    // Waits up to timeoutMs (negative: no limit). True when the child has ended. With
    // Output::Capture, what the child wrote meanwhile is appended to output (when given; else
    // it is dropped), so that a child with much to say never blocks on a full pipe.
    bool WaitFor(int timeoutMs, std::string* output = nullptr);
    bool Running() const { return pid_ > 0 && !finished_; }
    // SIGTERM, then SIGKILL after graceMs, to the child's own group; reaps the child. A child in
    // the caller's group is ended at once with all it started (platform/ProcessTree.h).
    void Terminate(int graceMs = 1000);
    // Ends the child and everything it started at once (SIGKILL, to its tree and its group), for
    // a cancel that must not wait; returns once they have ended, or after a second.
    void Kill();

    // Lets the child run on unwatched: the destructor no longer ends it.
    void Release() { pid_ = -1; }

    // Valid once ended: exited normally, and its code (0..255); signalled otherwise.
    bool Exited() const { return exited_; }
    int ExitCode() const { return exitCode_; }
    // The signal that ended it, 0 when it exited.
    int TermSignal() const { return termSignal_; }
    pid_t Pid() const { return pid_; }

private:
    bool Reap(bool block);
    // Reads what the pipe holds now; false once the pipe is closed or gone.
    bool ReadOutput(std::string* output);
    void CloseOutput();

    pid_t pid_ = -1;
    int outputFd_ = -1;
    bool ownGroup_ = true;
    bool finished_ = false;
    bool exited_ = false;
    int exitCode_ = -1;
    int termSignal_ = 0;
};

// Waits for the child to end, asking stop() every few milliseconds; once stop gives true the
// child is ended with all it started (Kill). True when it ended by itself.
bool WaitUnlessStopped(ChildProcess& child, const std::function<bool()>& stop);

// Runs an outside program to its end as IPrograms::RunAndWait does (output inherited, a process
// group of its own, environment beside ours); wait(child) waits for that end. The exit code,
// or -1 when the program could not start or died.
int RunToEnd(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir,
             const std::vector<std::string>& environment, const std::function<void(ChildProcess&)>& wait);

// True when program (a path, or a bare name looked up on PATH as Start does) names a file
// this process may execute.
bool CanStart(const std::string& program);

// Splits a command line into program and arguments: blanks separate, double quotes group,
// three consecutive quotes stand for one literal quote (the rules of QProcess::splitCommand).
std::vector<std::string> SplitCommandLine(const std::string& command);

// The arguments as one line for a POSIX shell: each argument that holds anything but plain
// path characters is put in single quotes, so the shell gives the program exactly these
// arguments, whatever a folder name holds (quotes, blanks, ';', "$(...)").
std::string JoinForShell(const std::vector<std::string>& args);

}  // namespace platform
