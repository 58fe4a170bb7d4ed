// A stand-in for the reconstruction tools of the pipeline command file. Tests link it under
// the tools' names (openMVG_main_SfM, DensifyPointCloud, GcpMarge, Skivra, ...); it answers
// to the name it was started by:
//   - appends one line to the file named by TOVAK_STANDIN_RECORD: its name and its
//     arguments, separated by tabs;
//   - leaves what the real tool leaves, in the real layouts: the listing's "sfm_data.json",
//     the reconstruction's "sfm_data.bin", the steps that rewrite it, "extrinsics.json" (-E of
//     openMVG_main_ConvertSfM_DataFormat), "scene.mvs", DensifyPointCloud's "scene_dense.mvs"
//     and "scene_dense.ply" (with its view lists), the mesh (ReconstructMesh crashes on a
//     cloud without view lists, as the real one does), the textured OBJ and Skivra's TIFF
//     with its world file. Each tool's behaviour is one function below.
// Options for the tests, taken from anywhere in the arguments:
//   --standin-exit=N    exit with N (default 0)
//   --standin-sleep=MS  sleep before doing anything else
//   --standin-child     start a child process first that sleeps as long (same process group)
//   --standin-pid=FILE  write "<own pid> <child pid>" into FILE at start
//   --standin-signal    die by SIGKILL instead of exiting
//   --standin-ignore-term  ignore SIGTERM (the child too), so only SIGKILL ends it
//   --standin-say=TEXT  write TEXT to standard output and standard error
//   --standin-lose=WHAT  as openMVG_main_ConvertSfM_DataFormat, write the scene with what a
//                       faulty converter loses: "observations" (every landmark's), "mark" (the
//                       first landmark's first mark moved by half a pixel), "feature" (that
//                       mark's feature id changed) or "size" (the first view's width halved)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <picojson.h>
#include "sfm/LocalOrigin.h"
#include "support/Geodesy.h"
#include <sstream>
#include <sys/resource.h>

