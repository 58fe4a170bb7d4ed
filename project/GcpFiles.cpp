// GCP files in the matches folder ("gcp_i.json", "gcp_o.json", "gcp.json"), in the layout of
// the pipeline's scene description reduced to "control_points", and the camera poses of
// "extrinsics.json".
#include "project/ProjectData.h"

#include "project/FileUtil.h"
#include "project/JsonReader.h"
#include "project/JsonWriter.h"
#include "project/PathHelpers.h"

#include <cstdio>

namespace {

picojson::value ControlPoint(int key, const GcpPoint& gcp)
{
    picojson::array observations;
    for (const auto& [photo, point] : gcp.observations) {
        picojson::object value;
        value["id_feat"] = JsonNumber(0);
        value["x"] = picojson::value(picojson::array{JsonNumber(point.x), JsonNumber(point.y)});
        picojson::object obs;
        obs["key"] = JsonNumber(photo);
        obs["value"] = picojson::value(std::move(value));
        observations.push_back(picojson::value(std::move(obs)));
    }
    picojson::object value;
    value["X"] = picojson::value(picojson::array{JsonNumber(gcp.X), JsonNumber(gcp.Y), JsonNumber(gcp.Z)});
    value["observations"] = picojson::value(std::move(observations));
    picojson::object cp;
    cp["key"] = JsonNumber(key);
    cp["value"] = picojson::value(std::move(value));
    return picojson::value(std::move(cp));
}

// One control point of a GCP file. A point without a usable number or "value" is left out;
// unusable coordinates read as unset and an unusable observation is left out, so whatever
// else the file holds for that GCP survives.
bool ReadControlPoint(const picojson::value& cp, int& number, GcpPoint& gcp)
{
    const picojson::value* key = JsonMember(cp, "key");
    const picojson::value* value = JsonMember(cp, "value");
    if (!key || !JsonInt32(*key, number) || !value || !value->is<picojson::object>())
        return false;
    double xyz[3];
    if (const picojson::value* X = JsonMember(*value, "X"); X && JsonNumbers(*X, xyz, 3)) {
        gcp.X = xyz[0];
        gcp.Y = xyz[1];
        gcp.Z = xyz[2];
    }
    if (const picojson::array* observations = JsonArray(*value, "observations")) {
        for (const auto& obs : *observations) {
            const picojson::value* photoKey = JsonMember(obs, "key");
            const picojson::value* obsValue = JsonMember(obs, "value");
            const picojson::value* x = obsValue ? JsonMember(*obsValue, "x") : nullptr;
            int photo = 0;
            double xy[2];
            if (photoKey && JsonInt32(*photoKey, photo) && x && JsonNumbers(*x, xy, 2))
                gcp.observations[photo] = CPoint2D(xy[0], xy[1], 0);
        }
    }
    return true;
}

bool ReadPose(const picojson::value& element, CameraPose& pose)
{
    const picojson::value* key = JsonMember(element, "key");
    const picojson::value* value = JsonMember(element, "value");
    if (!key || !JsonInt32(*key, pose.key) || !value)
        return false;
    const picojson::value* center = JsonMember(*value, "center");
    const picojson::array* rotation = JsonArray(*value, "rotation");
    if (!center || !JsonNumbers(*center, pose.center.data(), 3) || !rotation || rotation->size() < 3)
        return false;
    for (int r = 0; r < 3; ++r)  // only three rows fill a pose; more are ignored
        if (!JsonNumbers((*rotation)[r], pose.rotation[r].data(), 3))
            return false;
    return true;
}

}  // namespace

int CProjectData::WriteGcpJson(int mode)
{
    if (paths.matchesDir.empty())
        return 1;
    const std::string outName = JoinPath(paths.matchesDir, "gcp_o.json");
    // Without photos every observation would count as invalid: the purge would strip them
    // and the save would then drop GCPs with their coordinates. The photo list is empty
    // only while the input folder is missing, so the GCPs are left as they are.
    if (images.empty()) {
        if (mode == 1)
            std::remove(outName.c_str());
        return 1;
    }
    PurgeInvalidGcps();

    std::map<int, GcpPoint> renumbered;
    std::map<int, GcpPoint>* source = &gcps;
    if (mode == 1) {
        if (gcps.size() < 2) {
            std::remove(outName.c_str());
            return 1;
        }
        int next = 0;
        for (const auto& entry : gcps)
            renumbered.emplace(next++, entry.second);
        source = &renumbered;
    }

    picojson::array controlPoints;
    for (auto it = source->begin(); it != source->end();) {
        if (it->second.observations.empty()) {
            it = source->erase(it);
            continue;
        }
        controlPoints.push_back(ControlPoint(it->first, it->second));
        ++it;
    }
    picojson::object root;
    root["control_points"] = picojson::value(std::move(controlPoints));
    root["extrinsics"] = picojson::value(picojson::array());
    root["intrinsics"] = picojson::value(picojson::array());
    root["root_path"] = picojson::value(paths.inputDir);
    root["sfm_data_version"] = picojson::value(std::string("0.3"));
    root["structure"] = picojson::value(picojson::array());
    root["views"] = picojson::value(picojson::array());
    return WriteFileReplacing(mode == 1 ? outName : JoinPath(paths.matchesDir, "gcp_i.json"),
                              SerializeJson(picojson::value(std::move(root))))
               ? 1
               : 0;
}

void CProjectData::ReadGcpJson()
{
    gcps.clear();
    if (paths.matchesDir.empty())
        return;
    std::string text;
    if (!ReadWholeFile(JoinPath(paths.matchesDir, "gcp_i.json"), text) &&
        !ReadWholeFile(JoinPath(paths.matchesDir, "gcp.json"), text))
        return;
    picojson::value root;
    if (!ParseJson(text, root))
        return;
    const picojson::array* controlPoints = JsonArray(root, "control_points");
    if (!controlPoints)
        return;
    for (const auto& cp : *controlPoints) {
        int number = 0;
        GcpPoint gcp;
        if (ReadControlPoint(cp, number, gcp))
            gcps[number] = std::move(gcp);
    }
}

int CProjectData::ReadExtrinsicsJson()
{
    if (paths.reconstructionDir.empty())
        return 0;
    std::string text;
    if (!ReadWholeFile(JoinPath(paths.reconstructionDir, "extrinsics.json"), text))
        return 0;
    picojson::value root;
    bool parsed = ParseJson(text, root);
    cameraPoses.clear();
    if (parsed) {
        const picojson::array* extrinsics = JsonArray(root, "extrinsics");
        if (!extrinsics)
            return 0;
        for (const auto& element : *extrinsics) {
            CameraPose pose;
            if (!ReadPose(element, pose))
                return 0;
            for (int k = 0; k < 3; ++k)
                pose.center[k] += localOrigin[k];
            cameraPoses.push_back(pose);
        }
    }
    if (images.empty())
        ListImages();
    return 1;
}
