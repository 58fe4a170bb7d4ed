// Reading the scene: the parser's events over the file or text, read in one pass.
#include "sfm/SfmData.h"

#include "platform/StopSignal.h"
#include "sfm/SfmNumbers.h"
#include "sfm/SfmSource.h"
#include "sfm/SfmTreeReader.h"

#include <picojson.h>
#include <rapidjson/error/error.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sfm {

namespace rj = rapidjson;

// Load and LoadFile compare an error against this text by value, so a stop is passed on bare,
// without the "not a scene" wording or the file's name.
const char* const kStopped = "中断されました。";

namespace {

// What the JSON parser found wrong, in words.
const char* ParseErrorText(rj::ParseErrorCode code)
{
    // Load reads the reader's own error before it reads the parser's result, so a parse that the
    // handler stopped is reported by that error and not by a code from this switch.
    switch (code) {
    case rj::kParseErrorDocumentEmpty: return "空です";
    case rj::kParseErrorDocumentRootNotSingular: return "値の後に余分な文字があります";
    case rj::kParseErrorValueInvalid: return "値として読めない文字があります";
    case rj::kParseErrorObjectMissName: return "オブジェクトのキーがありません";
    case rj::kParseErrorObjectMissColon: return "キーの後に ':' がありません";
    case rj::kParseErrorObjectMissCommaOrCurlyBracket: return "オブジェクトに ',' か '}' がありません";
    case rj::kParseErrorArrayMissCommaOrSquareBracket: return "配列に ',' か ']' がありません";
    case rj::kParseErrorStringUnicodeEscapeInvalidHex: return "文字列の \\u の後が 16 進数ではありません";
    case rj::kParseErrorStringUnicodeSurrogateInvalid: return "文字列のサロゲートペアが正しくありません";
    case rj::kParseErrorStringEscapeInvalid: return "文字列のエスケープが正しくありません";
    case rj::kParseErrorStringMissQuotationMark: return "文字列が閉じていません";
    case rj::kParseErrorStringInvalidEncoding: return "文字列の符号化が正しくありません";
    case rj::kParseErrorNumberTooBig: return "数値が大きすぎます";
    case rj::kParseErrorNumberMissFraction: return "数値の小数部がありません";
    case rj::kParseErrorNumberMissExponent: return "数値の指数部がありません";
    default: return "構文が正しくありません";
    }
}

}  // namespace

// The scene's reader over the parser's events: the views and intrinsics are built element by
// element as small trees; poses, landmarks and control points are read straight into their
// vectors, with the place of each number that a move rewrites.
class SfmData::Parser : public rj::BaseReaderHandler<rj::UTF8<>, Parser> {
public:
    // The stream is kept as an untyped pointer along with a capture-free lambda, turned into a
    // plain function pointer, that calls Tell on the stream's real type. This lets one Parser take
    // byte offsets from a MemoryStream or a FileReadStream.
    template <typename Stream>
    Parser(SfmData& d, const Stream& stream)
        : d_(d), stream_(&stream), tell_([](const void* s) { return static_cast<const Stream*>(s)->Tell(); })
    {
    }

    // What went wrong when the parser was stopped by this reader; empty otherwise.
    std::string error;

    // Objects and arrays share Open and Close; the sizes that End* receives go unused, because
    // each Frame keeps its own count.
    bool StartObject() { return Open(true); }
    bool StartArray() { return Open(false); }
    bool EndObject(rj::SizeType) { return Close(); }
    bool EndArray(rj::SizeType) { return Close(); }
    // Key only arrives inside an object, so depth_ is at least 1 here. f.name has to be set before
    // FirstTime, which uses it to pick the key's bit.
    bool Key(const char* s, rj::SizeType n, bool)
    {
        Frame& f = frames_[depth_ - 1];
        const std::string_view key(s, n);
        f.name = NameOf(key);
        // The converter writes each key once; a second one would be read over the first and
        // the first written back unmoved.
        if (!FirstTime(f, key))
            return Fail("キー \"" + Shown(key) + "\" が 1 つのオブジェクトに 2 度あります (" +
                        std::to_string(tell_(stream_)) + " バイト目)");
        // Only the trees need the text of every name.
        if (f.role == Role::Tree)
            f.key.assign(s, n);
        return true;
    }
    // Because of kParseNumbersAsStringsFlag, every number arrives as RawNumber with its text,
    // which gives its exact bytes for a Span. The other scalars pass no text, so any number slot
    // refuses them.
    bool Null() { return Scalar(picojson::value(), nullptr, 0); }
    bool Bool(bool b) { return Scalar(picojson::value(b), nullptr, 0); }
    bool String(const char* s, rj::SizeType n, bool) { return Scalar(picojson::value(std::string(s, n)), nullptr, 0); }
    bool RawNumber(const char* s, rj::SizeType n, bool) { return Scalar(picojson::value(), s, n); }

