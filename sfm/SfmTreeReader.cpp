/*
 * Turns views and intrinsics, given as JSON trees in cereal's layout, into View and Intrinsic
 * records. Small checkers each test one member and report through Fail, which keeps only the first
 * message, so the caller sees the earliest problem. Type names of polymorphic pointers are stored
 * in types_ as they first appear. Elements must therefore go through one reader in file order, so
 * that later ids can find names recorded earlier.
 */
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

// A member of a named element, as messages call it: ビュー 3 の "id_view".
std::string Of(const std::string& name, const std::string& member)
{
    return name + " の \"" + member + "\"";
}

}  // namespace

bool TreeReader::Fail(const std::string& what)
{
    // error is never cleared, so after one failure every later call that ends in error.empty()
    // also reports failure.
    if (error.empty())
        error = what;
    return false;
}

const picojson::value* TreeReader::Member(const picojson::value& object, const char* key)
{
    // A non-object or a missing key gives null, which the checkers report as a value of the wrong
    // kind.
    if (!object.is<picojson::object>())
        return nullptr;
    const auto& o = object.get<picojson::object>();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

bool TreeReader::Number(const picojson::value* v, const std::string& what, double* out)
{
    if (!v || !v->is<double>() || !std::isfinite(v->get<double>()))
        return Fail(what + " が数値ではありません");
    *out = v->get<double>();
    return true;
}

bool TreeReader::Index(const picojson::value* v, const std::string& what, std::uint32_t* out)
{
    double d = 0;
    if (!Number(v, what, &d))
        return false;
    // Accepts whole numbers from 0 to the uint32 maximum: 3.0 passes, while 3.5 and -1 fail.
    if (!IsIndex(d))
        return Fail(what + " が番号ではありません");
    *out = static_cast<std::uint32_t>(d);
    return true;
}

bool TreeReader::Int(const picojson::value* v, const std::string& what, int* out)
{
    std::uint32_t u = 0;
    // When Index has already failed, this second Fail is ignored and Index's message stays.
    if (!Index(v, what, &u) || u > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return Fail(what + " が大きさを表す整数ではありません");
    *out = static_cast<int>(u);
    return true;
}

bool TreeReader::Numbers(const picojson::value* v, std::size_t n, const std::string& what, double* out)
{
    // The array must have exactly n entries; one entry that is not finite rejects the whole array.
    if (!v || !v->is<picojson::array>() || v->get<picojson::array>().size() != n)
        return Fail(what + " が " + std::to_string(n) + " つの数値ではありません");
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
        return Fail(what + " が文字列ではありません");
    *out = v->get<std::string>();
    return true;
}

const picojson::value* TreeReader::KeyValue(const picojson::value& element, const std::string& what, std::uint32_t* key)
{
    if (!Index(Member(element, "key"), what + "の \"key\"", key))
        return nullptr;
    const picojson::value* value = Member(element, "value");
    if (!value || !value->is<picojson::object>()) {
        Fail(what + " " + std::to_string(*key) + " に \"value\" がありません");
        return nullptr;
    }
    return value;
}

const picojson::value* TreeReader::Polymorphic(const picojson::value& value, const std::string& what, std::string* typeName)
{
    std::uint32_t id = 0;
    if (!Index(Member(value, "polymorphic_id"), Of(what, "polymorphic_id"), &id))
        return nullptr;
    typeName->clear();
    // A set high bit marks the first use of a type: its name is stored under the id with that bit
    // cleared. A later bare id looks the name up; for example 0x80000001 with a name records 1,
    // and a later id of 1 finds it. kBaseTypeOnly leaves the name empty.
    if (id & kNewPolymorphicType) {
        if (!Text(Member(value, "polymorphic_name"), Of(what, "polymorphic_name"), typeName))
            return nullptr;
        types_[id & ~kNewPolymorphicType] = *typeName;
    } else if (id != kBaseTypeOnly) {
        auto it = types_.find(id);
        if (it == types_.end()) {
            Fail(what + " の型が分かりません (\"polymorphic_id\" が前に出ていない型を指しています)");
            return nullptr;
        }
        *typeName = it->second;
    }
    const picojson::value* wrapper = Member(value, "ptr_wrapper");
    const picojson::value* data = wrapper ? Member(*wrapper, "data") : nullptr;
    if (!data || !data->is<picojson::object>()) {
        Fail(what + " に \"data\" がありません");
        return nullptr;
    }
    return data;
}

bool TreeReader::ReadView(const picojson::value& element, View* v)
{
    std::uint32_t key = 0;
    const picojson::value* value = KeyValue(element, "ビュー", &key);
    // The name uses key 0 if KeyValue failed, but then data is null and the view is rejected
    // before the name is used.
    const std::string name = "ビュー " + std::to_string(key);
    std::string type;
    const picojson::value* data = value ? Polymorphic(*value, name, &type) : nullptr;
    if (!data)
        return false;
    if (!Index(Member(*data, "id_view"), Of(name, "id_view"), &v->id) ||
        !Index(Member(*data, "id_intrinsic"), Of(name, "id_intrinsic"), &v->intrinsicId) ||
        !Index(Member(*data, "id_pose"), Of(name, "id_pose"), &v->poseId) ||
        !Text(Member(*data, "filename"), Of(name, "filename"), &v->fileName))
        return false;
    // Optional members that are present but malformed do not stop the reading. They set error,
    // which decides the result at the end.
    if (const picojson::value* lp = Member(*data, "local_path"))
        Text(lp, Of(name, "local_path"), &v->localPath);
    if (const picojson::value* w = Member(*data, "width"))
        Int(w, Of(name, "width"), &v->width);
    if (const picojson::value* h = Member(*data, "height"))
        Int(h, Of(name, "height"), &v->height);
    const picojson::value* use = Member(*data, "use_pose_center_prior");
    // The prior centre is read only when the flag is the boolean true; any other value leaves
    // hasPrior untouched.
    if (use && use->is<bool>() && use->get<bool>())
        v->hasPrior = Numbers(Member(*data, "center"), 3, Of(name, "center"), v->priorCenter.data());
    return error.empty();
}

bool TreeReader::ReadIntrinsic(const picojson::value& element, Intrinsic* in)
{
    const picojson::value* value = KeyValue(element, "内部標定", &in->id);
    const std::string name = "内部標定 " + std::to_string(in->id);
    const picojson::value* data = value ? Polymorphic(*value, name, &in->typeName) : nullptr;
    if (!data)
        return false;
    in->type = IntrinsicTypeFromName(in->typeName);
    // An unknown type is accepted with only its id and typeName filled in; none of its members are
    // read.
    if (in->type == IntrinsicType::Unknown)
        return true;
    double pp[2];
    if (!Int(Member(*data, "width"), Of(name, "width"), &in->width) ||
        !Int(Member(*data, "height"), Of(name, "height"), &in->height) ||
        !Number(Member(*data, "focal_length"), Of(name, "focal_length"), &in->focal) ||
        !Numbers(Member(*data, "principal_point"), 2, Of(name, "principal_point"), pp))
        return false;
    in->principalPoint = Eigen::Vector2d(pp[0], pp[1]);
    // distortion is sized and zero-filled for the type's count before it is filled from the array.
    // A type with no terms skips the read.
    const std::size_t n = DistortionCount(in->type);
    in->distortion.assign(n, 0.0);
    return !n || Numbers(Member(*data, DistortionMemberName(in->type)), n,
                         Of(name, DistortionMemberName(in->type)), in->distortion.data());
}

}  // namespace sfm
