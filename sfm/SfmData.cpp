#include "sfm/SfmData.h"

#include "platform/AtomicFile.h"
#include "platform/StopSignal.h"

#include <Eigen/Dense>
#include <picojson.h>
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace sfm {

namespace rj = rapidjson;

// The text the scene was read from, for the write-back: a copy of a given text, or the open
// file, read again where the write-back copies it.
class SfmData::Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    // n bytes from offset; false when they cannot be read.
    virtual bool Read(std::uint64_t offset, char* out, std::size_t n) const = 0;
    // False with a message when the text is no longer what was read.
    virtual bool Unchanged(std::string* error) const = 0;
};

namespace {

using Span = SfmData::Span;

class TextSource : public SfmData::Source {
public:
    explicit TextSource(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }
    std::uint64_t Size() const override { return text_.size(); }
    bool Read(std::uint64_t offset, char* out, std::size_t n) const override
    {
        if (offset > text_.size() || n > text_.size() - offset)
            return false;
        std::memcpy(out, text_.data() + offset, n);
        return true;
    }
    bool Unchanged(std::string*) const override { return true; }

private:
    std::string text_;
};

class FileSource : public SfmData::Source {
public:
    ~FileSource() override
    {
        if (file_)
            std::fclose(file_);
    }
    bool Open(const std::string& path, std::string* error)
    {
        path_ = path;
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_)
            return Fail("cannot open " + path, error);
        if (::fstat(fileno(file_), &stat_) != 0)
            return Fail("cannot read " + path, error);
        // A folder opens like a file and only fails (or seems endless) when read.
        if (!S_ISREG(stat_.st_mode))
            return Fail(path + (S_ISDIR(stat_.st_mode) ? " is a folder, not a file" : " is not a file"), error);
        return true;
    }
    std::FILE* File() const { return file_; }
    std::uint64_t Size() const override { return static_cast<std::uint64_t>(stat_.st_size); }
    bool Read(std::uint64_t offset, char* out, std::size_t n) const override
    {
        while (n > 0) {
            const ssize_t got = ::pread(fileno(file_), out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool Unchanged(std::string* error) const override
    {
        struct stat now;
        if (::fstat(fileno(file_), &now) != 0 || now.st_size != stat_.st_size ||
            now.st_mtim.tv_sec != stat_.st_mtim.tv_sec || now.st_mtim.tv_nsec != stat_.st_mtim.tv_nsec)
            return Fail(path_ + " has changed since it was read", error);
        return true;
    }

private:
    static bool Fail(const std::string& why, std::string* error)
    {
        if (error)
            *error = why;
        return false;
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    struct stat stat_ = {};
};

template <typename T>
const T* FindById(const std::vector<T>& items, std::uint32_t id)
{
    auto it = std::find_if(items.begin(), items.end(), [id](const T& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

// A number of the file's text; false for anything a double cannot hold.
bool ParseDouble(const char* text, std::size_t length, double* out)
{
    const auto r = std::from_chars(text, text + length, *out);
    return r.ec == std::errc() && r.ptr == text + length && std::isfinite(*out);
}

bool IsIndex(double d)
{
    return d >= 0 && d <= std::numeric_limits<std::uint32_t>::max() && std::trunc(d) == d;
}

// cereal's marks on a polymorphic id: the first of its kind carries the type's name; a
// pointer of the base type itself carries no name at all.
constexpr std::uint32_t kNewPolymorphicType = 0x80000000u;
constexpr std::uint32_t kBaseTypeOnly = 0x40000000u;

// Reads the small members (views, intrinsics), each element built as a tree of its own.
class TreeReader {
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
        if (!IsIndex(d))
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
    // One element of cereal's map layout: {"key": id, "value": {...}}.
    const picojson::value* KeyValue(const picojson::value& element, const std::string& what, std::uint32_t* key)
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

    bool ReadView(const picojson::value& element, View* v)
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

    bool ReadIntrinsic(const picojson::value& element, Intrinsic* in)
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

    std::string error;

private:
    std::map<std::uint32_t, std::string> types_;
};

}  // namespace

// The scene's reader over the parser's events: the views and intrinsics are built element by
// element as small trees; poses, landmarks and control points are read straight into their
// vectors, with the place of each number that a move rewrites.
class SfmData::Parser : public rj::BaseReaderHandler<rj::UTF8<>, Parser> {
public:
    template <typename Stream>
    Parser(SfmData& d, const Stream& stream)
        : d_(d), stream_(&stream), tell_([](const void* s) { return static_cast<const Stream*>(s)->Tell(); })
    {
    }

    // What went wrong when the parser was stopped by this reader; empty otherwise.
    std::string error;

    bool StartObject() { return Open(true); }
    bool StartArray() { return Open(false); }
    bool EndObject(rj::SizeType) { return Close(); }
    bool EndArray(rj::SizeType) { return Close(); }
    bool Key(const char* s, rj::SizeType n, bool)
    {
        Frame& f = frames_[depth_ - 1];
        f.name = NameOf(std::string_view(s, n));
        // Only the trees need the text of every name.
        if (f.role == Role::Tree)
            f.key.assign(s, n);
        return true;
    }
    bool Null() { return Scalar(picojson::value(), nullptr, 0); }
    bool Bool(bool b) { return Scalar(picojson::value(b), nullptr, 0); }
    bool String(const char* s, rj::SizeType n, bool) { return Scalar(picojson::value(std::string(s, n)), nullptr, 0); }
    bool RawNumber(const char* s, rj::SizeType n, bool) { return Scalar(picojson::value(), s, n); }

    // Reads the whole of source, through stream, into a scene that then takes d's place:
    // anything but blanks after the value is an error, and on any error d stays as it was.
    template <typename Stream>
    static bool Load(SfmData& d, std::unique_ptr<Source> source, Stream& stream, Keep keep, std::string* error)
    {
        SfmData read;
        read.keep_ = keep;
        Parser parser(read, stream);
        parser.keepObservations_ = keep == Keep::Everything;
        rj::Reader reader;
        const rj::ParseResult r =
            reader.Parse<rj::kParseNumbersAsStringsFlag | rj::kParseStopWhenDoneFlag>(stream, parser);
        std::string why;
        if (!parser.error.empty()) {
            why = parser.error == "stopped" ? parser.error : "not a scene: " + parser.error;
        } else if (r.IsError()) {
            why = std::string("not JSON: ") + rj::GetParseError_En(r.Code()) + " (at byte " +
                  std::to_string(r.Offset()) + ")";
        } else {
            for (char c = stream.Peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = stream.Peek())
                stream.Take();
            if (stream.Tell() != source->Size())
                why = "not JSON: unexpected text after the JSON value";
        }
        if (!why.empty()) {
            if (error)
                *error = why;
            return false;
        }
        read.source_ = std::move(source);
        d = std::move(read);
        return true;
    }

private:
    // What a value is to the scene, from where it stands.
    enum class Role : std::uint8_t {
        Skip,  // kept in the file, not read
        Root,
        RootPath,
        Views,
        Intrinsics,
        Tree,  // (part of) an element of the views or intrinsics
        Poses,
        PoseEntry,
        PoseKey,
        PoseValue,
        Rotation,
        RotationRow,
        RotationNumber,
        Center,
        CenterNumber,
        Landmarks,
        LandmarkEntry,
        LandmarkKey,
        LandmarkValue,
        Position,
        PositionNumber,
        Observations,
        ObservationEntry,
        ObservationKey,
        ObservationValue,
        FeatureId,
        Pixel,
        PixelNumber,
    };
    // The member names the scene is read by.
    enum class Name : std::uint8_t {
        Other,
        RootPath,
        Views,
        Intrinsics,
        Extrinsics,
        Structure,
        ControlPoints,
        Key,
        Value,
        Rotation,
        Center,
        X,
        Observations,
        FeatureId,
        Pixel,
    };
    static Name NameOf(std::string_view s)
    {
        static const std::pair<std::string_view, Name> names[] = {
            {"key", Name::Key},
            {"value", Name::Value},
            {"X", Name::X},
            {"observations", Name::Observations},
            {"id_feat", Name::FeatureId},
            {"x", Name::Pixel},
            {"rotation", Name::Rotation},
            {"center", Name::Center},
            {"root_path", Name::RootPath},
            {"views", Name::Views},
            {"intrinsics", Name::Intrinsics},
            {"extrinsics", Name::Extrinsics},
            {"structure", Name::Structure},
            {"control_points", Name::ControlPoints},
        };
        for (const auto& [text, name] : names)
            if (s == text)
                return name;
        return Name::Other;
    }

    struct Frame {
        Role role = Role::Skip;
        bool object = false;
        std::uint32_t count = 0;  // values so far
        Name name = Name::Other;  // of an object: the member being read
        std::string key;          // its text, in a tree
    };
    static constexpr std::size_t kMaxDepth = 64;

    bool Fail(const std::string& why)
    {
        if (error.empty())
            error = why;
        return false;
    }

    Role Slot() const
    {
        if (depth_ == 0)
            return Role::Root;
        const Frame& p = frames_[depth_ - 1];
        const Name k = p.name;
        switch (p.role) {
        case Role::Root:
            return k == Name::RootPath                                    ? Role::RootPath
                   : k == Name::Views                                     ? Role::Views
                   : k == Name::Intrinsics                                ? Role::Intrinsics
                   : k == Name::Extrinsics                                ? Role::Poses
                   : k == Name::Structure || k == Name::ControlPoints ? Role::Landmarks
                                                                          : Role::Skip;
        case Role::Views:
        case Role::Intrinsics:
        case Role::Tree: return Role::Tree;
        case Role::Poses: return Role::PoseEntry;
        case Role::PoseEntry:
            return k == Name::Key ? Role::PoseKey : k == Name::Value ? Role::PoseValue : Role::Skip;
        case Role::PoseValue:
            return k == Name::Rotation ? Role::Rotation : k == Name::Center ? Role::Center : Role::Skip;
        case Role::Rotation: return Role::RotationRow;
        case Role::RotationRow: return Role::RotationNumber;
        case Role::Center: return Role::CenterNumber;
        case Role::Landmarks: return Role::LandmarkEntry;
        case Role::LandmarkEntry:
            return k == Name::Key ? Role::LandmarkKey : k == Name::Value ? Role::LandmarkValue : Role::Skip;
        case Role::LandmarkValue:
            return k == Name::X ? Role::Position : k == Name::Observations ? Role::Observations : Role::Skip;
        case Role::Position: return Role::PositionNumber;
        case Role::Observations:
            return keepObservations_ || landmarks_ != &d_.structure_ ? Role::ObservationEntry : Role::Skip;
        case Role::ObservationEntry:
            return k == Name::Key ? Role::ObservationKey : k == Name::Value ? Role::ObservationValue : Role::Skip;
        case Role::ObservationValue:
            return k == Name::FeatureId ? Role::FeatureId : k == Name::Pixel ? Role::Pixel : Role::Skip;
        case Role::Pixel: return Role::PixelNumber;
        default: return Role::Skip;
        }
    }

    std::string PoseName() const { return "pose " + (poseHas_ & kKey ? std::to_string(pose_.id) : std::string()); }
    std::string LandmarkName() const
    {
        return landmarkWhat_ + (landmarkHas_ & kKey ? " " + std::to_string(landmark_.id) : std::string());
    }
    // Why a value does not fit where it stands.
    std::string Misfit(Role role) const
    {
        switch (role) {
        case Role::Root: return "the text is not a JSON object";
        case Role::RootPath: return "root_path is not text";
        case Role::Views: return "\"views\" is not an array";
        case Role::Intrinsics: return "\"intrinsics\" is not an array";
        case Role::Poses: return "\"extrinsics\" is not an array";
        case Role::Landmarks:
            return frames_[depth_ - 1].name == Name::Structure ? "\"structure\" is not an array"
                                                               : "\"control_points\" is not an array";
        case Role::PoseEntry:
        case Role::PoseKey: return "pose key is not an index";
        case Role::PoseValue: return PoseName() + " has no value";
        case Role::Rotation:
        case Role::RotationRow:
        case Role::RotationNumber: return PoseName() + " rotation is not 3 x 3 numbers";
        case Role::Center:
        case Role::CenterNumber: return PoseName() + " center is not 3 numbers";
        case Role::LandmarkEntry:
        case Role::LandmarkKey: return landmarkWhat_ + " key is not an index";
        case Role::LandmarkValue: return LandmarkName() + " has no value";
        case Role::Position:
        case Role::PositionNumber: return LandmarkName() + " X is not 3 numbers";
        case Role::Observations: return LandmarkName() + " has no observations";
        case Role::ObservationEntry:
        case Role::ObservationKey: return LandmarkName() + " observation key is not an index";
        case Role::ObservationValue: return LandmarkName() + " observation has no value";
        case Role::FeatureId: return LandmarkName() + " id_feat is not an index";
        case Role::Pixel:
        case Role::PixelNumber: return LandmarkName() + " observation x is not 2 numbers";
        default: return "unexpected value";
        }
    }

    bool Open(bool object)
    {
        if (depth_ >= kMaxDepth)
            return Fail("nested too deep");
        const Role role = Slot();
        const bool wantsObject = role == Role::Root || role == Role::PoseEntry || role == Role::PoseValue ||
                                 role == Role::LandmarkEntry || role == Role::LandmarkValue ||
                                 role == Role::ObservationEntry || role == Role::ObservationValue;
        const bool wantsArray = role == Role::Views || role == Role::Intrinsics || role == Role::Poses ||
                                role == Role::Rotation || role == Role::RotationRow || role == Role::Center ||
                                role == Role::Landmarks || role == Role::Position || role == Role::Observations ||
                                role == Role::Pixel;
        if (role != Role::Skip && role != Role::Tree && (object ? !wantsObject : !wantsArray))
            return Fail(Misfit(role));
        if (!Counted(role))
            return false;
        switch (role) {
        case Role::Tree: {
            picojson::value* v = Build(object ? picojson::value(picojson::object_type, false)
                                              : picojson::value(picojson::array_type, false));
            building_.push_back(v);
            break;
        }
        case Role::Landmarks:
            landmarkWhat_ = frames_[depth_ - 1].name == Name::Structure ? "landmark" : "control point";
            landmarks_ = landmarkWhat_ == "landmark" ? &d_.structure_ : &d_.controlPoints_;
            spans_ = landmarkWhat_ == "landmark" ? &d_.structureSpans_ : &d_.controlPointSpans_;
            break;
        case Role::PoseEntry:
            pose_ = Pose();
            poseHas_ = 0;
            break;
        case Role::LandmarkEntry:
            landmark_.observations.clear();
            landmarkHas_ = 0;
            break;
        case Role::LandmarkValue: landmarkHas_ |= kValue; break;
        case Role::Observations: landmarkHas_ |= kObservations; break;
        case Role::ObservationEntry:
            observation_ = Observation();
            observationHas_ = 0;
            break;
        default: break;
        }
        if (frames_.size() <= depth_)
            frames_.resize(depth_ + 1);
        Frame& f = frames_[depth_++];
        f.role = role;
        f.object = object;
        f.count = 0;
        f.name = Name::Other;
        return true;
    }

    bool Close()
    {
        const Frame& f = frames_[--depth_];
        switch (f.role) {
        case Role::Tree:
            building_.pop_back();
            return building_.empty() ? Element() : true;
        case Role::Rotation: return Sized(f, 3, &poseHas_, kRotation);
        case Role::RotationRow: return Sized(f, 3, nullptr, 0);
        case Role::Center: return Sized(f, 3, &poseHas_, kCenter);
        case Role::Position: return Sized(f, 3, &landmarkHas_, kPosition);
        case Role::Pixel: return Sized(f, 2, &observationHas_, kPosition);
        case Role::PoseValue: poseHas_ |= kValue; return true;
        case Role::PoseEntry:
            if (!Complete(poseHas_, {{kKey, Role::PoseKey}, {kValue, Role::PoseValue}, {kRotation, Role::Rotation},
                                     {kCenter, Role::Center}}))
                return false;
            d_.poses_.push_back(pose_);
            d_.poseSpans_.insert(d_.poseSpans_.end(), poseSpans_, poseSpans_ + 12);
            return true;
        case Role::ObservationEntry:
            if (!Complete(observationHas_, {{kKey, Role::ObservationKey}, {kPosition, Role::Pixel}}))
                return false;
            landmark_.observations.push_back(observation_);
            return true;
        case Role::LandmarkEntry:
            if (!Complete(landmarkHas_, {{kKey, Role::LandmarkKey}, {kValue, Role::LandmarkValue},
                                         {kPosition, Role::Position}, {kObservations, Role::Observations}}))
                return false;
            // Copied, so that each landmark holds no more than its own observations and the
            // buffer serves the next one.
            landmarks_->push_back(landmark_);
            for (const Span& span : landmarkSpans_)
                spans_->push_back(span);
            if ((landmarks_->size() & 0xffff) == 0 && platform::StopRequested())
                return Fail("stopped");
            return true;
        default: return true;
        }
    }

    // An array of fixed size closed: refused when it is short, else marked as read.
    bool Sized(const Frame& f, std::uint32_t size, unsigned* has, unsigned bit)
    {
        if (f.count != size)
            return Fail(Misfit(f.role));
        if (has)
            *has |= bit;
        return true;
    }
    // An entry closed: refused for the first member it needs and lacks.
    bool Complete(unsigned has, std::initializer_list<std::pair<unsigned, Role>> needs)
    {
        for (const auto& [bit, role] : needs)
            if (!(has & bit))
                return Fail(Misfit(role));
        return true;
    }

    // Counts a value in its array and refuses one too many for a fixed-size array.
    bool Counted(Role role)
    {
        if (depth_ == 0)
            return true;
        Frame& p = frames_[depth_ - 1];
        const std::uint32_t limit = role == Role::RotationRow || role == Role::RotationNumber ||
                                            role == Role::CenterNumber || role == Role::PositionNumber
                                        ? 3
                                    : role == Role::PixelNumber ? 2
                                                                : std::numeric_limits<std::uint32_t>::max();
        if (p.count >= limit)
            return Fail(Misfit(role));
        ++p.count;
        return true;
    }

    // A value that is not a container: a number when text is given.
    bool Scalar(picojson::value v, const char* number, std::size_t length)
    {
        const Role role = Slot();
        if (!Counted(role))
            return false;
        if (role == Role::Skip)
            return true;
        if (role == Role::Tree || role == Role::RootPath) {
            if (number) {
                double x = 0;
                if (!ParseDouble(number, length, &x))
                    return Fail("a number beyond the range of doubles");
                v = picojson::value(x);
            }
            if (role == Role::RootPath) {
                if (!v.is<std::string>())
                    return Fail(Misfit(role));
                d_.rootPath_ = v.get<std::string>();
                return true;
            }
            Build(std::move(v));
            return building_.empty() ? Element() : true;
        }
        double x = 0;
        if (!number || !ParseDouble(number, length, &x))
            return Fail(Misfit(role));
        const bool index = role == Role::PoseKey || role == Role::LandmarkKey || role == Role::ObservationKey ||
                           role == Role::FeatureId;
        if (index && !IsIndex(x))
            return Fail(Misfit(role));
        const std::uint32_t slot = frames_[depth_ - 1].count - 1;
        const Span span{tell_(stream_) - length, static_cast<std::uint32_t>(length)};
        switch (role) {
        case Role::PoseKey:
            pose_.id = static_cast<std::uint32_t>(x);
            poseHas_ |= kKey;
            break;
        case Role::RotationNumber: {
            const std::uint32_t row = frames_[depth_ - 2].count - 1;
            pose_.rotation(row, slot) = x;
            poseSpans_[row * 3 + slot] = span;
            break;
        }
        case Role::CenterNumber:
            pose_.center[slot] = x;
            poseSpans_[9 + slot] = span;
            break;
        case Role::LandmarkKey:
            landmark_.id = static_cast<std::uint32_t>(x);
            landmarkHas_ |= kKey;
            break;
        case Role::PositionNumber:
            landmark_.X[slot] = x;
            landmarkSpans_[slot] = span;
            break;
        case Role::ObservationKey:
            observation_.viewId = static_cast<std::uint32_t>(x);
            observationHas_ |= kKey;
            break;
        case Role::FeatureId: observation_.featureId = static_cast<std::uint32_t>(x); break;
        case Role::PixelNumber: observation_.x[slot] = x; break;
        default: return Fail(Misfit(role));
        }
        return true;
    }

    // Adds a value to the element being built; the first is the element itself.
    picojson::value* Build(picojson::value v)
    {
        if (building_.empty()) {
            element_ = std::move(v);
            elementRole_ = frames_[depth_ - 1].role;
            return &element_;
        }
        picojson::value& parent = *building_.back();
        if (parent.is<picojson::array>()) {
            picojson::array& a = parent.get<picojson::array>();
            a.push_back(std::move(v));
            return &a.back();
        }
        picojson::value& member = parent.get<picojson::object>()[frames_[depth_ - 1].key];
        member = std::move(v);
        return &member;
    }

    // A whole element of the views or the intrinsics.
    bool Element()
    {
        bool ok;
        if (elementRole_ == Role::Views) {
            View v;
            ok = trees_.ReadView(element_, &v);
            if (ok)
                d_.views_.push_back(std::move(v));
        } else {
            Intrinsic in;
            ok = trees_.ReadIntrinsic(element_, &in);
            if (ok)
                d_.intrinsics_.push_back(std::move(in));
        }
        element_ = picojson::value();
        return ok || Fail(trees_.error);
    }

    enum : unsigned { kKey = 1, kValue = 2, kRotation = 4, kCenter = 8, kPosition = 16, kObservations = 32 };

    SfmData& d_;
    bool keepObservations_ = true;  // of the structure; control points keep theirs
    const void* stream_;
    std::size_t (*tell_)(const void*);
    std::vector<Frame> frames_;  // [0, depth_) open; kept beyond, so their keys keep their room
    std::size_t depth_ = 0;

    TreeReader trees_;
    picojson::value element_;
    Role elementRole_ = Role::Views;
    std::vector<picojson::value*> building_;

    Pose pose_;
    Span poseSpans_[12];
    unsigned poseHas_ = 0;
    std::string landmarkWhat_ = "landmark";
    std::vector<Landmark>* landmarks_ = nullptr;
    std::vector<Span>* spans_ = nullptr;
    Landmark landmark_;
    Span landmarkSpans_[3];
    unsigned landmarkHas_ = 0;
    Observation observation_;
    unsigned observationHas_ = 0;
};

namespace {

// The write-back's reading of the source, front to back in large pieces, and its output,
// handed on in large pieces.
class Copier {
public:
    Copier(const SfmData::Source& source, const std::function<bool(const char*, std::size_t)>& sink)
        : source_(source), sink_(sink)
    {
        in_.resize(kPiece);
        out_.reserve(2 * kPiece);
    }

    // The source's bytes from the last position up to end.
    bool CopyTo(std::uint64_t end)
    {
        while (at_ < end) {
            if (at_ < inStart_ || at_ >= inStart_ + inSize_) {
                inStart_ = at_;
                inSize_ = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, source_.Size() - at_));
                if (!source_.Read(inStart_, in_.data(), inSize_))
                    return Fail("cannot read the scene again");
                if (platform::StopRequested())
                    return Fail("stopped");
            }
            const std::size_t n = static_cast<std::size_t>(std::min(end, inStart_ + inSize_) - at_);
            out_.append(in_.data() + (at_ - inStart_), n);
            at_ += n;
            if (out_.size() >= kPiece && !Flush())
                return false;
        }
        return true;
    }
    // A number in place of the source's bytes of span, which stay when they read as the same
    // number.
    bool Replace(const Span& span, double value)
    {
        if (!CopyTo(span.offset))
            return false;
        char copy[64];
        const char* old = copy;
        if (span.offset >= inStart_ && span.offset + span.length <= inStart_ + inSize_)
            old = in_.data() + (span.offset - inStart_);
        else if (span.length > sizeof copy || !source_.Read(span.offset, copy, span.length))
            old = nullptr;
        double was = 0;
        if (old && ParseDouble(old, span.length, &was) && was == value && std::signbit(was) == std::signbit(value))
            return CopyTo(span.offset + span.length);
        numbers_.Clear();
        writer_.Reset(numbers_);
        if (!writer_.Double(value))
            return Fail("a number that is not finite");
        out_.append(numbers_.GetString(), numbers_.GetSize());
        at_ = span.offset + span.length;
        return true;
    }
    bool Finish() { return CopyTo(source_.Size()) && Flush(); }

    std::string error;

private:
    static constexpr std::size_t kPiece = 1 << 20;

    bool Flush()
    {
        if (!out_.empty() && !sink_(out_.data(), out_.size()))
            return Fail("cannot write");
        out_.clear();
        return true;
    }
    bool Fail(const std::string& why)
    {
        error = why;
        return false;
    }

    const SfmData::Source& source_;
    const std::function<bool(const char*, std::size_t)>& sink_;
    std::vector<char> in_;
    std::uint64_t inStart_ = 0;
    std::size_t inSize_ = 0;
    std::uint64_t at_ = 0;
    std::string out_;
    // Numbers as the scene's own writer spells them ("1.0", "0.1", "1e21").
    rj::StringBuffer numbers_;
    rj::Writer<rj::StringBuffer> writer_;
};

bool Close(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

template <typename Derived>
bool Close(const Eigen::MatrixBase<Derived>& a, const Eigen::MatrixBase<Derived>& b)
{
    for (Eigen::Index i = 0; i < a.size(); ++i)
        if (!Close(a.derived().data()[i], b.derived().data()[i]))
            return false;
    return true;
}

// As many items in b as in a, each the same as the one of its id (the converter keeps them in
// maps and may write them in another order); else why names the first that differs.
template <typename T, typename Same>
bool SameItems(const std::vector<T>& a, const std::vector<T>& b, const char* items, const char* item, Same same,
               std::string& why)
{
    if (a.size() != b.size()) {
        why = std::to_string(b.size()) + " " + items + " in place of " + std::to_string(a.size());
        return false;
    }
    auto byId = [](const std::vector<T>& v) {
        std::vector<std::uint32_t> order(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&v](std::uint32_t i, std::uint32_t j) { return v[i].id < v[j].id; });
        return order;
    };
    const std::vector<std::uint32_t> ia = byId(a), ib = byId(b);
    for (std::size_t k = 0; k < a.size(); ++k) {
        const T& x = a[ia[k]];
        const T& y = b[ib[k]];
        if (x.id != y.id || !same(x, y)) {
            why = std::string(item) + " " + std::to_string(x.id) + " differs";
            return false;
        }
    }
    return true;
}

}  // namespace

SfmData::SfmData() = default;
SfmData::~SfmData() = default;
SfmData::SfmData(SfmData&&) noexcept = default;
SfmData& SfmData::operator=(SfmData&&) noexcept = default;

bool SfmData::LoadText(const std::string& text, std::string* error, Keep keep)
{
    auto source = std::make_unique<TextSource>(text);
    rj::MemoryStream stream(source->Text().data(), source->Text().size());
    return Parser::Load(*this, std::move(source), stream, keep, error);
}

bool SfmData::LoadFile(const std::string& path, std::string* error, Keep keep)
{
    auto source = std::make_unique<FileSource>();
    if (!source->Open(path, error))
        return false;
    std::vector<char> buffer(1 << 16);
    rj::FileReadStream stream(source->File(), buffer.data(), buffer.size());
    std::string why;
    if (Parser::Load(*this, std::move(source), stream, keep, &why))
        return true;
    if (error)
        *error = why == "stopped" ? why : path + ": " + why;
    return false;
}

bool SfmData::Write(const std::function<bool(const char*, std::size_t)>& sink, std::string* error) const
{
    if (!source_)
        return true;
    if (!source_->Unchanged(error))
        return false;
    Copier copier(*source_, sink);
    bool ok = true;
    if (moved_) {
        // The poses' numbers in the file's order (a pose may hold its centre first); the
        // landmarks' are in it already.
        std::vector<std::pair<Span, double>> poses;
        poses.reserve(poseSpans_.size());
        for (std::size_t i = 0; i < poseSpans_.size(); ++i) {
            const Pose& p = poses_[i / 12];
            const std::size_t k = i % 12;
            poses.emplace_back(poseSpans_[i], k < 9 ? p.rotation(static_cast<Eigen::Index>(k / 3),
                                                                 static_cast<Eigen::Index>(k % 3))
                                                    : p.center[static_cast<Eigen::Index>(k - 9)]);
        }
        std::sort(poses.begin(), poses.end(),
                  [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
        // The three lists merged by their place in the file.
        std::size_t p = 0, s = 0, c = 0;
        const auto offsetOf = [](const std::vector<Span>& spans, std::size_t i) {
            return i < spans.size() ? spans[i].offset : std::numeric_limits<std::uint64_t>::max();
        };
        while (ok && (p < poses.size() || s < structureSpans_.size() || c < controlPointSpans_.size())) {
            const std::uint64_t po = p < poses.size() ? poses[p].first.offset : std::numeric_limits<std::uint64_t>::max();
            const std::uint64_t so = offsetOf(structureSpans_, s);
            const std::uint64_t co = offsetOf(controlPointSpans_, c);
            if (po <= so && po <= co) {
                ok = copier.Replace(poses[p].first, poses[p].second);
                ++p;
            } else if (so <= co) {
                ok = copier.Replace(structureSpans_[s], structure_[s / 3].X[static_cast<Eigen::Index>(s % 3)]);
                ++s;
            } else {
                ok = copier.Replace(controlPointSpans_[c], controlPoints_[c / 3].X[static_cast<Eigen::Index>(c % 3)]);
                ++c;
            }
        }
    }
    if (ok && copier.Finish())
        return true;
    if (error)
        *error = copier.error;
    return false;
}

std::string SfmData::ToText() const
{
    std::string text;
    Write(
        [&text](const char* data, std::size_t n) {
            text.append(data, n);
            return true;
        },
        nullptr);
    return text;
}

bool SfmData::SaveFile(const std::string& path, std::string* error) const
{
    platform::AtomicFile file(path);
    std::string why;
    const auto sink = [&file](const char* data, std::size_t n) { return file.Write(data, n); };
    if (file.ok() && Write(sink, &why) && file.Commit())
        return true;
    if (error)
        *error = why == "stopped" ? why : "cannot write " + path + (why.empty() ? "" : ": " + why);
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
    // Checked whole before anything changes: only the positions are computed twice.
    for (const Pose& p : poses_)
        if (!(p.rotation * rotation.transpose()).allFinite() || !move(p.center).allFinite())
            return false;
    for (const auto* list : {&structure_, &controlPoints_})
        for (const Landmark& l : *list)
            if (!move(l.X).allFinite())
                return false;
    // x_cam = R_c (X - C) with X = R^T (X' - t) / s gives x_cam ∝ R_c R^T (X' - (s R C + t)).
    for (Pose& p : poses_) {
        p.rotation = p.rotation * rotation.transpose();
        p.center = move(p.center);
    }
    for (auto* list : {&structure_, &controlPoints_})
        for (Landmark& l : *list)
            l.X = move(l.X);
    moved_ = true;
    return true;
}

bool SfmData::Translate(const Eigen::Vector3d& offset)
{
    return ApplySimilarity(1.0, Eigen::Matrix3d::Identity(), offset);
}

bool SfmData::SameScene(const SfmData& o, std::string* difference) const
{
    std::string unused;
    std::string& why = difference ? *difference : unused;
    const auto sameView = [](const View& a, const View& b) {
        return a.fileName == b.fileName && a.poseId == b.poseId && a.intrinsicId == b.intrinsicId &&
               a.hasPrior == b.hasPrior && Close(a.priorCenter, b.priorCenter);
    };
    const auto sameIntrinsic = [](const Intrinsic& a, const Intrinsic& b) {
        bool same = a.typeName == b.typeName && a.width == b.width && a.height == b.height && Close(a.focal, b.focal) &&
                    Close(a.principalPoint, b.principalPoint) && a.distortion.size() == b.distortion.size();
        for (std::size_t k = 0; same && k < a.distortion.size(); ++k)
            same = Close(a.distortion[k], b.distortion[k]);
        return same;
    };
    const auto samePose = [](const Pose& a, const Pose& b) {
        return Close(a.rotation, b.rotation) && Close(a.center, b.center);
    };
    const auto sameLandmark = [](bool observations) {
        return [observations](const Landmark& a, const Landmark& b) {
            return Close(a.X, b.X) &&
                   (!observations ||
                    std::equal(a.observations.begin(), a.observations.end(), b.observations.begin(),
                               b.observations.end(), [](const Observation& p, const Observation& q) {
                                   return p.viewId == q.viewId && p.featureId == q.featureId && Close(p.x, q.x);
                               }));
        };
    };
    // The structure's observations only when both scenes kept them.
    const bool observations = keep_ == Keep::Everything && o.keep_ == Keep::Everything;
    if (o.rootPath_ != rootPath_) {
        why = "root_path differs";
        return false;
    }
    return SameItems(views_, o.views_, "views", "view", sameView, why) &&
           SameItems(intrinsics_, o.intrinsics_, "intrinsics", "intrinsic", sameIntrinsic, why) &&
           SameItems(poses_, o.poses_, "poses", "pose", samePose, why) &&
           SameItems(structure_, o.structure_, "landmarks", "landmark", sameLandmark(observations), why) &&
           SameItems(controlPoints_, o.controlPoints_, "control points", "control point", sameLandmark(true), why);
}

}  // namespace sfm