    // Reads the whole of source, through stream, into a scene that then takes d's place:
    // anything but blanks after the value is an error, and on any error d stays as it was.
    template <typename Stream>
    static bool Load(SfmData& d, std::unique_ptr<Source> source, Stream& stream, std::string* error)
    {
        // The scene is read into a fresh object, so d is only replaced once the whole text has
        // been read without error.
        SfmData read;
        Parser parser(read, stream);
        rj::Reader reader;
        const rj::ParseResult r =
            reader.Parse<rj::kParseNumbersAsStringsFlag | rj::kParseStopWhenDoneFlag>(stream, parser);
        std::string why;
        if (!parser.error.empty()) {
            why = parser.error == kStopped ? parser.error : "シーンの形式ではありません: " + parser.error + "。";
        } else if (r.IsError()) {
            why = "JSON ではありません (" + std::to_string(r.Offset()) + " バイト目: " + ParseErrorText(r.Code()) + ")。";
        } else {
            // Peek gives '\0' at the end of the stream, which ends the loop. For "{...}\n" in a
            // 100-byte file, Tell ends at 100; a second value after the first leaves Tell short of
            // Size.
            for (char c = stream.Peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = stream.Peek())
                stream.Take();
            if (stream.Tell() != source->Size())
                why = "JSON ではありません (" + std::to_string(stream.Tell()) + " バイト目: 値の後に余分な文字があります)。";
        }
        if (!why.empty()) {
            if (error)
                *error = why;
            return false;
        }
        // The source is given to the scene only on success, and the spans read above point into
        // its bytes.
        read.source_ = std::move(source);
        // Move assignment replaces every member of d, including moved_, which goes back to read's
        // default of false.
        d = std::move(read);
        return true;
    }

private:
    // What a value is to the scene, from where it stands.
    enum class Role : std::uint8_t {
        Skip,  // kept in the file, not read
        // The role of each value comes from its parent frame's role and the member name being read
        // there, in Slot.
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
        // These values serve as bit positions in Frame::names, so each one must stay below 32.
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
    // A linear search over 14 entries, with case counting: "X" is a landmark's position, while "x"
    // is an observation's pixel.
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

    // One frame for each open object or array.
    struct Frame {
        Role role = Role::Skip;
        bool object = false;
        // Counted raises this before a value is handled. For an array's element, count - 1 is
        // therefore its 0-based place.
        std::uint32_t count = 0;  // values so far
        Name name = Name::Other;  // of an object: the member being read
        std::string key;          // its text, in a tree
        // The keys of an object so far: the scene's own names as bits, others as text (in a
        // set once there are many).
        std::uint32_t names = 0;
        std::vector<std::string> others;
        std::unordered_set<std::string> manyOthers;
    };
    // When the 17th distinct unknown key arrives, others holds more than 16, so its keys move into
    // manyOthers.
    static constexpr std::size_t kFewKeys = 16;
    // Open refuses a 65th level of nesting, which bounds how deep the reader goes.
    static constexpr std::size_t kMaxDepth = 64;

    // Only the first message is kept; every refusal goes through here and returns false so that
    // rapidjson stops.
    bool Fail(const std::string& why)
    {
        if (error.empty())
            error = why;
        return false;
    }

