#include "gcpmarge/GcpMarge.h"

#include "gcpmarge/GcpFit.h"
#include "platform/ScratchFolder.h"
#include "platform/StopSignal.h"
#include "project/GcpPoint.h"
#include "project/PathHelpers.h"
#include "project/ProjectData.h"
#include "sfm/CalibrationCheck.h"
#include "sfm/LocalScene.h"
#include "sfm/SfmData.h"
#include "sfm/SurveyAxes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>

namespace gcpmarge {
namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "使い方: GcpMarge -i sfm_data.bin -g gcp_o.json -o sfm_data.bin [-m openMVG のフォルダ] [-l sfm_data.json (写真一覧)]";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// The project's photo list, whose indexes the GCP marks of "gcp_o.json" use: the photos of
// the project's photo folder (the file's root path) as the project lists them. When that
// folder cannot be listed, the scene's own photos in the same order stand in for it.
std::vector<std::string> PhotoNames(const std::string& photoFolder, const sfm::SfmData& scene)
{
    CProjectData project;
    project.paths.inputDir = photoFolder;
    project.ListImages();
    std::vector<std::string> names;
    for (const std::string& path : project.images)
        names.push_back(fs::path(path).filename().string());
    if (!names.empty())
        return names;
    std::vector<std::string> jpg, jpeg;
    for (const sfm::View& v : scene.Views()) {
        if (EndsWithNoCase(v.fileName, ".jpg"))
            jpg.push_back(v.fileName);
        else if (EndsWithNoCase(v.fileName, ".jpeg"))
            jpeg.push_back(v.fileName);
    }
    std::sort(jpg.begin(), jpg.end());
    std::sort(jpeg.begin(), jpeg.end());
    jpg.insert(jpg.end(), jpeg.begin(), jpeg.end());
    return jpg;
}

bool Unset(const Eigen::Vector3d& x)
{
    for (int i = 0; i < 3; ++i)
        if (x[i] == kUnsetCoordinate || !std::isfinite(x[i]))
            return true;
    return false;
}

struct UsedGcp {
    std::uint32_t number;
    Eigen::Vector3d surveyed;
    Eigen::Vector3d scene;
};

// Ground sample distance in the scene's units: the size of a pixel at the GCP across the
// camera's view, its depth along the optical axis over the focal length (an oblique sight's
// slant distance would make it larger than the photo's own), summed over the sights.
double SumOfSampleDistances(const std::vector<Sight>& sights, const Eigen::Vector3d& X)
{
    double sum = 0.0;
    for (const Sight& s : sights)
        sum += (s.rotation * (X - s.center)).z() / s.intrinsic->focal;
    return sum;
}

// Over the errors that are numbers (a leave-one-out error may not be); NaN for none.
double Rms(const std::vector<Eigen::Vector3d>& errors)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (const Eigen::Vector3d& e : errors)
        if (e.allFinite()) {
            sum += e.squaredNorm();
            ++n;
        }
    return n ? std::sqrt(sum / static_cast<double>(n)) : std::nan("");
}

// A residual, or an error where the other GCPs put a GCP, over this many ground sample
// distances is more than marking and reconstruction leave: a surveyed coordinate or a mark is
// off.
constexpr double kWarningGsd = 3.0;

std::string Describe(std::uint32_t number, const Eigen::Vector3d& x)
{
    return Format("GCP #%u (", number) + sfm::SurveyAxesText(x, false, 4) + ")";
}

// A difference's length and its parts in the surveyor's axes.
std::string DescribeError(const Eigen::Vector3d& e)
{
    return Format("%.4f (", e.norm()) + sfm::SurveyAxesText(e, true, 4) + ")";
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Options* options, std::string* error)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string* target = args[i] == "-i"   ? &o.input
                              : args[i] == "-g" ? &o.gcpFile
                              : args[i] == "-o" ? &o.output
                              : args[i] == "-m" ? &o.toolFolder
                              : args[i] == "-l" ? &o.listing
                                                : nullptr;
        if (!target || i + 1 >= args.size()) {
            *error = kUsage;
            return false;
        }
        *target = args[++i];
    }
    if (o.input.empty() || o.gcpFile.empty() || o.output.empty()) {
        *error = kUsage;
        return false;
    }
    *options = o;
    return true;
}

