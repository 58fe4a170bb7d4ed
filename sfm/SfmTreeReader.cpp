#include "sfm/SfmTreeReader.h"

#include "sfm/SfmNumbers.h"

#include <cmath>
#include <limits>

namespace sfm {
namespace {

// cereal's marks on a polymorphic id: the first of its kind carries the type's name; a
// pointer of the base type itself carries no name at all.
constexpr std::uint32_t kNewPolymorphicType = 0x80000000u;
constexpr std::uint32_t kBaseTypeOnly = 0x40000000u;

}  // namespace

bool TreeReader::Fail(const std::string& what)
{
    if (error.empty())
        error = what;
    return false;
}

const picojson::value* TreeReader::Member(const picojson::value& object, const char* key)
{
    if (!object.is<picojson::object>())
        return nullptr;
    const auto& o = object.get<picojson::object>();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

bool TreeReader::Number(const picojson::value* v, const std::string& what, double* out)
{
    if (!v || !v->is<double>() || !std::isfinite(v->get<double>()))
        return Fail(what + " is not a number");
    *out = v->get<double>();
    return true;
}

bool TreeReader::Index(const picojson::value* v, const std::string& what, std::uint32_t* out)
{
    double d = 0;
    if (!Number(v, what, &d))
        return false;
    if (!IsIndex(d))
        return Fail(what + " is not an index");
    *out = static_cast<std::uint32_t>(d);
    return true;
}

bool TreeReader::Int(const picojson::value* v, const std::string& what, int* out)
{
    std::uint32_t u = 0;
    if (!Index(v, what, &u) || u > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return Fail(what + " is not a size");
    *out = static_cast<int>(u);
    return true;
}

bool TreeReader::Numbers(const picojson::value* v, std::size_t n, const std::string& what, double* out)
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

bool TreeReader::Text(const picojson::value* v, const std::string& what, std::string* out)
{
    if (!v || !v->is<std::string>())
        return Fail(what + " is not text");
    *out = v->get<std::string>();
    return true;
}

const picojson::value* TreeReader::KeyValue(const picojson::value& element, const std::string& what, std::uint32_t* key)
{
    if (!Index(Member(element, "key"), what + " key", key))
        return nullptr;
    const picojson::value* value = Member(element, "value");
    if (!value || !value->is<picojson::object>()) {
        Fail(what + " " + std::to_string(*key) + " has no value");
        return nullptr;
    }
    return value;
}

const picojson::value* TreeReader::Polymorphic(const picojson::value& value, const std::string& what, std::string* typeName)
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

bool TreeReader::ReadView(const picojson::value& element, View* v)
{
    std::uint32_t key = 0;
    const picojson::value* value = KeyValue(element, "view", &key);
    const std::string name = "view " + std::to_string(key);
    std::string type;
    const picojson::value* data = value ? Polymorphic(*value, name, &type) : nullptr;
    if (!data)
        return false;
    if (!Index(Member(*data, "id_view"), name + " id_view", &v->id) ||
        !Index(Member(*data, "id_intrinsic"), name + " id_intrinsic", &v->intrinsicId) ||
        !Index(Member(*data, "id_pose"), name + " id_pose", &v->poseId) ||
        !Text(Member(*data, "filename"), name + " filename", &v->fileName))
        return false;
    if (const picojson::value* lp = Member(*data, "local_path"))
        Text(lp, name + " local_path", &v->localPath);
    if (const picojson::value* w = Member(*data, "width"))
        Int(w, name + " width", &v->width);
    if (const picojson::value* h = Member(*data, "height"))
        Int(h, name + " height", &v->height);
    const picojson::value* use = Member(*data, "use_pose_center_prior");
    if (use && use->is<bool>() && use->get<bool>())
        v->hasPrior = Numbers(Member(*data, "center"), 3, name + " center", v->priorCenter.data());
    return error.empty();
}

bool TreeReader::ReadIntrinsic(const picojson::value& element, Intrinsic* in)
{
    const picojson::value* value = KeyValue(element, "intrinsic", &in->id);
    const std::string name = "intrinsic " + std::to_string(in->id);
    const picojson::value* data = value ? Polymorphic(*value, name, &in->typeName) : nullptr;
    if (!data)
        return false;
    in->type = IntrinsicTypeFromName(in->typeName);
    if (in->type == IntrinsicType::Unknown)
        return true;
    double pp[2];
    if (!Int(Member(*data, "width"), name + " width", &in->width) ||
        !Int(Member(*data, "height"), name + " height", &in->height) ||
        !Number(Member(*data, "focal_length"), name + " focal_length", &in->focal) ||
        !Numbers(Member(*data, "principal_point"), 2, name + " principal_point", pp))
        return false;
    in->principalPoint = Eigen::Vector2d(pp[0], pp[1]);
    const std::size_t n = DistortionCount(in->type);
    in->distortion.assign(n, 0.0);
    return !n || Numbers(Member(*data, DistortionMemberName(in->type)), n,
                         name + " " + DistortionMemberName(in->type), in->distortion.data());
}

}  // namespace sfm
