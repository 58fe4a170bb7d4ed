// GpsRegistration: the pipeline step that puts the reconstruction into the chosen coordinate
// system by the photos' GPS positions.
//
//   GpsRegistration -i SFM_DATA.bin -o SFM_DATA.bin -z ZONE -r REGISTRATION_TOOL [-l LISTING]
//
// -z 0 is ECEF, 1 to 19 a plane rectangular zone. -r names openMVG's own registration tool,
// which this step stands in for; openMVG_main_ConvertSfM_DataFormat is taken from its folder
// to turn the scene into JSON and back. -l names the photo listing ("sfm_data.json" of the
// matches folder), whose camera calibration the scene's is checked against; without it the
// listing is looked for in the matches folder beside the input's folder. Writes the registered
// scene, moved to a local origin, to -o and that origin into "local_frame_origin.txt" beside
// it. Exit code 0 on success; on any failure 1, with the reason in Japanese as the last line
// (on the standard error), and nothing written.
#include "gpsregistration/GpsRegistration.h"
#include "gpsregistration/PlaneFrame.h"
#include "platform/ScratchFolder.h"
#include "platform/StopSignal.h"
#include "sfm/CalibrationCheck.h"
#include "sfm/LocalScene.h"
#include "sfm/SfmData.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

namespace {

// The reason is the last line, after all the report said.
int Fail(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s シーンは変更していません。\n", platform::StopRequested() ? sfm::kStopped : message.c_str());
    return 1;
}

int Usage()
{
    std::fputs("使い方: GpsRegistration -i sfm_data.bin -o sfm_data.bin -z 座標系 "
               "-r (openMVG のフォルダ)/openMVG_main_geodesy_registration_to_gps_position [-l sfm_data.json (写真一覧)]\n"
               "  -z 0: 地心直交座標 (ECEF), 1〜19: 平面直角座標系の系番号\n",
               stderr);
    return 1;
}

// The step; main only adds the last word on what it did not foresee.
int Run(int argc, char** argv)
{
    // A cancelled run ends the step's process group: the step stops its converter and removes
    // its scratch files before it goes.
    platform::CatchStopSignals();
    std::string input, output, zoneText, tool, listing;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* target = a == "-i"   ? &input
                              : a == "-o" ? &output
                              : a == "-z" ? &zoneText
                              : a == "-r" ? &tool
                              : a == "-l" ? &listing
                                          : nullptr;
        if (!target || i + 1 >= argc)
            return Usage();
        *target = argv[++i];
    }
    if (input.empty() || output.empty() || zoneText.empty() || tool.empty())
        return Usage();
    char* end = nullptr;
    const long zone = std::strtol(zoneText.c_str(), &end, 10);
    if (*end != '\0' || zone < 0 || zone > CPlaneFrame::kLastZone)
        return Fail("座標系 \"" + zoneText + "\" はありません (0: 地心直交座標 ECEF, 1〜19: 平面直角座標系の系番号)。");
    CPlaneFrame frame{static_cast<int>(zone)};
    if (!frame.IsValid())
        return Fail(frame.Error());

    const std::string toolFolder = std::filesystem::path(tool).parent_path().string();
    platform::ScratchFolder scratch;
    if (!scratch.ok())
        return Fail("作業フォルダを作れません。");
    sfm::SfmData scene;
    std::string error;
    if (!sfm::LoadScene(input, toolFolder, scratch, &scene, &error))
        return Fail("シーンを読めません: " + error);
    if (listing.empty())
        listing = (std::filesystem::path(input).parent_path().parent_path() / "matches" / "sfm_data.json").string();
    std::vector<std::string> calibration;
    if (!sfm::CheckCalibration(scene, listing, &calibration, &error))
        return Fail("写真一覧を読めません: " + error);
    for (const std::string& line : calibration)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    const GpsRegistrationResult result = RegisterSceneToGps(scene, frame);
    if (!result.ok)
        return Fail("GPS による座標合わせができません: " + result.error);
    std::fputs(DescribeRegistration(result).c_str(), stdout);
    if (!sfm::WriteLocalScene(scene, result.origin, output, toolFolder, scratch, &error))
        return Fail("シーンを書き込めません: " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Caught, so that the stack unwinds and the scratch folder and temporary files go.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("メモリが足りません。");
    } catch (const std::exception&) {
        return Fail("予期しないエラーで止まりました。");
    }
}
