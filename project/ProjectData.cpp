/*
 * Keeps the photo list and the GCP observations in step with each other. Each GCP holds a map from
 * photo index to its point in that photo, so listing, re-listing or removing photos renumbers
 * those maps. ListImages and CopyImagesToWorkspace work on the input folder. RelistImagesKeepGcps
 * can leave observations at an index just past the new list; PurgeInvalidGcps is what drops them.
 * The observation methods set, remove, count and search points by photo index and GCP number.
 */
#include "project/ProjectData.h"

#include "project/FileUtil.h"
#include "project/PathHelpers.h"
#include "project/TextHelpers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

// Names of the non-folder entries of folder whose names end with suffix (any case), in
// byte order so that photo indexes do not depend on the file system's listing order.
std::vector<std::string> ListNamesEndingWith(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Errors end the listing quietly: a missing or unreadable folder gives an empty list, and a
    // failed step stops the loop with the names gathered so far.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        // A name matches only by its tail, so ".jpg" never matches "x.jpeg". An entry whose type
        // cannot be read counts as no directory and is listed.
        if (EndsWithNoCase(name, suffix) && !it->is_directory(typeError))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SameFolder(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // equivalent needs both paths to exist. An error or an empty path gives false, so a photo
    // whose folder cannot be found counts as elsewhere.
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

// x.JPEG and x.jpeg arrive as x.jpg, so that the photo listing finds them first.
std::string WorkspaceNameOf(const std::string& photo)
{
    std::string name = FileNameFromPath(photo);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = name.substr(dot + 1);
        // Only these two spellings are renamed: "photo.JPEG" keeps its stem and dot and becomes
        // "photo.jpg". A mixed case such as "Jpeg" stays as it is.
        if (ext == "JPEG" || ext == "jpeg")
            return name.substr(0, name.size() - 4) + "jpg";
    }
    return name;
}

}  // namespace

void CProjectData::Reset()
{
    gcps.clear();
    images.clear();
    cameraPoses.clear();
    localOrigin = {0.0, 0.0, 0.0};
    paths.Clear();
    density = 1;
}

void CProjectData::SetObservation(int photo, int gcp, const CPoint2D& point)
{
    // Negative indexes are ignored, but a photo index past the list is not. operator[] creates the
    // GCP entry and the observation when they are missing (a new point takes id 0). SetPoint keeps
    // the id of an existing point.
    if (photo < 0 || gcp < 0)
        return;
    CPoint2D& obs = gcps[gcp].observations[photo];
    obs.SetPoint(point.x, point.y);
}

void CProjectData::RemoveObservation(int photo, int gcp)
{
    auto it = gcps.find(gcp);
    if (it == gcps.end())
        return;
    it->second.observations.erase(photo);
    // A GCP is dropped together with its last observation.
    if (it->second.observations.empty())
        gcps.erase(it);
}

int CProjectData::FindNearestObservation(int photo, const CPoint2D& point, int radius) const
{
    // The strict comparisons keep the first of equally near GCPs in ascending GCP number, and a
    // radius of 0 or less finds nothing. Example: points at distances 3 and 5 with radius 5 give
    // the GCP at 3; the one at 5 is not within.
    double best = 999999999999.9;
    int result = -1;
    for (const auto& [number, gcp] : gcps) {
        auto obs = gcp.observations.find(photo);
        if (obs == gcp.observations.end())
            continue;
        double d = std::hypot(obs->second.x - point.x, obs->second.y - point.y);
        if (d < radius && d < best) {
            result = number;
            best = d;
        }
    }
    return result;
}

int CProjectData::CountImageGcps(int photo) const
{
    int count = 0;
    // This counts GCPs, not points; a GCP holds at most one observation per photo.
    for (const auto& entry : gcps)
        count += entry.second.observations.count(photo) ? 1 : 0;
    return count;
}

int CProjectData::PurgeInvalidGcps()
{
    const int n = static_cast<int>(images.size());
    bool removed = false;
    for (auto it = gcps.begin(); it != gcps.end();) {
        // A GCP with a negative number is erased whole, but that alone does not make the result 1.
        if (it->first < 0) {
            it = gcps.erase(it);
            continue;
        }
        auto& obs = it->second.observations;
        for (auto o = obs.begin(); o != obs.end();) {
            // Valid photo indexes are 0 to n-1 of the current list. A GCP whose observations all
            // go here stays in the map with none.
            if (o->first < 0 || o->first >= n) {
                o = obs.erase(o);
                removed = true;
            } else {
                ++o;
            }
        }
        ++it;
    }
    return removed ? 1 : 0;
}

