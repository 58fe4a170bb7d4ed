// Recording fakes of the platform services. A FakeServices installs itself for its lifetime.
#pragma once

#include "platform/Services.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ShownMessage {
    std::string text;
    platform::MsgButtons buttons;
    platform::MsgIcon icon;
    // Show leaves this empty; only ShowWithDefault fills it in.
    std::optional<platform::Answer> defaultAnswer = std::nullopt;  // the button Return presses, when named
};

class FakeMessages : public platform::IMessages {
public:
    std::vector<ShownMessage> shown;
    std::deque<platform::Answer> answers;  // next answers; when empty: Ok / Ok / Yes / Yes
    std::function<void(const std::string&)> onShow;  // looks at the screen as a message shows

    platform::Answer ShowWithDefault(const std::string& text, platform::MsgButtons b, platform::MsgIcon i,
                                     platform::Answer defaultAnswer) override
    {
        // Show has just pushed the record, so back() is this message. onShow therefore sees it
        // before its default is set.
        const platform::Answer a = Show(text, b, i);
        shown.back().defaultAnswer = defaultAnswer;
        return a;
    }
    platform::Answer Show(const std::string& text, platform::MsgButtons b, platform::MsgIcon i) override
    {
        shown.push_back({text, b, i});
        // The callback runs before the answer is chosen, so it can still queue answers that this
        // very message then takes.
        if (onShow)
            onShow(text);
        if (!answers.empty()) {
            platform::Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        // With no queued answer, yes/no kinds get Yes and every other kind gets Ok, e.g. OK/Cancel
        // gives Ok.
        return b == platform::MsgButtons::YesNo || b == platform::MsgButtons::YesNoCancel ? platform::Answer::Yes
                                                                                           : platform::Answer::Ok;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : shown)
            t.push_back(m.text);
        return t;
    }
};

class FakeDialogs : public platform::IFileDialogs {
public:
    std::deque<std::string> paths;  // answers of the next dialogs; empty: cancelled
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> multi;  // answers of OpenFiles
    std::uint32_t color = 0;
    bool colorChosen = false;

    // OpenFile, SaveFile and ChooseFolder all draw on the one `paths` queue, in call order.
    bool OpenFile(const std::string& t, const std::string&, std::string& p) override { return Next(t, p); }
    // OpenFiles records its title like the others but takes its answers from `multi`; an empty
    // `multi` is a cancel.
    bool OpenFiles(const std::string& t, const std::string&, std::vector<std::string>& ps) override
    {
        titles.push_back(t);
        if (multi.empty())
            return false;
        ps = multi.front();
        multi.erase(multi.begin());
        return true;
    }
    bool SaveFile(const std::string& t, const std::string&, const std::string&, std::string& p) override
    {
        return Next(t, p);
    }
    bool ChooseFolder(const std::string& t, std::string& p) override { return Next(t, p); }
    bool ChooseColor(std::uint32_t& rgb) override
    {
        // When no color is chosen, rgb is left as the caller passed it.
        if (colorChosen)
            rgb = color;
        return colorChosen;
    }

private:
    bool Next(const std::string& t, std::string& p)
    {
        titles.push_back(t);
        if (paths.empty())
            return false;
        p = paths.front();
        paths.pop_front();
        // An empty string in the queue is used up and counts as a cancel. The title is recorded
        // either way.
        return !p.empty();
    }
};

class FakeProfile : public platform::IProfile {
public:
    std::map<std::string, std::string> values;
    int GetInt(const std::string& s, const std::string& k, int f) override
    {
        // Section and key join as "section/key" in the one map shared with the string calls.
        // WriteInt(s, k, 5) then reads back through GetString as "5".
        auto it = values.find(s + "/" + k);
        return it == values.end() ? f : std::stoi(it->second);
    }
    void WriteInt(const std::string& s, const std::string& k, int v) override
    {
        values[s + "/" + k] = std::to_string(v);
    }
    std::string GetString(const std::string& s, const std::string& k, const std::string& f) override
    {
        auto it = values.find(s + "/" + k);
        return it == values.end() ? f : it->second;
    }
    void WriteString(const std::string& s, const std::string& k, const std::string& v) override
    {
        values[s + "/" + k] = v;
    }
};

class FakeDesktop : public platform::IDesktop {
public:
    std::vector<std::string> opened;
    bool succeed = true;  // false: the desktop has no program for it
    bool Open(const std::string& p) override
    {
        opened.push_back(p);
        return succeed;
    }
};

class FakeClipboard : public platform::IClipboard {
public:
    std::string text;
    // Setting text never fails here.
    bool SetText(const std::string& t) override
    {
        text = t;
        return true;
    }
    std::string GetText() override { return text; }
};

struct ProgramCall {
    std::string program;
    std::vector<std::string> args;
    std::string workingDir;
    // True only for calls made through StartDetached.
    bool detached;
    std::vector<std::string> environment;
};

// Records calls; forwards them to the real runner when passThrough is set.
class FakePrograms : public platform::IPrograms {
public:
    std::vector<ProgramCall> calls;
    bool passThrough = false;
    int exitCode = 0;
    platform::IPrograms* real = nullptr;

    int RunAndWait(const std::string& p, const std::vector<std::string>& a, const std::string& w,
                   const std::vector<std::string>& e = {}) override
    {
        // Every call is recorded, whether passed through or not.
        calls.push_back({p, a, w, false, e});
        // Without passThrough or a real runner, the scripted exitCode is returned.
        return passThrough && real ? real->RunAndWait(p, a, w, e) : exitCode;
    }
    int RunUnlessStopped(const std::string& p, const std::vector<std::string>& a, const std::string& w,
                         const std::vector<std::string>& e, const std::function<bool()>& stop) override
    {
        calls.push_back({p, a, w, false, e});
        return passThrough && real ? real->RunUnlessStopped(p, a, w, e, stop) : exitCode;
    }
    bool StartDetached(const std::string& p, const std::vector<std::string>& a, const std::string& w) override
    {
        calls.push_back({p, a, w, true, {}});
        // Starting counts as a success only when the scripted exitCode is 0.
        return passThrough && real ? real->StartDetached(p, a, w) : exitCode == 0;
    }
};

class FakeServices {
public:
    FakeMessages messages;
    FakeDialogs dialogs;
    FakeProfile profile;
    FakeDesktop desktop;
    FakeClipboard clipboard;
    FakePrograms programs;

    FakeServices()
    {
        // The services in place before are kept so the destructor can put them back.
        previous_ = platform::Get();
        // The runner installed before becomes `real`, so passThrough reaches whatever was there.
        programs.real = previous_.programs;
        // The fakes are installed by address; copying is deleted so that no copy can install or
        // restore through another object's members.
        platform::Install({&messages, &dialogs, &profile, &desktop, &clipboard, &programs});
    }
    ~FakeServices() { platform::Install(previous_); }
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

private:
    platform::Services previous_;
};

}  // namespace testing_support