    // For example, extrinsics[i].value.rotation[r][c] goes Root, Poses, PoseEntry, PoseValue,
    // Rotation, RotationRow, RotationNumber. Inside an array name stays Other, but an array's
    // child role does not depend on the name.
    Role Slot() const
    {
        // The top value has no parent frame.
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
        // Anything nested in an element of views or intrinsics stays Tree and is built whole.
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
        case Role::Observations: return Role::ObservationEntry;
        case Role::ObservationEntry:
            return k == Name::Key ? Role::ObservationKey : k == Name::Value ? Role::ObservationValue : Role::Skip;
        case Role::ObservationValue:
            return k == Name::FeatureId ? Role::FeatureId : k == Name::Pixel ? Role::Pixel : Role::Skip;
        case Role::Pixel: return Role::PixelNumber;
        // Children of Skip, and every leaf role, map to Skip, so an unknown subtree is passed over
        // whole.
        default: return Role::Skip;
        }
    }

    // The id appears only once "key" has been read; a "key" that comes after "value" leaves
    // earlier messages without it.
    std::string PoseName() const { return "姿勢" + (poseHas_ & kKey ? " " + std::to_string(pose_.id) : std::string()); }
    std::string LandmarkName() const
    {
        if (!(landmarkHas_ & kKey))
            return landmarkWhat_;
        // Structure landmarks are named like "三次元点 5", and control points like "GCP #5".
        return landmarkWhat_ + (landmarks_ == &d_.structure_ ? " " : " #") + std::to_string(landmark_.id);
    }
    // Notes key among the keys of f's object; false when it was there already.
    static bool FirstTime(Frame& f, std::string_view key)
    {
        // The scene's own names are one bit each: for example Name::Key, which is 7, gives bit
        // 128.
        if (f.name != Name::Other) {
            const std::uint32_t bit = 1u << static_cast<unsigned>(f.name);
            const bool first = !(f.names & bit);
            f.names |= bit;
            return first;
        }
        // Once the set is in use, others is empty and the set holds every unknown key.
        if (!f.manyOthers.empty())
            return f.manyOthers.emplace(key).second;
        for (const std::string& other : f.others)
            if (other == key)
                return false;
        f.others.emplace_back(key);
        // Up to 16 unknown keys are searched one by one; after that they are hashed.
        if (f.others.size() > kFewKeys) {
            f.manyOthers.insert(f.others.begin(), f.others.end());
            f.others.clear();
        }
        return true;
    }
    // A key of the file as a message shows it: short, on one line, without quotes.
    static std::string Shown(std::string_view key)
    {
        // The limit is in bytes and is checked only at a byte that starts a UTF-8 character. With
        // 39 ASCII bytes followed by a 3-byte character, the whole character goes in, for 42
        // bytes, and the cut comes at the next character.
        constexpr std::size_t kLongest = 40;
        std::string shown;
        for (std::size_t i = 0; i < key.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(key[i]);
            // Cut before a character that would pass the limit, not inside it.
            if (shown.size() >= kLongest && (c & 0xc0) != 0x80) {
                shown += "…";
                break;
            }
            // Control characters, DEL and '"' become '?', so the message stays on one line and the
            // quotes put around the key stay unambiguous.
            shown += c < 0x20 || c == 0x7f || c == '"' ? '?' : static_cast<char>(c);
        }
        return shown;
    }

    // Why a value does not fit where it stands.
    std::string Misfit(Role role) const
    {
        // This serves both a value of the wrong kind and, through Complete and Sized, a member
        // that is missing or of the wrong size.
        switch (role) {
        case Role::Root: return "JSON のオブジェクトではありません";
        case Role::RootPath: return "\"root_path\" が文字列ではありません";
        case Role::Views: return "\"views\" が配列ではありません";
        case Role::Intrinsics: return "\"intrinsics\" が配列ではありません";
        case Role::Poses: return "\"extrinsics\" が配列ではありません";
        case Role::Landmarks:
            // The parent frame is the top object, and its current member tells "structure" from
            // "control_points".
            return frames_[depth_ - 1].name == Name::Structure ? "\"structure\" が配列ではありません"
                                                               : "\"control_points\" が配列ではありません";
        case Role::PoseEntry:
        case Role::PoseKey: return "姿勢の \"key\" が番号ではありません";
        case Role::PoseValue: return PoseName() + " に \"value\" がありません";
        case Role::Rotation:
        case Role::RotationRow:
        case Role::RotationNumber: return PoseName() + " の \"rotation\" が 3 × 3 の数値ではありません";
        case Role::Center:
        case Role::CenterNumber: return PoseName() + " の \"center\" が 3 つの数値ではありません";
        case Role::LandmarkEntry:
        // The id is not known yet when the key itself is wrong, so only the kind is named.
        case Role::LandmarkKey: return landmarkWhat_ + "の \"key\" が番号ではありません";
        case Role::LandmarkValue: return LandmarkName() + " に \"value\" がありません";
        case Role::Position:
        case Role::PositionNumber: return LandmarkName() + " の \"X\" が 3 つの数値ではありません";
        case Role::Observations: return LandmarkName() + " に \"observations\" がありません";
        case Role::ObservationEntry:
        case Role::ObservationKey: return LandmarkName() + " の観測の \"key\" が番号ではありません";
        case Role::ObservationValue: return LandmarkName() + " の観測に \"value\" がありません";
        case Role::FeatureId: return LandmarkName() + " の観測の \"id_feat\" が番号ではありません";
        case Role::Pixel:
        case Role::PixelNumber: return LandmarkName() + " の観測の \"x\" が 2 つの数値ではありません";
        // Skip and Tree accept any value, so this text is not reached from them.
        default: return "ここにあるはずのない値があります";
        }
    }