void CProjectData::ListImages()
{
    images.clear();
    const std::string& input = paths.inputDir;
    if (input.empty())
        return;
    // Without any ".jpg" the list stays empty even when ".jpeg" files exist. The ".jpeg" names
    // follow the ".jpg" ones, so "a.jpeg" comes after "z.JPG".
    std::vector<std::string> jpg = ListNamesEndingWith(input, ".jpg");
    if (jpg.empty())
        return;
    for (const auto& name : jpg)
        images.push_back(JoinPath(input, name));
    for (const auto& name : ListNamesEndingWith(input, ".jpeg"))
        images.push_back(JoinPath(input, name));
}

void CProjectData::CopyImagesToWorkspace()
{
    const std::string& input = paths.inputDir;
    if (input.empty())
        return;
    if (images.empty())
        ListImages();
    if (images.empty())
        return;

    // A chosen photo that already lies in the input folder (by file identity, whatever the
    // spelling of its path) stays where it is and is never deleted or overwritten.
    std::set<std::string> inPlace;
    std::vector<const std::string*> elsewhere;
    for (const auto& photo : images) {
        if (SameFolder(FolderOfPath(photo), input))
            inPlace.insert(FileNameFromPath(photo));
        else
            elsewhere.push_back(&photo);
    }
    // When every photo is already in place, the folder is left untouched and nothing is deleted.
    if (elsewhere.empty())
        return;

    // The predicate is true for the in-place photo names, which must survive the clearing of the
    // folder before the copies.
    DeleteRegularFilesIn(input, [&inPlace](const std::string& name) { return inPlace.count(name) > 0; });
    std::error_code ec;
    // The folder is created in case it did not exist yet. Its error, like each copy's, is not
    // reported, and images still holds the source paths afterwards.
    fs::create_directory(input, ec);
    for (const std::string* photo : elsewhere) {
        std::string name = WorkspaceNameOf(*photo);
        // A copy whose workspace name equals an in-place photo is skipped so that photo is not
        // overwritten. Two outside photos with the same name overwrite each other, and the later
        // one stays.
        if (inPlace.count(name))
            continue;
        std::error_code copyError;
        fs::copy_file(*photo, JoinPath(input, name), fs::copy_options::overwrite_existing, copyError);
    }
}

void CProjectData::RelistImagesKeepGcps()
{
    const std::vector<std::string> old = images;
    ListImages();
    // vanished is the new list's size, the first index outside it.
    const int vanished = static_cast<int>(images.size());
    std::unordered_map<std::string, int> newIndex;
    for (int i = 0; i < static_cast<int>(images.size()); ++i)
        newIndex.emplace(images[i], i);
    std::vector<int> moveTo(old.size(), vanished);
    for (std::size_t i = 0; i < old.size(); ++i) {
        // Matching is by the whole path string as ListImages builds it, so an old path to a photo
        // outside the input folder never matches and counts as vanished. Example: old [a, b, c]
        // and new [a, c] give moveTo [0, 2, 1], so b's observations go to index 2, the vanished
        // slot.
        auto it = newIndex.find(old[i]);
        if (it != newIndex.end())
            moveTo[i] = it->second;
    }
    for (auto& entry : gcps) {
        std::map<int, CPoint2D> moved;
        // Ascending old index: on a collision the higher old index is written last and wins.
        // An observation of a photo outside the old list counts as a vanished photo, which
        // the next purge removes.
        for (const auto& [photo, point] : entry.second.observations) {
            int target = (photo >= 0 && photo < static_cast<int>(old.size())) ? moveTo[photo] : vanished;
            moved[target] = point;
        }
        entry.second.observations = std::move(moved);
    }
}

void CProjectData::RemoveImage(int photo)
{
    if (photo < 0 || photo >= static_cast<int>(images.size()))
        return;
    // Later indexes move down by one: removing photo 1 turns observations at {0, 1, 3} into {0,
    // 2}. A GCP left with none is dropped.
    images.erase(images.begin() + photo);
    for (auto it = gcps.begin(); it != gcps.end();) {
        std::map<int, CPoint2D> renumbered;
        for (const auto& [index, point] : it->second.observations) {
            if (index < photo)
                renumbered.emplace(index, point);
            else if (index > photo)
                renumbered.emplace(index - 1, point);
        }
        it->second.observations = std::move(renumbered);
        if (it->second.observations.empty())
            it = gcps.erase(it);
        else
            ++it;
    }
}

std::string CProjectData::GetDenseCloudPath() const
{
    if (paths.outputDir.empty())
        return std::string();
    return JoinPath(paths.outputDir, "mvs/scene_dense.ply");
}
