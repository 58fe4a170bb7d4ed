/*
 * Holds the service set in force and fills any unset entry with a headless default: messages
 * printed to standard error, dialogs that always cancel, a profile and clipboard kept in memory,
 * no desktop opener and a POSIX program runner. Every shorthand goes through Get, so the defaults
 * serve even when nothing was installed, and Install swaps the whole set at once. It also gives
 * the desktop-open helper with its messages to the user and the folder of the executable.
 */
#include "platform/Services.h"

#include "platform/ChildProcess.h"

#include <cerrno>
#include <filesystem>
#include <climits>
#include <sys/wait.h>
#include <iostream>
#include <map>
#include <unistd.h>

namespace platform {
namespace {

class HeadlessMessages : public IMessages {
public:
    Answer Show(const std::string& text, MsgButtons buttons, MsgIcon) override
    {
        std::cerr << "Tovak: " << text << '\n';
        // Each answer is the refusing one, so headless code never confirms a question: OkCancel
        // gives Cancel, YesNo gives No.
        switch (buttons) {
        case MsgButtons::Ok: return Answer::Ok;
        case MsgButtons::OkCancel: return Answer::Cancel;
        case MsgButtons::YesNo: return Answer::No;
        case MsgButtons::YesNoCancel: return Answer::Cancel;
        }
        return Answer::Cancel;
    }
};

class HeadlessDialogs : public IFileDialogs {
public:
    bool OpenFile(const std::string&, const std::string&, std::string&) override { return false; }
    bool OpenFiles(const std::string&, const std::string&, std::vector<std::string>&) override
    {
        return false;
    }
    bool SaveFile(const std::string&, const std::string&, const std::string&, std::string&) override
    {
        return false;
    }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    bool ChooseColor(std::uint32_t&) override { return false; }
};

class MemoryProfile : public IProfile {
public:
    int GetInt(const std::string& s, const std::string& k, int fallback) override
    {
        // The same "section/key" form the Qt profile uses.
        auto it = values_.find(s + '/' + k);
        if (it == values_.end())
            return fallback;
        // stoi throws on text with no leading number or one out of int range, giving fallback;
        // "12px" still reads as 12.
        try {
            return std::stoi(it->second);
        } catch (...) {
            return fallback;
        }
    }
    void WriteInt(const std::string& s, const std::string& k, int v) override
    {
        values_[s + '/' + k] = std::to_string(v);
    }
    std::string GetString(const std::string& s, const std::string& k, const std::string& f) override
    {
        auto it = values_.find(s + '/' + k);
        return it == values_.end() ? f : it->second;
    }
    void WriteString(const std::string& s, const std::string& k, const std::string& v) override
    {
        values_[s + '/' + k] = v;
    }

private:
    std::map<std::string, std::string> values_;
};

class NoDesktop : public IDesktop {
public:
    bool Open(const std::string&) override { return false; }
};

class MemoryClipboard : public IClipboard {
public:
    bool SetText(const std::string& t) override
    {
        text_ = t;
        return true;
    }
    std::string GetText() override { return text_; }

private:
    std::string text_;
};

class PosixPrograms : public IPrograms {
public:
    int RunAndWait(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir, const std::vector<std::string>& environment) override
    {
        return RunToEnd(program, args, workingDir, environment, [](ChildProcess& child) { child.WaitFor(-1); });
    }
    bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDir) override
    {
        // A double fork leaves the program to init, so it needs no reaping here.
        pid_t pid = fork();
        if (pid < 0)
            return false;
        // In the intermediate child: _exit skips atexit handlers and the stdio buffers copied by
        // fork, and its code tells the parent whether the start worked.
        if (pid == 0) {
            ChildProcess grandchild;
            bool ok = grandchild.Start(program, args, workingDir);
            grandchild.Release();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        // Retries a wait cut short by a signal.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // True only when the intermediate child exited with 0, that is when Start succeeded.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

HeadlessMessages g_messages;
HeadlessDialogs g_dialogs;
MemoryProfile g_profile;
NoDesktop g_desktop;
MemoryClipboard g_clipboard;
PosixPrograms g_programs;

Services& Current()
{
    static Services s;
    return s;
}

std::string& AppDirOverride()
{
    static std::string dir;
    return dir;
}

}  // namespace

// Fills null entries on every call, so a set installed with gaps never hands out a null pointer.
Services& Get()
{
    Services& s = Current();
    if (!s.messages) s.messages = &g_messages;
    if (!s.dialogs) s.dialogs = &g_dialogs;
    if (!s.profile) s.profile = &g_profile;
    if (!s.desktop) s.desktop = &g_desktop;
    if (!s.clipboard) s.clipboard = &g_clipboard;
    if (!s.programs) s.programs = &g_programs;
    return s;
}

Services Install(const Services& services)
{
    // The old set is taken before replacing; the closing Get fills gaps in the new one, so
    // installing only messages leaves the other five at the headless defaults.
    Services previous = Get();
    Current() = services;
    Get();
    return previous;
}

Answer Message(const std::string& text, MsgButtons buttons, MsgIcon icon)
{
    return Get().messages->Show(text, buttons, icon);
}
Answer Message(const std::string& text, MsgButtons buttons, MsgIcon icon, Answer defaultAnswer)
{
    return Get().messages->ShowWithDefault(text, buttons, icon, defaultAnswer);
}
IFileDialogs& Dialogs() { return *Get().dialogs; }
IProfile& Profile() { return *Get().profile; }
IDesktop& Desktop() { return *Get().desktop; }
IClipboard& Clipboard() { return *Get().clipboard; }
int IPrograms::RunUnlessStopped(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workingDir, const std::vector<std::string>& environment,
                                const std::function<bool()>& stop)
{
    return RunToEnd(program, args, workingDir, environment,
                    [&stop](ChildProcess& child) { WaitUnlessStopped(child, stop); });
}

IPrograms& Programs() { return *Get().programs; }
// Bypasses Get, so an installed runner never replaces this one.
IPrograms& PlainPrograms() { return g_programs; }

std::string CannotOpenText(const std::string& path) { return path + "\nを開くことができませんでした。"; }

bool OpenWithDesktop(const std::string& path)
{
    std::error_code ec;
    // With ec, exists does not throw; a failed check counts as missing.
    if (path.empty() || !std::filesystem::exists(path, ec)) {
        Message(path + "\nが見つかりません。", MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    if (!Desktop().Open(path)) {
        Message(CannotOpenText(path), MsgButtons::Ok, MsgIcon::Warning);
        return false;
    }
    return true;
}

std::string AppDir()
{
    if (!AppDirOverride().empty())
        return AppDirOverride();
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the n bytes it returns.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string path(buf, static_cast<std::size_t>(n));
    // Keeps up to and including the last '/': "/opt/x/bin/run" gives "/opt/x/bin/".
    return path.substr(0, path.rfind('/') + 1);
}

void SetAppDirForTesting(const std::string& dir)
{
    // Adds the trailing '/' AppDir promises: "tests/app" becomes "tests/app/".
    AppDirOverride() = dir.empty() || dir.back() == '/' ? dir : dir + '/';
}

}  // namespace platform