namespace {

void SleepMs(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

void WriteText(const std::string& path, const std::string& text)
{
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string InFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// ---- JSON files, as the tools write them. Convention of these stand-ins: an sfm_data ".bin"
// holds the same JSON text as its ".json" form, so every step can read what the one before
// wrote whatever the extension.

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

bool ReadJson(const std::string& path, picojson::value& root)
{
    std::string text;
    if (!ReadText(path, text))
        return false;
    return picojson::parse(root, text).empty() && root.is<picojson::object>();
}

picojson::object EmptyScene(const std::string& rootPath);

// A scene file; an empty scene when it is missing or no JSON (tests that run single steps
// give them no input; a test wanting a failing step asks for it with --standin-exit).
picojson::value ReadScene(const std::string& path)
{
    picojson::value scene;
    if (!ReadJson(path, scene))
        scene = picojson::value(EmptyScene(""));
    return scene;
}

void WriteJson(const std::string& path, const picojson::value& root)
{
    WriteText(path, root.serialize(true));
}

picojson::value Number(double v) { return picojson::value(v); }

picojson::value Vector3(double x, double y, double z)
{
    return picojson::value(picojson::array{Number(x), Number(y), Number(z)});
}

picojson::value KeyValue(double key, picojson::value value)
{
    picojson::object entry;
    entry["key"] = Number(key);
    entry["value"] = std::move(value);
    return picojson::value(entry);
}

// An empty scene with every member the tools always write.
picojson::object EmptyScene(const std::string& rootPath)
{
    picojson::object scene;
    scene["sfm_data_version"] = picojson::value(std::string("0.3"));
    scene["root_path"] = picojson::value(rootPath);
    for (const char* member : {"views", "intrinsics", "extrinsics", "structure", "control_points"})
        scene[member] = picojson::value(picojson::array());
    return scene;
}

// The members of an array of {"key", "value"} entries, empty when absent.
const picojson::array& Entries(const picojson::value& scene, const char* member)
{
    static const picojson::array none;
    if (!scene.is<picojson::object>() || !scene.contains(member) || !scene.get(member).is<picojson::array>())
        return none;
    return scene.get(member).get<picojson::array>();
}

// ---- The photo listing.

// Width and height from a JPEG's frame header; 640 x 480 for anything else.
void PhotoSize(const std::string& path, int& width, int& height)
{
    width = 640;
    height = 480;
    std::string data;
    if (!ReadText(path, data) || data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xFF ||
        static_cast<unsigned char>(data[1]) != 0xD8)
        return;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    for (std::size_t i = 2; i + 9 < data.size();) {
        if (byte(i) != 0xFF)
            return;
        unsigned marker = byte(i + 1);
        std::size_t length = (byte(i + 2) << 8) | byte(i + 3);
        if (marker >= 0xC0 && marker <= 0xC3) {
            height = (byte(i + 5) << 8) | byte(i + 6);
            width = (byte(i + 7) << 8) | byte(i + 8);
            return;
        }
        i += 2 + length;
    }
}

// Degrees from an EXIF GPS rational triple and its reference letter.
bool GpsDegrees(const Exiv2::ExifData& exif, const char* key, const char* refKey, double& degrees)
{
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() < 3)
        return false;
    degrees = it->toFloat(0) + it->toFloat(1) / 60.0 + it->toFloat(2) / 3600.0;
    auto ref = exif.findKey(Exiv2::ExifKey(refKey));
    if (ref != exif.end() && (ref->toString() == "S" || ref->toString() == "W"))
        degrees = -degrees;
    return true;
}

// The photo's EXIF GPS position in ECEF metres (WGS84), as the listing's -P stores it.
bool GpsCenterEcef(const std::string& path, double ecef[3])
{
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return false;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        double lat = 0, lon = 0, alt = 0;
        if (!GpsDegrees(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", lat) ||
            !GpsDegrees(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", lon))
            return false;
        auto a = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitude"));
        if (a != exif.end() && a->count() > 0)
            alt = a->toFloat(0);
        const Eigen::Vector3d c = testing_support::EcefOf(lat, lon, alt);
        ecef[0] = c.x();
        ecef[1] = c.y();
        ecef[2] = c.z();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// openMVG_main_SfMInit_ImageListing -i IMAGES -o OUT [-P]: OUT/sfm_data.json with one view per
// photo (sorted by name) and one intrinsic; with -P a photo with EXIF GPS becomes a view with
// a pose prior at its ECEF position. Types and pointers are numbered as the tool's serializer
// numbers them: the first use of a type or pointer carries the high bit (and the type's name).
void ImageListing(const std::string& imageDir, const std::string& outDir, bool priors)
{
    std::vector<std::string> photos;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(imageDir, ec)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".tif"))
            photos.push_back(entry.path().filename().string());
    }
    std::sort(photos.begin(), photos.end());

    picojson::object scene = EmptyScene(imageDir);
    picojson::array views;
    const double kFirstUse = 2147483648.0;
    double viewTypeId = 0, priorTypeId = 0, nextTypeId = 1;
    int width = 640, height = 480;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const std::string path = imageDir + "/" + photos[i];
        PhotoSize(path, width, height);
        picojson::object data;
        data["local_path"] = picojson::value(std::string());
        data["filename"] = picojson::value(photos[i]);
        data["width"] = Number(width);
        data["height"] = Number(height);
        data["id_view"] = Number(static_cast<double>(i));
        data["id_intrinsic"] = Number(0);
        data["id_pose"] = Number(static_cast<double>(i));
        double center[3];
        const bool prior = priors && GpsCenterEcef(path, center);
        if (prior) {
            data["use_pose_center_prior"] = picojson::value(true);
            data["center_weight"] = Vector3(1.0, 1.0, 1.0);
            data["center"] = Vector3(center[0], center[1], center[2]);
        }
        picojson::object wrapper;
        wrapper["id"] = Number(kFirstUse + 1 + static_cast<double>(i));
        wrapper["data"] = picojson::value(data);
        picojson::object value;
        double& typeId = prior ? priorTypeId : viewTypeId;
        if (typeId == 0) {
            typeId = nextTypeId++;
            value["polymorphic_id"] = Number(kFirstUse + typeId);
            value["polymorphic_name"] = picojson::value(std::string(prior ? "view_priors" : "view"));
        } else {
            value["polymorphic_id"] = Number(typeId);
        }
        value["ptr_wrapper"] = picojson::value(wrapper);
        views.push_back(KeyValue(static_cast<double>(i), picojson::value(value)));
    }
    scene["views"] = picojson::value(views);

    picojson::object intrinsic;
    intrinsic["width"] = Number(width);
    intrinsic["height"] = Number(height);
    intrinsic["focal_length"] = Number(1.2 * std::max(width, height));
    intrinsic["principal_point"] = picojson::value(picojson::array{Number(width / 2.0), Number(height / 2.0)});
    intrinsic["disto_k3"] = Vector3(0, 0, 0);
    picojson::object wrapper;
    wrapper["id"] = Number(kFirstUse + 1 + static_cast<double>(photos.size()));
    wrapper["data"] = picojson::value(intrinsic);
    picojson::object value;
    value["polymorphic_id"] = Number(kFirstUse + nextTypeId);
    value["polymorphic_name"] = picojson::value(std::string("pinhole_radial_k3"));
    value["ptr_wrapper"] = picojson::value(wrapper);
    scene["intrinsics"] = picojson::value(picojson::array{KeyValue(0, picojson::value(value))});
    WriteJson(InFolder(outDir, "sfm_data.json"), picojson::value(scene));
}

// ---- The reconstruction.

// The views' pose priors (ECEF), when every view has one.
bool PriorCenters(const picojson::array& views, std::vector<std::array<double, 3>>& priors)
{
    for (const picojson::value& view : views) {
        const picojson::value* data = &view;
        for (const char* member : {"value", "ptr_wrapper", "data"})
            data = data->is<picojson::object>() && data->contains(member) ? &data->get(member) : nullptr;
        if (!data || !data->contains("center") || !data->get("center").is<picojson::array>() ||
            data->get("center").get<picojson::array>().size() != 3)
            return false;
        const picojson::value& c = data->get("center");
        priors.push_back({c.get(0).get<double>(), c.get(1).get<double>(), c.get(2).get<double>()});
    }
    return !priors.empty();
}

// The reconstruction's frame against ECEF: a turn of 90 degrees about the ECEF z axis, then one
// of 90 degrees about x.
std::array<double, 3> Turned(const std::array<double, 3>& d) { return {-d[1], -d[2], d[0]}; }

// Where the reconstruction puts the cameras, in its own arbitrary frame: 1 m apart on a line,
// 5 m above the ground; photos with GPS where they were taken, as the real reconstruction
// finds them, but scaled, turned and moved by a similarity that the GPS registration undoes.
std::vector<std::array<double, 3>> CameraCenters(const picojson::array& views)
{
    std::vector<std::array<double, 3>> centers, priors;
    if (!PriorCenters(views, priors)) {
        for (std::size_t i = 0; i < views.size(); ++i)
            centers.push_back({static_cast<double>(i), 0.0, 5.0});
        return centers;
    }
    for (const auto& p : priors) {
        const std::array<double, 3> d = Turned({p[0] - priors[0][0], p[1] - priors[0][1], p[2] - priors[0][2]});
        centers.push_back({0.25 * d[0] + 2.0, 0.25 * d[1] - 1.0, 0.25 * d[2] + 5.0});
    }
    return centers;
}

// Up in the reconstruction's frame: +Z without GPS, else the turned direction away from the
// earth's centre at the first photo.
std::array<double, 3> Up(const picojson::array& views)
{
    std::vector<std::array<double, 3>> priors;
    if (!PriorCenters(views, priors))
        return {0.0, 0.0, 1.0};
    const std::array<double, 3> u = Turned(priors[0]);
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    return {u[0] / n, u[1] / n, u[2] / n};
}

// A camera looking straight down: its z axis against up, its x axis as near to the frame's x
// as that allows; the rows of the world-to-camera rotation.
std::array<std::array<double, 3>, 3> LookingDown(const std::array<double, 3>& up)
{
    const std::array<double, 3> z{-up[0], -up[1], -up[2]};
    std::array<double, 3> x = std::abs(z[0]) < 0.9 ? std::array<double, 3>{1, 0, 0} : std::array<double, 3>{0, 1, 0};
    const double along = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
    for (int k = 0; k < 3; ++k)
        x[k] -= along * z[k];
    const double n = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& v : x)
        v /= n;
    const std::array<double, 3> y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    return {x, y, z};
}

// openMVG_main_SfM -i sfm_data.json -o DIR: DIR/sfm_data.bin with the listing's views and
// intrinsics, a pose for every view (looking down, placed by CameraCenters) and landmarks
// on the ground 5 m below them, seen by neighbouring cameras, in the reconstruction's own
// arbitrary frame.
void Reconstruct(const std::string& in, const std::string& outDir)
{
    const picojson::value listing = ReadScene(in);
    picojson::object scene = listing.get<picojson::object>();
    picojson::array extrinsics, structure;
    const picojson::array& views = Entries(listing, "views");
    const std::vector<std::array<double, 3>> centers = CameraCenters(views);
    const std::array<std::array<double, 3>, 3> down = LookingDown(Up(views));
    for (std::size_t i = 0; i < views.size(); ++i) {
        picojson::object pose;
        pose["rotation"] = picojson::value(picojson::array{Vector3(down[0][0], down[0][1], down[0][2]),
                                                           Vector3(down[1][0], down[1][1], down[1][2]),
                                                           Vector3(down[2][0], down[2][1], down[2][2])});
        const std::array<double, 3>& c = centers[i];
        pose["center"] = Vector3(c[0], c[1], c[2]);
        extrinsics.push_back(KeyValue(static_cast<double>(i), picojson::value(pose)));
        picojson::array observations;
        for (std::size_t v = i; v < std::min(views.size(), i + 3); ++v) {
            picojson::object observation;
            observation["id_feat"] = Number(static_cast<double>(i));
            observation["x"] = picojson::value(picojson::array{Number(320.0 - 100.0 * (v - i)), Number(240.0)});
            observations.push_back(KeyValue(static_cast<double>(v), picojson::value(observation)));
        }
        picojson::object landmark;
        landmark["X"] = Vector3(c[0] + 0.5, c[1] + 0.25, c[2] - 5.0);
        landmark["observations"] = picojson::value(observations);
        structure.push_back(KeyValue(static_cast<double>(i), picojson::value(landmark)));
    }
    scene["extrinsics"] = picojson::value(extrinsics);
    scene["structure"] = picojson::value(structure);
    WriteJson(InFolder(outDir, "sfm_data.bin"), picojson::value(scene));
}

// Steps that rewrite a scene without changing it here: the scene passes through unchanged.
void PassScene(const std::string& in, const std::string& out) { WriteJson(out, ReadScene(in)); }

// What --standin-lose takes from a scene.
void Lose(const std::string& what, picojson::value& scene)
{
    auto first = [&scene](const char* list) -> picojson::object& {
        return scene.get(list).get<picojson::array>().at(0).get("value").get<picojson::object>();
    };
    if (what == "observations") {
        for (picojson::value& landmark : scene.get("structure").get<picojson::array>())
            landmark.get("value").get("observations").get<picojson::array>().clear();
        return;
    }
    if (what == "size") {
        picojson::object& data = first("views")["ptr_wrapper"].get("data").get<picojson::object>();
        data["width"] = Number(data["width"].get<double>() / 2);
        return;
    }
    picojson::object& mark =
        first("structure")["observations"].get<picojson::array>().at(0).get("value").get<picojson::object>();
    if (what == "feature") {
        mark["id_feat"] = Number(mark["id_feat"].get<double>() + 1);
    } else if (what == "mark") {
        picojson::array& x = mark["x"].get<picojson::array>();
        x[0] = Number(x[0].get<double>() + 0.5);
    }
}

// openMVG_main_ConvertSfM_DataFormat -i IN -o OUT [-E]: the same scene in the other file
// (a copy of the JSON), or with -E only the poses, in the layout of "extrinsics.json"; lose:
// what a faulty converter loses (see Lose).
void ConvertScene(const std::string& in, const std::string& out, bool extrinsicsOnly, const std::string& lose)
{
    if (!lose.empty()) {
        picojson::value scene = ReadScene(in);
        Lose(lose, scene);
        return WriteJson(out, scene);
    }
    if (!extrinsicsOnly)
        return PassScene(in, out);
    const picojson::value scene = ReadScene(in);
    picojson::object poses = EmptyScene(scene.contains("root_path") ? scene.get("root_path").to_str() : "");
    poses["extrinsics"] = picojson::value(Entries(scene, "extrinsics"));
    WriteJson(out, picojson::value(poses));
}

// openMVG_main_openMVG2openMVS -i sfm_data.bin -o scene.mvs: the stand-in's scene.mvs keeps
// the scene's JSON, so that the dense step can place its points where the cameras are.
void ExportToMvs(const std::string& in, const std::string& out) { PassScene(in, out); }

// ---- The dense cloud, as DensifyPointCloud writes it: binary little endian, float32/uint8
// type names, normals, and two list properties per vertex (the views that see the point and
// their weights), so rows differ in length.

struct DensePoint {
    float x, y, z;
    unsigned char r, g, b;
    float nx, ny, nz;
    std::vector<std::uint32_t> views;
};

template <class T>
void PutRaw(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string DensePly(const std::vector<DensePoint>& points)
{
    std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(points.size()) +
                      "\nproperty float32 x\nproperty float32 y\nproperty float32 z\n"
                      "property uint8 red\nproperty uint8 green\nproperty uint8 blue\n"
                      "property float32 nx\nproperty float32 ny\nproperty float32 nz\n"
                      "property list uint8 uint32 view_indices\nproperty list uint8 float32 view_weights\n"
                      "end_header\n";
    for (const DensePoint& p : points) {
        for (float v : {p.x, p.y, p.z})
            PutRaw(out, v);
        for (unsigned char c : {p.r, p.g, p.b})
            PutRaw(out, c);
        for (float v : {p.nx, p.ny, p.nz})
            PutRaw(out, v);
        PutRaw(out, static_cast<std::uint8_t>(p.views.size()));
        for (std::uint32_t v : p.views)
            PutRaw(out, v);
        PutRaw(out, static_cast<std::uint8_t>(p.views.size()));
        for (std::size_t i = 0; i < p.views.size(); ++i)
            PutRaw(out, 1.0f / static_cast<float>(i + 1));
    }
    return out;
}

// Points on the ground 5 m below each camera of scene.mvs (a 3 x 3 patch per camera, every
// point seen by one to three cameras); one patch at the origin when the scene has no cameras.
std::vector<DensePoint> DensePoints(const std::string& sceneFile)
{
    std::vector<std::array<double, 3>> centers;
    picojson::value scene;
    if (ReadJson(sceneFile, scene)) {
        for (const picojson::value& pose : Entries(scene, "extrinsics")) {
            if (!pose.contains("value") || !pose.get("value").contains("center"))
                continue;
            const picojson::value& c = pose.get("value").get("center");
            if (c.is<picojson::array>() && c.get<picojson::array>().size() == 3)
                centers.push_back({c.get(0).get<double>(), c.get(1).get<double>(), c.get(2).get<double>()});
        }
    }
    if (centers.empty())
        centers.push_back({0.0, 0.0, 5.0});
    std::vector<DensePoint> points;
    for (std::size_t k = 0; k < centers.size(); ++k) {
        for (int j = 0; j < 9; ++j) {
            DensePoint p;
            p.x = static_cast<float>(centers[k][0] + 0.25 * (j % 3));
            p.y = static_cast<float>(centers[k][1] + 0.25 * (j / 3));
            p.z = static_cast<float>(centers[k][2] - 5.0);
            p.r = static_cast<unsigned char>(40 * j);
            p.g = static_cast<unsigned char>(20 * k);
            p.b = 200;
            p.nx = 0.0f;
            p.ny = 0.0f;
            p.nz = 1.0f;
            for (std::size_t v = k; v < std::min(centers.size(), k + 1 + j % 3); ++v)
                p.views.push_back(static_cast<std::uint32_t>(v));
            points.push_back(p);
        }
    }
    return points;
}

// DensifyPointCloud scene.mvs -w DIR: DIR/scene_dense.mvs and DIR/scene_dense.ply.
void Densify(const std::string& scene, const std::string& work)
{
    const std::string sceneFile = scene.empty() || scene[0] == '/' ? scene : InFolder(work, scene);
    WriteText(InFolder(work, "scene_dense.mvs"), "standin");
    WriteText(InFolder(work, "scene_dense.ply"), DensePly(DensePoints(sceneFile)));
}

// ReconstructMesh scene_dense.mvs -p CLOUD.ply -w DIR: the real tool needs each point's view
// lists and crashes on a PLY without them; so does this one.
void ReconstructMesh(const std::string& cloud, const std::string& work)
{
    std::string text;
    const std::string cloudFile = cloud.empty() || cloud[0] == '/' ? cloud : InFolder(work, cloud);
    if (!cloud.empty() && (!ReadText(cloudFile, text) || text.find("property list uint8 uint32 view_indices") ==
                                                                std::string::npos)) {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGSEGV, SIG_DFL);
        kill(getpid(), SIGSEGV);
    }
    WriteText(InFolder(work, "scene_dense_mesh.ply"),
              "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
              "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
              "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
}

void TextureMesh(const std::string& work)
{
    WriteText(InFolder(work, "scene_mesh_texture.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
}

// Skivra OBJ [--origin FILE]: the orthophoto and its world file beside the OBJ, the local scene's
// corner at 0, 0 moved by the origin when FILE exists. False (nothing written) when FILE exists
// but cannot be read, as the real one fails.
bool Orthophoto(const std::vector<std::string>& plain, const std::string& originPath)
{
    if (plain.empty())
        return true;
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    if (!originPath.empty() && std::filesystem::exists(originPath) && !sfm::ReadLocalOrigin(originPath, &origin)) {
        std::fprintf(stderr, "error: cannot read origin file: %s\n", originPath.c_str());
        return false;
    }
    std::string base = plain.front();
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && base.find('/', dot) == std::string::npos)
        base.erase(dot);
    WriteText(base + ".tif", "standin");
    char translation[128];
    std::snprintf(translation, sizeof translation, "%.3lf\r\n%.3lf", origin.x(), origin.y());
    WriteText(base + ".tfw", std::string("1.000000000\r\n0.0\r\n0.0\r\n-1.000000000\r\n") + translation);
    return true;
}

struct Arguments {
    std::string in, out, work, pointCloud, origin, lose;
    bool extrinsicsOnly = false, priors = false;
    std::vector<std::string> plain;
};

// What the tool leaves behind; false when it fails on its input.
bool LeaveResults(const std::string& name, const Arguments& a)
{
    if (name == "openMVG_main_SfMInit_ImageListing")
        ImageListing(a.in, a.out, a.priors);
    else if (name == "openMVG_main_SfM")
        Reconstruct(a.in, a.out);
    else if (name == "openMVG_main_geodesy_registration_to_gps_position" || name == "GcpMarge")
        PassScene(a.in, a.out);
    else if (name == "openMVG_main_ConvertSfM_DataFormat")
        ConvertScene(a.in, a.out, a.extrinsicsOnly, a.lose);
    else if (name == "openMVG_main_openMVG2openMVS")
        ExportToMvs(a.in, a.out);
    else if (name == "DensifyPointCloud")
        Densify(a.plain.empty() ? std::string() : a.plain.front(), a.work);
    else if (name == "ReconstructMesh")
        ReconstructMesh(a.pointCloud, a.work);
    else if (name == "TextureMesh")
        TextureMesh(a.work);
    else if (name == "Skivra")
        return Orthophoto(a.plain, a.origin);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string name = argv[0];
    if (std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);

    int exitCode = 0;
    long sleepMs = 0;
    bool withChild = false, dieBySignal = false;
    std::string pidFile;
    Arguments args;
    std::string record = name;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        record += "\t" + a;
        if (StartsWith(a, "--standin-exit="))
            exitCode = std::atoi(a.c_str() + 15);
        else if (StartsWith(a, "--standin-sleep="))
            sleepMs = std::atol(a.c_str() + 16);
        else if (a == "--standin-child")
            withChild = true;
        else if (StartsWith(a, "--standin-pid="))
            pidFile = a.substr(14);
        else if (StartsWith(a, "--standin-lose="))
            args.lose = a.substr(15);
        else if (a == "--standin-signal")
            dieBySignal = true;
        else if (StartsWith(a, "--standin-say=")) {
            std::printf("%s\n", a.c_str() + 14);
            std::fprintf(stderr, "%s\n", a.c_str() + 14);
        } else if (a == "--standin-ignore-term")
            std::signal(SIGTERM, SIG_IGN);
        else if ((a == "-i" || a == "-o" || a == "-w" || a == "-p" || a == "--origin") && i + 1 < argc) {
            std::string& value = a == "-i"   ? args.in
                                 : a == "-o" ? args.out
                                 : a == "-w" ? args.work
                                 : a == "-p" ? args.pointCloud
                                             : args.origin;
            value = argv[i + 1];
            record += "\t" + std::string(argv[++i]);
        } else if (a == "-E")
            args.extrinsicsOnly = true;
        else if (a == "-P")
            args.priors = true;
        else if (a.empty() || a[0] != '-')
            args.plain.push_back(a);
    }
    if (const char* recordFile = std::getenv("TOVAK_STANDIN_RECORD")) {
        if (FILE* f = std::fopen(recordFile, "a")) {
            std::fprintf(f, "%s\n", record.c_str());
            std::fclose(f);
        }
    }

    pid_t child = 0;
    if (withChild) {
        child = fork();
        if (child == 0) {
            SleepMs(sleepMs > 0 ? sleepMs : 60000);
            _exit(0);
        }
    }
    if (!pidFile.empty())
        WriteText(pidFile, std::to_string(getpid()) + " " + std::to_string(child) + "\n");

    SleepMs(sleepMs);
    if (dieBySignal)
        kill(getpid(), SIGKILL);
    if (!LeaveResults(name, args))
        return 1;
    return exitCode;
}
