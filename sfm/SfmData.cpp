#include "sfm/SfmData.h"

#include "platform/AtomicFile.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace sfm {
namespace {

template <typename T>
const T* FindById(const std::vector<T>& items, std::uint32_t id)
{
    auto it = std::find_if(items.begin(), items.end(), [id](const T& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

// cereal's marks on a polymorphic id: the first of its kind carries the type's name; a
// pointer of the base type itself carries no name at all.
constexpr std::uint32_t kNewPolymorphicType = 0x80000000u;
constexpr std::uint32_t kBaseTypeOnly = 0x40000000u;

class Reader {
public:
    bool Fail(const std::string& what)
    {
        if (error.empty())
            error = what;
        return false;
    }

    const picojson::value* Member(const picojson::value& object, const char* key)
    {
        if (!object.is<picojson::object>())
            return nullptr;
        const auto& o = object.get<picojson::object>();
        auto it = o.find(key);
        return it == o.end() ? nullptr : &it->second;
    }
    picojson::value* Member(picojson::value& object, const char* key)
    {
        return const_cast<picojson::value*>(Member(static_cast<const picojson::value&>(object), key));
    }

    bool Number(const picojson::value* v, const std::string& what, double* out)
    {
        if (!v || !v->is<double>() || !std::isfinite(v->get<double>()))
            return Fail(what + " is not a number");
        *out = v->get<double>();
        return true;
    }
    bool Index(const picojson::value* v, const std::string& what, std::uint32_t* out)
    {
        double d = 0;
        if (!Number(v, what, &d))
            return false;
        if (d < 0 || d > std::numeric_limits<std::uint32_t>::max() || std::trunc(d) != d)
            return Fail(what + " is not an index");
        *out = static_cast<std::uint32_t>(d);
        return true;
    }
    bool Int(const picojson::value* v, const std::string& what, int* out)
    {
        std::uint32_t u = 0;
        if (!Index(v, what, &u) || u > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            return Fail(what + " is not a size");
        *out = static_cast<int>(u);
        return true;
    }
    bool Numbers(const picojson::value* v, std::size_t n, const std::string& what, double* out)
    {
        if (!v || !v->is<picojson::array>() || v->get<picojson::array>().size() != n)
            return Fail(what + " is not " + std::to_string(n) + " numbers");
        const auto& a = v->get<picojson::array>();
        for (std::size_t i = 0; i < n; ++i) {
            if (!Number(&a[i], what, &out[i]))
                return false;
        }
        return true;
    }
    bool Text(const picojson::value* v, const std::string& what, std::string* out)
    {
        if (!v || !v->is<std::string>())
            return Fail(what + " is not text");
        *out = v->get<std::string>();
        return true;
    }
    // A member that the layout holds as an array ("views", ...); missing reads as empty.
    picojson::array* Array(picojson::value& root, const char* key)
    {
        picojson::value* v = Member(root, key);
        if (!v)
            return &empty_;
        if (!v->is<picojson::array>()) {
            Fail(std::string("\"") + key + "\" is not an array");
            return nullptr;
        }
        return &v->get<picojson::array>();
    }
    // One element of cereal's map layout: {"key": id, "value": {...}}.
    picojson::value* KeyValue(picojson::value& element, const std::string& what, std::uint32_t* key)
    {
        if (!Index(Member(element, "key"), what + " key", key))
            return nullptr;
        picojson::value* value = Member(element, "value");
        if (!value || !value->is<picojson::object>()) {
            Fail(what + " " + std::to_string(*key) + " has no value");
            return nullptr;
        }
        return value;
    }
    // The "data" of a polymorphic pointer, and the name of its type ("" for the base type).
    const picojson::value* Polymorphic(const picojson::value& value, const std::string& what, std::string* typeName)
    {
        std::uint32_t id = 0;
        if (!Index(Member(value, "polymorphic_id"), what + " polymorphic_id", &id))
            return nullptr;
        typeName->clear();
        if (id & kNewPolymorphicType) {
            if (!Text(Member(value, "polymorphic_name"), what + " polymorphic_name", typeName))
                return nullptr;
            types_[id & ~kNewPolymorphicType] = *typeName;
        } else if (id != kBaseTypeOnly) {
            auto it = types_.find(id);
            if (it == types_.end()) {
                Fail(what + " names an unknown type");
                return nullptr;
            }
            *typeName = it->second;
        }
        const picojson::value* wrapper = Member(value, "ptr_wrapper");
        const picojson::value* data = wrapper ? Member(*wrapper, "data") : nullptr;
        if (!data || !data->is<picojson::object>()) {
            Fail(what + " has no data");
            return nullptr;
        }
        return data;
    }
    bool Landmarks(picojson::array& list, const std::string& what, std::vector<Landmark>* out,
                   std::vector<picojson::value*>* nodes)
    {
        for (picojson::value& element : list) {
            Landmark l;
            picojson::value* value = KeyValue(element, what, &l.id);
            if (!value)
                return false;
            const std::string name = what + " " + std::to_string(l.id);
            if (!Numbers(Member(*value, "X"), 3, name + " X", l.X.data()))
                return false;
            picojson::value* obs = Member(*value, "observations");
            if (!obs || !obs->is<picojson::array>())
                return Fail(name + " has no observations");
            for (picojson::value& o : obs->get<picojson::array>()) {
                Observation ob;
                picojson::value* ov = KeyValue(o, name + " observation", &ob.viewId);
                if (!ov)
                    return false;
                if (const picojson::value* feat = Member(*ov, "id_feat")) {
                    if (!Index(feat, name + " id_feat", &ob.featureId))
                        return false;
                }
                if (!Numbers(Member(*ov, "x"), 2, name + " observation x", ob.x.data()))
                    return false;
                l.observations.push_back(ob);
            }
            out->push_back(std::move(l));
            nodes->push_back(value);
        }
        return true;
    }

    std::string error;

private:
    std::map<std::uint32_t, std::string> types_;
    picojson::array empty_;
};

void SetNumbers(picojson::value& array, const double* values, std::size_t n)
{
    auto& a = array.get<picojson::array>();
    for (std::size_t i = 0; i < n; ++i)
        a[i] = picojson::value(values[i]);
}

}  // namespace

SfmData::SfmData() = default;
SfmData::~SfmData() = default;
SfmData::SfmData(SfmData&&) noexcept = default;
SfmData& SfmData::operator=(SfmData&&) noexcept = default;

bool SfmData::LoadText(const std::string& text, std::string* error)
{
    SfmData d;
    std::string parseError;
    if (!d.json_.Parse(text, &parseError)) {
        if (error)
            *error = "not JSON: " + parseError;
        return false;
    }
    picojson::value& root = d.json_.Root();
    Reader r;
    if (!root.is<picojson::object>()) {
        if (error)
            *error = "not a scene: the text is not a JSON object";
        return false;
    }
    if (const picojson::value* rp = r.Member(root, "root_path"))
        r.Text(rp, "root_path", &d.rootPath_);

    if (picojson::array* views = r.Array(root, "views")) {
        for (picojson::value& element : *views) {
            View v;
            std::uint32_t key = 0;
            picojson::value* value = r.KeyValue(element, "view", &key);
            std::string type;
            const picojson::value* data = value ? r.Polymorphic(*value, "view " + std::to_string(key), &type) : nullptr;
            if (!data)
                break;
            const std::string name = "view " + std::to_string(key);
            if (!r.Index(r.Member(*data, "id_view"), name + " id_view", &v.id) ||
                !r.Index(r.Member(*data, "id_intrinsic"), name + " id_intrinsic", &v.intrinsicId) ||
                !r.Index(r.Member(*data, "id_pose"), name + " id_pose", &v.poseId) ||
                !r.Text(r.Member(*data, "filename"), name + " filename", &v.fileName))
                break;
            if (const picojson::value* lp = r.Member(*data, "local_path"))
                r.Text(lp, name + " local_path", &v.localPath);
            if (const picojson::value* w = r.Member(*data, "width"))
                r.Int(w, name + " width", &v.width);
            if (const picojson::value* h = r.Member(*data, "height"))
                r.Int(h, name + " height", &v.height);
            const picojson::value* use = r.Member(*data, "use_pose_center_prior");
            if (use && use->is<bool>() && use->get<bool>())
                v.hasPrior = r.Numbers(r.Member(*data, "center"), 3, name + " center", v.priorCenter.data());
            if (!r.error.empty())
                break;
            d.views_.push_back(std::move(v));
        }
    }
    if (picojson::array* intrinsics = r.error.empty() ? r.Array(root, "intrinsics") : nullptr) {
        for (picojson::value& element : *intrinsics) {
            Intrinsic in;
            picojson::value* value = r.KeyValue(element, "intrinsic", &in.id);
            const std::string name = "intrinsic " + std::to_string(in.id);
            const picojson::value* data = value ? r.Polymorphic(*value, name, &in.typeName) : nullptr;
            if (!data)
                break;
            in.type = IntrinsicTypeFromName(in.typeName);
            if (in.type != IntrinsicType::Unknown) {
                double pp[2];
                if (!r.Int(r.Member(*data, "width"), name + " width", &in.width) ||
                    !r.Int(r.Member(*data, "height"), name + " height", &in.height) ||
                    !r.Number(r.Member(*data, "focal_length"), name + " focal_length", &in.focal) ||
                    !r.Numbers(r.Member(*data, "principal_point"), 2, name + " principal_point", pp))
                    break;
                in.principalPoint = Eigen::Vector2d(pp[0], pp[1]);
                const std::size_t n = DistortionCount(in.type);
                in.distortion.assign(n, 0.0);
                if (n && !r.Numbers(r.Member(*data, DistortionMemberName(in.type)), n,
                                    name + " " + DistortionMemberName(in.type), in.distortion.data()))
                    break;
            }
            d.intrinsics_.push_back(std::move(in));
        }
    }
    if (picojson::array* extrinsics = r.error.empty() ? r.Array(root, "extrinsics") : nullptr) {
        for (picojson::value& element : *extrinsics) {
            Pose p;
            picojson::value* value = r.KeyValue(element, "pose", &p.id);
            if (!value)
                break;
            const std::string name = "pose " + std::to_string(p.id);
            const picojson::value* rot = r.Member(*value, "rotation");
            if (!rot || !rot->is<picojson::array>() || rot->get<picojson::array>().size() != 3) {
                r.Fail(name + " rotation is not 3 x 3 numbers");
                break;
            }
            for (int row = 0; row < 3 && r.error.empty(); ++row) {
                double v[3];
                if (r.Numbers(&rot->get<picojson::array>()[row], 3, name + " rotation", v))
                    p.rotation.row(row) = Eigen::RowVector3d(v[0], v[1], v[2]);
            }
            if (!r.error.empty() || !r.Numbers(r.Member(*value, "center"), 3, name + " center", p.center.data()))
                break;
            d.poses_.push_back(p);
            d.poseNodes_.push_back(value);
        }
    }
    if (picojson::array* structure = r.error.empty() ? r.Array(root, "structure") : nullptr)
        r.Landmarks(*structure, "landmark", &d.structure_, &d.structureNodes_);
    if (picojson::array* cps = r.error.empty() ? r.Array(root, "control_points") : nullptr)
        r.Landmarks(*cps, "control point", &d.controlPoints_, &d.controlPointNodes_);

    if (!r.error.empty()) {
        if (error)
            *error = "not a scene: " + r.error;
        return false;
    }
    *this = std::move(d);
    return true;
}

bool SfmData::LoadFile(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    // Read in one piece: scene files run to hundreds of megabytes.
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), size);
    }
    if (in.bad() || in.gcount() != std::max<std::streamoff>(size, 0)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::string why;
    if (!LoadText(text, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

std::string SfmData::ToText() const
{
    return json_.Serialize();
}

bool SfmData::SaveFile(const std::string& path, std::string* error) const
{
    platform::AtomicFile file(path);
    if (file.ok() && file.Write(ToText()) && file.Commit())
        return true;
    if (error)
        *error = "cannot write " + path;
    return false;
}

const View* SfmData::FindView(std::uint32_t id) const
{
    return FindById(views_, id);
}

const View* SfmData::FindViewByFileName(const std::string& fileName) const
{
    for (const View& v : views_)
        if (v.fileName == fileName)
            return &v;
    return nullptr;
}

const Intrinsic* SfmData::FindIntrinsic(std::uint32_t id) const
{
    return FindById(intrinsics_, id);
}

const Pose* SfmData::FindPose(std::uint32_t id) const
{
    return FindById(poses_, id);
}

bool SfmData::ApplySimilarity(double scale, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || !rotation.allFinite() || !translation.allFinite())
        return false;
    auto move = [&](const Eigen::Vector3d& X) -> Eigen::Vector3d { return scale * (rotation * X) + translation; };
    std::vector<Pose> poses = poses_;
    bool finite = true;
    // x_cam = R_c (X - C) with X = R^T (X' - t) / s gives x_cam ∝ R_c R^T (X' - (s R C + t)).
    for (Pose& p : poses) {
        p.rotation = p.rotation * rotation.transpose();
        p.center = move(p.center);
        finite = finite && p.rotation.allFinite() && p.center.allFinite();
    }
    // Only the positions are staged, not the landmarks with their observations.
    std::vector<Eigen::Vector3d> moved;
    moved.reserve(structure_.size() + controlPoints_.size());
    for (const auto* list : {&structure_, &controlPoints_})
        for (const Landmark& l : *list) {
            moved.push_back(move(l.X));
            finite = finite && moved.back().allFinite();
        }
    if (!finite)
        return false;
    poses_ = std::move(poses);
    auto next = moved.begin();
    for (auto* list : {&structure_, &controlPoints_})
        for (Landmark& l : *list)
            l.X = *next++;
    WriteBack();
    return true;
}

bool SfmData::Translate(const Eigen::Vector3d& offset)
{
    return ApplySimilarity(1.0, Eigen::Matrix3d::Identity(), offset);
}

void SfmData::WriteBack()
{
    Reader r;
    for (std::size_t i = 0; i < poses_.size(); ++i) {
        picojson::value& node = *poseNodes_[i];
        auto& rows = r.Member(node, "rotation")->get<picojson::array>();
        for (int row = 0; row < 3; ++row) {
            const Eigen::RowVector3d v = poses_[i].rotation.row(row);
            SetNumbers(rows[static_cast<std::size_t>(row)], v.data(), 3);
        }
        SetNumbers(*r.Member(node, "center"), poses_[i].center.data(), 3);
    }
    for (std::size_t i = 0; i < structure_.size(); ++i)
        SetNumbers(*r.Member(*structureNodes_[i], "X"), structure_[i].X.data(), 3);
    for (std::size_t i = 0; i < controlPoints_.size(); ++i)
        SetNumbers(*r.Member(*controlPointNodes_[i], "X"), controlPoints_[i].X.data(), 3);
}

}  // namespace sfm