int RunGcpMarge(const Options& o, std::ostream& out)
{
    auto refuse = [&out](const std::string& why) {
        out << (platform::StopRequested() ? sfm::kStopped : why) << " シーンは変更していません。" << std::endl;
        return 1;
    };

    sfm::SfmData gcpFile;
    std::string error;
    if (!gcpFile.LoadFile(o.gcpFile, &error))
        return refuse("GCP ファイルを読めません: " + error);
    const platform::ScratchFolder scratch;
    if (!scratch.ok())
        return refuse("作業フォルダを作れません。");
    sfm::SfmData scene;
    if (!sfm::LoadScene(o.input, o.toolFolder, scratch, &scene, &error))
        return refuse("シーンを読めません: " + error);

    // The photo listing lies beside "gcp_o.json" in the matches folder.
    const std::string listing =
        !o.listing.empty() ? o.listing : (fs::path(o.gcpFile).parent_path() / "sfm_data.json").string();
    std::vector<std::string> calibration;
    if (!sfm::CheckCalibration(scene, listing, &calibration, &error))
        return refuse("写真一覧を読めません: " + error);
    for (const std::string& line : calibration)
        out << line << "\n";

    const std::vector<std::string> photos = PhotoNames(gcpFile.RootPath(), scene);
    std::vector<UsedGcp> used;
    std::vector<Eigen::Vector3d> cameras;
    double sampleDistances = 0.0;  // scene units per pixel, summed over the used GCPs' sights
    for (const sfm::Landmark& gcp : gcpFile.ControlPoints()) {
        const std::string name = Describe(gcp.id, gcp.X);
        if (Unset(gcp.X)) {
            out << Format("GCP #%u: 座標が設定されていないため使用しません。", gcp.id) << "\n";
            continue;
        }
        std::vector<Sight> sights;
        std::vector<Eigen::Vector3d> seenFrom;
        for (const sfm::Observation& mark : gcp.observations) {
            const sfm::View* view = mark.viewId < photos.size() ? scene.FindViewByFileName(photos[mark.viewId]) : nullptr;
            const sfm::Pose* pose = view ? scene.FindPose(view->poseId) : nullptr;
            const sfm::Intrinsic* intrinsic = view ? scene.FindIntrinsic(view->intrinsicId) : nullptr;
            if (!pose || !intrinsic || !intrinsic->Usable())
                continue;  // a photo the reconstruction did not place
            sights.push_back({intrinsic, pose->rotation, pose->center, mark.x});
            seenFrom.push_back(pose->center);
        }
        const Triangulation t = Triangulate(sights);
        if (!t.ok) {
            out << name << ": 使用しません (配置された写真 " << sights.size() << " 枚, " << t.why << ")\n";
            continue;
        }
        out << name << Format(": 写真 %zu 枚, 再投影誤差 %.2f px", sights.size(), t.rmsPixels) << "\n";
        used.push_back({gcp.id, gcp.X, t.X});
        cameras.insert(cameras.end(), seenFrom.begin(), seenFrom.end());
        sampleDistances += SumOfSampleDistances(sights, t.X);
    }

    std::vector<Eigen::Vector3d> scenePoints, surveyed;
    for (const UsedGcp& g : used) {
        scenePoints.push_back(g.scene);
        surveyed.push_back(g.surveyed);
    }
    const Fit fit = FitSimilarity(scenePoints, surveyed, cameras);
    switch (fit.outcome) {
    case FitOutcome::TooFew:
        return refuse(Format("使用できる GCP が %zu 点しかありません。座標合わせには 3 点以上が必要です。", used.size()));
    case FitOutcome::Collinear:
        return refuse("GCP が一直線上に並んでいるため、座標合わせができません。");
    case FitOutcome::Mirrored:
        return refuse("GCP 座標に合わせるには鏡像が必要です。X と Y が入れ替わっていないか確認してください。");
    default:
        break;
    }
    const double gsd = fit.similarity.scale * sampleDistances / static_cast<double>(cameras.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
        std::string line = Format("GCP #%u: 残差 ", used[i].number) + DescribeError(fit.residuals[i]);
        if (!fit.leaveOneOut.empty())
            line += ", 除外時誤差 " + (fit.leaveOneOut[i].allFinite() ? DescribeError(fit.leaveOneOut[i])
                                                                  : std::string("なし (ほかの GCP が一直線上)"));
        out << line << "\n";
    }
    std::string summary = Format("残差 RMS %.4f (%.2f GSD)", Rms(fit.residuals), Rms(fit.residuals) / gsd);
    if (!fit.leaveOneOut.empty() && std::isfinite(Rms(fit.leaveOneOut)))
        summary += Format(", 除外時誤差 RMS %.4f (%.2f GSD)", Rms(fit.leaveOneOut), Rms(fit.leaveOneOut) / gsd);
    out << summary << Format(", GSD %.4f, 縮尺 %.6f", gsd, fit.similarity.scale) << "\n";
    const double warningLimit = kWarningGsd * gsd;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (fit.residuals[i].norm() > warningLimit)
            out << Format("警告: GCP #%u の残差 %.4f が %g GSD (%.4f) を超えています。"
                          "座標と写真上の位置を確認してください。",
                          used[i].number, fit.residuals[i].norm(), kWarningGsd, warningLimit)
                << "\n";
    // A GCP off by much leans the fit toward itself and keeps its residual small (at the
    // site's edge above all); the fit made without it shows where the others put it.
    // The GCPs set aside are listed outside Format, whose line has a fixed room.
    std::string setAside;
    for (const Unconfirmed& u : FindUnconfirmed(scenePoints, surveyed, warningLimit)) {
        out << Format("警告: GCP #%u の除外時誤差 %.4f が %g GSD (%.4f) を超えています", used[u.index].number, u.error,
                      kWarningGsd, warningLimit)
            << (setAside.empty() ? "" : " (" + setAside + " を除いた場合)")
            << "。ほかの GCP はこの GCP の位置を裏付けていません。座標か写真上の位置が誤っているか、"
               "復元の形が歪んでいる可能性があります。\n";
        setAside += Format("%sGCP #%u", setAside.empty() ? "" : ", ", used[u.index].number);
    }
    if (fit.outcome == FitOutcome::Distorted) {
        double worstHeight = 0.0;
        for (const Eigen::Vector3d& r : fit.residuals)
            worstHeight = std::max(worstHeight, std::abs(r.z()));
        return refuse(Format("GCP は平面位置では合いますが、高さが合いません (高さの残差 最大 %.4f, 許容値 %.4f)。"
                             "復元の形が歪んでいる (カメラの内部標定のずれなど) か、GCP の高さが誤っています。",
                             worstHeight, fit.limit));
    }
    if (fit.outcome == FitOutcome::ResidualTooLarge)
        return refuse(Format("GCP の残差が許容値 %.4f (GCP 間の最大距離の %g %%) を超えています。"
                             "座標と写真上の位置を確認してください。",
                             fit.limit, kResidualLimitShare * 100));

    // The fitted scene in survey coordinates would lose its precision in the dense steps'
    // single-precision numbers: it is kept about a local origin near the GCPs.
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& q : surveyed)
        origin += q;
    origin = (origin / static_cast<double>(surveyed.size())).array().round();
    const Similarity& s = fit.similarity;
    if (!scene.ApplySimilarity(s.scale, s.rotation, s.translation - origin))
        return refuse("座標合わせの結果が数値になりません。");
    if (!sfm::WriteLocalScene(scene, origin, o.output, o.toolFolder, scratch, &error))
        return refuse("シーンを書き込めません: " + error);

    out << Format("残差の許容値 %.4f (GCP 間の最大距離の %g %%。残差がこれを超える GCP があるとシーンを合わせません)", fit.limit,
                  kResidualLimitShare * 100)
        << "\n"
        << Format("GCP %zu 点に合わせたシーンを書き込みました (原点 ", used.size())
        << sfm::SurveyAxesText(origin, false, 4) << ")" << std::endl;
    return 0;
}

}  // namespace gcpmarge
