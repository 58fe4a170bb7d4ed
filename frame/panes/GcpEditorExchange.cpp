#include "frame/panes/GcpEditorExchange.h"

#include "gcp_edit/GcpExchangeFile.h"

#include "platform/ScratchFolder.h"
#include "platform/Services.h"
#include "project/FileUtil.h"
#include "project/ProjectData.h"
#include "project/TextHelpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

const char* const kGcpExchangeFileName = "~gcp_tmp.csv";
const char* const kGcpEditorProgram = "gcp_edit";

namespace {

std::string FormatLine(int number, const GcpPoint& gcp)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%d,%.4f,%.4f,%.4f,%d\r\n", number, gcp.X, gcp.Y, gcp.Z,
                  static_cast<int>(gcp.observations.size()));
    return buf;
}

// The number a field holds, blanks around it allowed; false for an empty field, text that is
// not wholly a number, and values beyond the double range.
bool ParseField(const std::string& text, double* value)
{
    std::size_t b = text.find_first_not_of(" \t\r");
    std::size_t e = text.find_last_not_of(" \t\r");
    if (b == std::string::npos)
        return false;
    if (text[b] == '+')
        ++b;
    if (b > e)
        return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    auto r = std::from_chars(first, last, *value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(*value);
}

// The value read back, or the value held when the field is empty or not a number (an unset
// coordinate must not become 0.0 and pass as set) or when the text is the one that was sent
// for it: an untouched coordinate must not lose its digits beyond the fourth decimal.
double ReadBack(const std::string& text, double held)
{
    double value = 0.0;
    if (!ParseField(text, &value))
        return held;
    double sent = 0.0;
    return ParseField(FormatDouble(held, 4), &sent) && value == sent ? held : value;
}

bool SameGcps(const std::map<int, GcpPoint>& a, const std::map<int, GcpPoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.X != j->second.X || i->second.Y != j->second.Y ||
            i->second.Z != j->second.Z || i->second.observations.size() != j->second.observations.size())
            return false;
        for (auto o = i->second.observations.begin(), p = j->second.observations.begin();
             o != i->second.observations.end(); ++o, ++p)
            if (o->first != p->first)
                return false;
    }
    return true;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

std::string FormatGcpExchange(const std::map<int, GcpPoint>& gcps)
{
    std::string text;
    for (const auto& [number, gcp] : gcps)
        text += FormatLine(number, gcp);
    return text;
}

int ApplyGcpExchange(const std::vector<std::string>& lines, std::map<int, GcpPoint>& gcps)
{
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::vector<std::string> fields = SplitToVector(lines[n], ',');
        if (fields.size() < 5)
            return static_cast<int>(n);
        if (fields.size() > 5)
            continue;
        auto it = gcps.find(AtoiSaturated(fields[0]));
        if (it == gcps.end())
            continue;
        GcpPoint& gcp = it->second;
        gcp.X = ReadBack(fields[1], gcp.X);
        gcp.Y = ReadBack(fields[2], gcp.Y);
        gcp.Z = ReadBack(fields[3], gcp.Z);
    }
    return -1;
}

bool RunGcpEditor(CProjectData& project, std::uint64_t mainWindow)
{
    const std::map<int, GcpPoint> before = project.gcps;
    project.PurgeInvalidGcps();

    const platform::ScratchFolder scratch;
    // The editor's working folder, without the trailing '/'.
    const std::string folder = scratch.ok() ? scratch.Path().substr(0, scratch.Path().size() - 1) : std::string();
    const std::string csv = scratch.File(kGcpExchangeFileName);
    const std::string sent = FormatGcpExchange(project.gcps);
    if (!scratch.ok() || !WriteFileReplacing(csv, sent)) {
        platform::Message(csv + "\nファイルを作成できません。", platform::MsgButtons::Ok,
                          platform::MsgIcon::Error);
    } else {
        const std::string program = platform::AppDir() + kGcpEditorProgram;
        std::vector<std::string> environment;
        if (mainWindow != 0)
            environment.push_back(std::string(gcpedit::kMainWindowVariable) + "=" + std::to_string(mainWindow));
        int code = platform::Programs().RunAndWait(program, {kGcpExchangeFileName}, folder, environment);
        std::string returned;
        bool readable = ReadWholeFile(csv, returned);
        if (code == -1 && readable && returned == sent) {
            // Not started, or killed before it wrote anything: nothing came back.
            platform::Message(program + "\nGCP 座標エディタを実行できませんでした。",
                              platform::MsgButtons::Ok, platform::MsgIcon::Error);
        } else if (readable) {
            std::vector<std::string> lines;
            ReadTextLines(csv, lines);
            int stop = ApplyGcpExchange(lines, project.gcps);
            bool lost = false;
            for (std::size_t n = stop < 0 ? lines.size() : static_cast<std::size_t>(stop); n < lines.size(); ++n)
                lost = lost || !IsBlank(lines[n]);
            if (lost)
                platform::Message("GCP 座標ファイルの " + std::to_string(stop + 1) +
                                      " 行目を読めません。\nそれ以降の座標は反映されていません。",
                                  platform::MsgButtons::Ok, platform::MsgIcon::Warning);
        }
        // An editor that removed the file returned nothing: it was left without a change.
    }
    return !SameGcps(before, project.gcps);
}
