// GpsRegistration: the pipeline step that puts the reconstruction into the chosen coordinate
// system by the photos' GPS positions.
//
//   GpsRegistration -i SFM_DATA.bin -o SFM_DATA.bin -z ZONE -r REGISTRATION_TOOL
//
// -z 0 is ECEF, 1 to 19 a plane rectangular zone. -r names openMVG's own registration tool,
// which this step stands in for; openMVG_main_ConvertSfM_DataFormat is taken from its folder
// to turn the scene into JSON and back. Writes the registered scene, moved to a local origin,
// to -o and that origin into "local_frame_origin.txt" beside it. Exit code 0 on success; on
// any failure 1, with the reason on the standard error, and nothing written.
#include "gpsregistration/GpsRegistration.h"
#include "gpsregistration/PlaneFrame.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/ScratchFolder.h"
#include "project/LocalOrigin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "GpsRegistration: %s\n", message.c_str());
    return 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: GpsRegistration -i SFM_DATA -o SFM_DATA -z ZONE -r REGISTRATION_TOOL\n"
                         "  -z 0: ECEF; 1 to 19: plane rectangular zone (x east, y north)\n");
    return 1;
}

bool RunConverter(const std::string& converter, const std::string& in, const std::string& out)
{
    platform::ChildProcess child;
    if (!child.Start(converter, {"-i", in, "-o", out}))
        return false;
    child.WaitFor(-1);
    return child.Exited() && child.ExitCode() == 0 && fs::is_regular_file(out);
}

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool CopyReplacing(const std::string& from, const std::string& to)
{
    std::string bytes;
    if (!ReadText(from, bytes))
        return false;
    platform::AtomicFile out(to);
    return out.Write(bytes) && out.Commit();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string input, output, zoneText, tool;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* target = a == "-i" ? &input : a == "-o" ? &output : a == "-z" ? &zoneText : a == "-r" ? &tool : nullptr;
        if (!target || i + 1 >= argc)
            return Usage();
        *target = argv[++i];
    }
    if (input.empty() || output.empty() || zoneText.empty() || tool.empty())
        return Usage();
    char* end = nullptr;
    const long zone = std::strtol(zoneText.c_str(), &end, 10);
    if (*end != '\0' || zone < 0 || zone > CPlaneFrame::kLastZone)
        return Fail("unknown coordinate system \"" + zoneText + "\" (0: ECEF, 1 to 19: plane rectangular zone)");
    CPlaneFrame frame{static_cast<int>(zone)};
    if (!frame.IsValid())
        return Fail(frame.Error());

    const std::string converter =
        (fs::path(tool).parent_path() / "openMVG_main_ConvertSfM_DataFormat").string();
    platform::ScratchFolder scratch;
    if (!scratch.ok())
        return Fail("no scratch folder");
    const std::string sceneJson = scratch.File("sfm_data.json");
    if (!RunConverter(converter, input, sceneJson))
        return Fail("cannot read " + input + " with " + converter);

    std::string text;
    picojson::value scene;
    if (!ReadText(sceneJson, text) || !picojson::parse(scene, text).empty())
        return Fail("cannot read the scene converted from " + input);
    text.clear();
    const GpsRegistrationResult result = RegisterSceneToGps(scene, frame);
    std::fputs(DescribeRegistration(result).c_str(), result.ok ? stdout : stderr);
    if (!result.ok)
        return 1;

    // The scene goes to a scratch file first and replaces -o only when whole.
    const std::string registeredJson = scratch.File("registered.json");
    const std::string registered = scratch.File("registered" + fs::path(output).extension().string());
    {
        std::ofstream out(registeredJson, std::ios::binary);
        out << scene.serialize();
        if (!out.flush())
            return Fail("cannot write " + registeredJson);
    }
    if (!RunConverter(converter, registeredJson, registered))
        return Fail("cannot write the registered scene with " + converter);
    // The origin is written whole before the scene is replaced and put in place right after
    // it; an old origin goes first, so a failure never leaves a scene with the wrong origin.
    const std::string originPath = (fs::path(output).parent_path() / kLocalOriginFileName).string();
    std::error_code ec;
    fs::remove(originPath, ec);
    platform::AtomicFile origin(originPath);
    if (!origin.Write(FormatLocalOrigin(result.origin)))
        return Fail("cannot write " + originPath);
    if (!CopyReplacing(registered, output))
        return Fail("cannot write " + output);
    if (!origin.Commit())
        return Fail("cannot write " + originPath);
    return 0;
}