    // The order matters: Slot and Counted read the parent frame at depth_ - 1, so the new frame is
    // pushed last.
    bool Open(bool object)
    {
        if (depth_ >= kMaxDepth)
            return Fail("入れ子が深すぎます");
        const Role role = Slot();
        const bool wantsObject = role == Role::Root || role == Role::PoseEntry || role == Role::PoseValue ||
                                 role == Role::LandmarkEntry || role == Role::LandmarkValue ||
                                 role == Role::ObservationEntry || role == Role::ObservationValue;
        const bool wantsArray = role == Role::Views || role == Role::Intrinsics || role == Role::Poses ||
                                role == Role::Rotation || role == Role::RotationRow || role == Role::Center ||
                                role == Role::Landmarks || role == Role::Position || role == Role::Observations ||
                                role == Role::Pixel;
        // Skip and Tree take either an object or an array.
        if (role != Role::Skip && role != Role::Tree && (object ? !wantsObject : !wantsArray))
            return Fail(Misfit(role));
        if (!Counted(role))
            return false;
        switch (role) {
        // The new container is placed in its parent, or becomes the element itself. Its pointer
        // stays valid while it is open, because the parent receives no new value until this one
        // closes.
        case Role::Tree: {
            picojson::value* v = Build(object ? picojson::value(picojson::object_type, false)
                                              : picojson::value(picojson::array_type, false));
            building_.push_back(v);
            break;
        }
        // From here on, the entries of this array go into the chosen vector and span list, named
        // with the chosen word.
        case Role::Landmarks: {
            const bool structure = frames_[depth_ - 1].name == Name::Structure;
            landmarkWhat_ = structure ? "三次元点" : "GCP";
            landmarks_ = structure ? &d_.structure_ : &d_.controlPoints_;
            spans_ = structure ? &d_.structureSpans_ : &d_.controlPointSpans_;
            break;
        }
        // poseSpans_ is not cleared: Complete asks for both rotation and center, and their sizes
        // are checked, so all 12 spans are written again before the pose is kept.
        case Role::PoseEntry:
            pose_ = Pose();
            poseHas_ = 0;
            break;
        // Clearing keeps the buffer's capacity. The id and X are overwritten, since Complete asks
        // for a key and a position.
        case Role::LandmarkEntry:
            landmark_.observations.clear();
            landmarkHas_ = 0;
            break;
        // The landmark's "value" is marked when it opens, while a pose's is marked when it closes
        // (see Close).
        case Role::LandmarkValue: landmarkHas_ |= kValue; break;
        case Role::Observations: landmarkHas_ |= kObservations; break;
        // An observation without "id_feat" keeps featureId 0, since Complete does not ask for it.
        case Role::ObservationEntry:
            observation_ = Observation();
            observationHas_ = 0;
            break;
        default: break;
        }
        // frames_ only grows; frames past depth_ keep the room in their keys and lists for reuse.
        if (frames_.size() <= depth_)
            frames_.resize(depth_ + 1);
        Frame& f = frames_[depth_++];
        f.role = role;
        f.object = object;
        f.count = 0;
        f.name = Name::Other;
        f.names = 0;
        f.others.clear();
        if (!f.manyOthers.empty())
            f.manyOthers = {};  // its buckets would make every later clear as slow as it was large
        return true;
    }

