// The services the system asks of its platform: messages, file dialogs, the profile,
// the desktop opener, the clipboard and outside programs. Code outside platform/ reaches
// them only through these interfaces, so tests install recording fakes instead of Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Warning, Error };
enum class Answer { Ok, Cancel, Yes, No };

class IMessages {
public:
    virtual ~IMessages() = default;
    // Caption is always the application title "Tovak".
    virtual Answer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) = 0;
    // The same with the button that Return presses named: a question whose other answer throws
    // the user's work away defaults to the one that keeps it. Where no key can be pressed, the
    // plain Show answers.
    virtual Answer ShowWithDefault(const std::string& text, MsgButtons buttons, MsgIcon icon, Answer defaultAnswer)
    {
        (void)defaultAnswer;
        return Show(text, buttons, icon);
    }
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // filter: Qt form, e.g. "Tovak Project Files (*.tvp);;All files (*)".
    virtual bool OpenFile(const std::string& title, const std::string& filter, std::string& path) = 0;
    virtual bool OpenFiles(const std::string& title, const std::string& filter,
                           std::vector<std::string>& paths) = 0;
    // Asks before replacing an existing file.
    virtual bool SaveFile(const std::string& title, const std::string& filter,
                          const std::string& suggested, std::string& path) = 0;
    virtual bool ChooseFolder(const std::string& title, std::string& folder) = 0;
    // rgb as 0x00RRGGBB.
    virtual bool ChooseColor(std::uint32_t& rgb) = 0;
};

// The user profile: sections and keys under the application's registry key.
class IProfile {
public:
    virtual ~IProfile() = default;
    virtual int GetInt(const std::string& section, const std::string& key, int fallback) = 0;
    virtual void WriteInt(const std::string& section, const std::string& key, int value) = 0;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& fallback) = 0;
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
};

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Opens a file or folder with the desktop's default program; false when that could not be
    // started. A failure found only later is reported by the service itself (CannotOpenText).
    virtual bool Open(const std::string& path) = 0;
};

class IClipboard {
public:
    virtual ~IClipboard() = default;
    virtual bool SetText(const std::string& text) = 0;
    virtual std::string GetText() = 0;
};

// Outside programs other than the pipeline steps (which use ChildProcess directly).
// Arguments go to the program as a list; no shell sees them.
class IPrograms {
public:
    virtual ~IPrograms() = default;
    // Runs and waits without limit; the exit code, or -1 when it could not start or died. In
    // the running program the windows keep painting meanwhile but take no input (ProgramWait.h).
    // environment: "NAME=value" entries the program gets beside ours.
    virtual int RunAndWait(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workingDir, const std::vector<std::string>& environment = {}) = 0;
    // Runs as RunAndWait does, but asks stop() every few milliseconds meanwhile (a progress
    // dialog's poll, which also keeps the windows alive); once it gives true the program and
    // everything it started are ended at once, and -1 is returned.
    virtual int RunUnlessStopped(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingDir, const std::vector<std::string>& environment,
                                 const std::function<bool()>& stop);
    // Starts without waiting; false when it could not start.
    virtual bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workingDir) = 0;
};

struct Services {
    IMessages* messages = nullptr;
    IFileDialogs* dialogs = nullptr;
    IProfile* profile = nullptr;
    IDesktop* desktop = nullptr;
    IClipboard* clipboard = nullptr;
    IPrograms* programs = nullptr;
};

// The services in force. Unset entries fall back to headless defaults: messages go to
// standard error and answer Cancel/No, dialogs are cancelled, the profile is kept in memory.
Services& Get();
// Replaces the services in force; returns the previous set.
Services Install(const Services& services);

// Shorthands over Get().
Answer Message(const std::string& text, MsgButtons buttons = MsgButtons::Ok,
               MsgIcon icon = MsgIcon::None);
// A question whose Return key gives defaultAnswer.
Answer Message(const std::string& text, MsgButtons buttons, MsgIcon icon, Answer defaultAnswer);
IFileDialogs& Dialogs();
IProfile& Profile();
IDesktop& Desktop();
IClipboard& Clipboard();
IPrograms& Programs();
// The runner of outside programs without a screen: the calling thread waits, blocked.
IPrograms& PlainPrograms();

// Opens a file or folder with the desktop and tells the user when it is missing or could not
// be opened; true when the desktop took it.
bool OpenWithDesktop(const std::string& path);
// The message for a path the desktop could not open.
std::string CannotOpenText(const std::string& path);

// The folder of the running executable with a trailing '/'.
std::string AppDir();
// Overrides AppDir() (tests that lay out a program folder of their own); empty restores it.
void SetAppDirForTesting(const std::string& dir);

}  // namespace platform