    bool Close()
    {
        // Decrementing first makes f the closing frame and frames_[depth_ - 1] its parent.
        const Frame& f = frames_[--depth_];
        switch (f.role) {
        case Role::Tree:
            building_.pop_back();
            // An empty stack means the outermost container of a view or intrinsic has closed.
            return building_.empty() ? Element() : true;
        // Each row's three numbers are checked when the row closes, and the three rows are checked
        // here.
        case Role::Rotation: return Sized(f, 3, &poseHas_, kRotation);
        case Role::RotationRow: return Sized(f, 3, nullptr, 0);
        case Role::Center: return Sized(f, 3, &poseHas_, kCenter);
        case Role::Position: return Sized(f, 3, &landmarkHas_, kPosition);
        case Role::Pixel: return Sized(f, 2, &observationHas_, kPosition);
        case Role::PoseValue: poseHas_ |= kValue; return true;
        case Role::PoseEntry:
            // The first missing member is named, checked in this order: key, value, rotation,
            // center.
            if (!Complete(poseHas_, {{kKey, Role::PoseKey}, {kValue, Role::PoseValue}, {kRotation, Role::Rotation},
                                     {kCenter, Role::Center}}))
                return false;
            d_.poses_.push_back(pose_);
            // Twelve spans per pose, in the same order as poses_, so the spans of pose i start at
            // 12 * i.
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
            // The stop is checked each time a vector reaches a multiple of 65536 landmarks (65536,
            // 131072, ...), counted separately for structure and control points.
            if ((landmarks_->size() & 0xffff) == 0 && platform::StopRequested())
                return Fail(kStopped);
            return true;
        default: return true;
        }
    }

    // An array of fixed size closed: refused when it is short, else marked as read.
    bool Sized(const Frame& f, std::uint32_t size, unsigned* has, unsigned bit)
    {
        // Counted has already refused a value too many, so only a short array fails here; for
        // example a center of [1, 2] has count 2, not 3.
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
        // The top value has no parent array to be counted in.
        if (depth_ == 0)
            return true;
        Frame& p = frames_[depth_ - 1];
        // For example, a fourth number in "center" fails at once, before it is read.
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
        // A file of one bare value ("0", "\"x\"") has no frame to put it in.
        if (role == Role::Root)
            return Fail(Misfit(role));
        if (!Counted(role))
            return false;
        // Values with no role are counted but not read.
        if (role == Role::Skip)
            return true;
        // A number at "root_path" is still converted, then refused because it is not a string.
        if (role == Role::Tree || role == Role::RootPath) {
            if (number) {
                double x = 0;
                if (!ParseDouble(number, length, &x))
                    return Fail("扱える範囲を超える数値があります");
                v = picojson::value(x);
            }
            if (role == Role::RootPath) {
                if (!v.is<std::string>())
                    return Fail(Misfit(role));
                d_.rootPath_ = v.get<std::string>();
                return true;
            }
            Build(std::move(v));
            // A bare scalar that is itself an element of views or intrinsics completes that
            // element at once.
            return building_.empty() ? Element() : true;
        }
        double x = 0;
        // A string, a bool or a null where a number belongs is refused here.
        if (!number || !ParseDouble(number, length, &x))
            return Fail(Misfit(role));
        const bool index = role == Role::PoseKey || role == Role::LandmarkKey || role == Role::ObservationKey ||
                           role == Role::FeatureId;
        // An id has to pass IsIndex before it is cast to std::uint32_t.
        if (index && !IsIndex(x))
            return Fail(Misfit(role));
        // Counted has just counted this number, so count - 1 is its 0-based place in the array.
        const std::uint32_t slot = frames_[depth_ - 1].count - 1;
        // The offset counts back from the stream's position after the number. For example, "1.5"
        // ending at byte 120 gives the span [117, 120).
        const Span span{tell_(stream_) - length, static_cast<std::uint32_t>(length)};
        switch (role) {
        case Role::PoseKey:
            pose_.id = static_cast<std::uint32_t>(x);
            poseHas_ |= kKey;
            break;
        case Role::RotationNumber: {
            // The grandparent frame is the Rotation array, whose count is the row plus one; row 2,
            // column 1 goes to span 7.
            const std::uint32_t row = frames_[depth_ - 2].count - 1;
            pose_.rotation(row, slot) = x;
            poseSpans_[row * 3 + slot] = span;
            break;
        }
        case Role::CenterNumber:
            pose_.center[slot] = x;
            // The centre's spans follow the nine rotation spans, in places 9 to 11.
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
        // Pixel positions get no span, since a move does not rewrite them.
        case Role::PixelNumber: observation_.x[slot] = x; break;
        // A scalar where a container belongs, such as "views": 3, ends up here.
        default: return Fail(Misfit(role));
        }
        return true;
    }

    // Adds a value to the element being built; the first is the element itself.
    picojson::value* Build(picojson::value v)
    {
        // The stack is empty only for a direct element of views or intrinsics, so the parent
        // frame's role tells which one it is.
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
        // A member's key was noted in Key, and FirstTime has already refused a repeated key.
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
            // TreeReader turns the finished tree into a View or an Intrinsic, and its error is
            // used when it refuses.
            ok = trees_.ReadView(element_, &v);
            if (ok)
                d_.views_.push_back(std::move(v));
        } else {
            Intrinsic in;
            ok = trees_.ReadIntrinsic(element_, &in);
            if (ok)
                d_.intrinsics_.push_back(std::move(in));
        }
        // The tree is dropped before the next element is read, so only one element's tree is held
        // at a time.
        element_ = picojson::value();
        // Fail returns false, so a refused element stops the parse.
        return ok || Fail(trees_.error);
    }

    // kPosition is used for a landmark's X and for an observation's pixel, each in its own mask.
    enum : unsigned { kKey = 1, kValue = 2, kRotation = 4, kCenter = 8, kPosition = 16, kObservations = 32 };

    SfmData& d_;
    // The stream, of type-erased type, and the function that asks it for its Tell.
    const void* stream_;
    std::size_t (*tell_)(const void*);
    std::vector<Frame> frames_;  // [0, depth_) open; kept beyond, so their keys keep their room
    std::size_t depth_ = 0;

    TreeReader trees_;
    picojson::value element_;
    Role elementRole_ = Role::Views;
    // The open containers of the tree being built, innermost last.
    std::vector<picojson::value*> building_;

    Pose pose_;
    // Where the entry's rotation (places 0 to 8, row by row) and centre (places 9 to 11) stand in
    // the text.
    Span poseSpans_[12];
    unsigned poseHas_ = 0;
    // The word for the landmark list being read, used in messages about landmarks.
    std::string landmarkWhat_ = "三次元点";
    // These point at the vectors of the landmark array last opened; Open sets them before any
    // entry arrives.
    std::vector<Landmark>* landmarks_ = nullptr;
    std::vector<Span>* spans_ = nullptr;
    // A buffer reused from one entry to the next; each finished landmark is copied out.
    Landmark landmark_;
    Span landmarkSpans_[3];
    unsigned landmarkHas_ = 0;
    Observation observation_;
    unsigned observationHas_ = 0;
};

bool SfmData::LoadText(const std::string& text, std::string* error)
{
    // The stream is made from source before source is handed to Load; moving the unique_ptr leaves
    // the object it owns in place.
    auto source = std::make_unique<TextSource>(text);
    rj::MemoryStream stream(source->Text().data(), source->Text().size());
    return Parser::Load(*this, std::move(source), stream, error);
}

bool SfmData::LoadFile(const std::string& path, std::string* error, const std::string& name)
{
    const std::string& shown = name.empty() ? path : name;
    auto source = std::make_unique<FileSource>();
    // When Open fails, its error is passed on as it is, without the prefix added below.
    if (!source->Open(path, shown, error))
        return false;
    // The 64 KiB buffer is a local, so it outlives the stream's use inside Load.
    std::vector<char> buffer(1 << 16);
    rj::FileReadStream stream(source->File(), buffer.data(), buffer.size());
    std::string why;
    if (Parser::Load(*this, std::move(source), stream, &why))
        return true;
    if (error)
        *error = why == kStopped ? why : shown + ": " + why;
    return false;
}

}  // namespace sfm
