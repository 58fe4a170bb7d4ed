// Reading the reconstruction's scene file, moving it by a similarity and writing it back with
// everything else it held.
#include "sfm/SfmData.h"
#include "sfm/SfmTestData.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// EXPECT rather than ASSERT lets the calling test go on after a failed load, printing the loader's
// error and returning whatever the object then holds.
sfm::SfmData LoadFixture(const std::string& name)
{
    sfm::SfmData d;
    std::string error;
    EXPECT_TRUE(d.LoadFile(SfmFixture(name), &error)) << error;
    return d;
}

picojson::value Parse(const std::string& text)
{
    picojson::value v;
    // picojson::parse returns an empty string on success and an error message otherwise.
    EXPECT_EQ(picojson::parse(v, text), "");
    return v;
}

// Projects each landmark into every view that observed it and averages the pixel distances. A
// point goes to camera coordinates as rotation × (X − centre), which is the convention the poses
// must follow. Observations whose view, pose or intrinsic cannot be found are skipped and not
// counted. With nothing counted the result is 0, not a division by zero.
double MeanReprojectionError(const sfm::SfmData& d, int* count)
{
    double sum = 0;
    *count = 0;
    for (const sfm::Landmark& l : d.Structure()) {
        for (const sfm::Observation& o : l.observations) {
            const sfm::View* v = d.FindView(o.viewId);
            const sfm::Pose* p = v ? d.FindPose(v->poseId) : nullptr;
            const sfm::Intrinsic* in = v ? d.FindIntrinsic(v->intrinsicId) : nullptr;
            if (!p || !in)
                continue;
            Eigen::Vector2d px;
            EXPECT_TRUE(in->Project(p->rotation * (l.X - p->center), &px));
            sum += (px - o.x).norm();
            ++*count;
        }
    }
    return *count ? sum / *count : 0.0;
}

// A message in words of the program's language: no English word outside the quoted names of
// the file's members ("JSON" and "GCP" are the program's words too).
bool InJapanese(const std::string& message)
{
    // Quoted text is removed first, so member names like "k50" pass. Any run of three or more
    // lowercase ASCII letters left over counts as English, while uppercase words such as JSON
    // pass. An empty message always fails.
    static const std::regex quoted("\"[^\"]*\""), word("[a-z]{3,}");
    return !message.empty() && !std::regex_search(std::regex_replace(message, quoted, ""), word);
}

}  // namespace

TEST(SfmData, ReadsTheScenesTheReconstructionWrites)
{
    sfm::SfmData d = LoadFixture("sfm_data_no_gps.json");
    EXPECT_EQ(d.RootPath(), "/data/site/images");
    ASSERT_EQ(d.Views().size(), 12u);
    // The first view of a kind names its type, the others refer to it by number.
    const sfm::View* v11 = d.FindView(11);
    ASSERT_NE(v11, nullptr);
    EXPECT_EQ(v11->fileName, "view_11.jpg");
    EXPECT_EQ(v11->poseId, 11u);
    EXPECT_EQ(v11->intrinsicId, 0u);
    EXPECT_EQ(v11->width, 640);
    EXPECT_TRUE(v11->hasPrior);
    // The prior centre is read as an absolute geocentric-sized number, kept to full double
    // precision.
    EXPECT_DOUBLE_EQ(v11->priorCenter.x(), -3959359.8256884688);
    EXPECT_EQ(d.FindViewByFileName("view_03.jpg")->id, 3u);

    ASSERT_EQ(d.Intrinsics().size(), 1u);
    const sfm::Intrinsic& in = d.Intrinsics()[0];
    EXPECT_EQ(in.type, sfm::IntrinsicType::PinholeRadialK3);
    EXPECT_DOUBLE_EQ(in.focal, 589.5261963404032);
    EXPECT_DOUBLE_EQ(in.principalPoint.y(), 275.6941912763289);
    ASSERT_EQ(in.distortion.size(), 3u);
    EXPECT_DOUBLE_EQ(in.distortion[2], -1.3925453585467369);

    ASSERT_EQ(d.Poses().size(), 12u);
    EXPECT_DOUBLE_EQ(d.FindPose(3)->rotation(0, 2), 0.2889623801580985);
    EXPECT_DOUBLE_EQ(d.FindPose(3)->center.z(), 0.14129317493492902);
    ASSERT_EQ(d.Structure().size(), 40u);
    EXPECT_EQ(d.Structure()[0].id, 1795u);
    ASSERT_EQ(d.Structure()[0].observations.size(), 3u);
    EXPECT_EQ(d.Structure()[0].observations[1].viewId, 7u);
    EXPECT_EQ(d.Structure()[0].observations[1].featureId, 188u);
    EXPECT_TRUE(d.ControlPoints().empty());

    // The camera model with its distortion reprojects the reconstruction's own landmarks onto
    // their observations: a wrong model or rotation convention misses by many pixels.
    int n = 0;
    // A mean under half a pixel over more than 100 counted observations rules out a result carried
    // by only a few points.
    EXPECT_LT(MeanReprojectionError(d, &n), 0.5);
    EXPECT_GT(n, 100);

    // An extrinsics-only file reads as poses without views.
    sfm::SfmData e = LoadFixture("extrinsics_gps_registered.json");
    // An extrinsics-only file has 12 poses and no views.
    EXPECT_EQ(e.Poses().size(), 12u);
    EXPECT_TRUE(e.Views().empty());
}

TEST(SfmData, WritesBackEveryOtherByteAsItWas)
{
    // The scene with a control point, laid out as the converter writes: one value a line.
    std::string original = ReadFileBytes(SfmFixture("sfm_data_gps_registered.json"));
    // The control point is written with one blank per level, as in the fixture, so the indentation
    // rewrite below can treat it like the rest.
    const std::string cp = " \"control_points\": [\n  {\n   \"key\": 4,\n   \"value\": {\n    \"X\": [\n     1.5,\n"
                           "     -2.25,\n     3.0\n    ],\n    \"observations\": [\n     {\n      \"key\": 6,\n"
                           "      \"value\": {\n       \"id_feat\": 0,\n       \"x\": [\n        1.5,\n        2.5\n"
                           "       ]\n      }\n     }\n    ]\n   }\n  }\n ]";
    original.replace(original.find(" \"control_points\": []"), 22, cp);
    // Its lines, indented by `to` blanks a level in place of `from` (the sample has one, the
    // converter of this system four).
    auto lines = [](const std::string& text, std::size_t from, std::size_t to) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::size_t blanks = line.find_first_not_of(' ');
            out.push_back(blanks == std::string::npos ? line : std::string(blanks / from * to, ' ') + line.substr(blanks));
        }
        return out;
    };
    // The file must come back byte for byte under both indentations, both before and after a
    // similarity.
    for (std::size_t blanks : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(blanks) + " blanks a level");
        std::string text;
        for (const std::string& line : lines(original, 1, blanks))
            text += line + "\n";
        sfm::SfmData d;
        ASSERT_TRUE(d.LoadText(text, nullptr));
        ASSERT_EQ(d.ControlPoints().size(), 1u);
        EXPECT_EQ(d.ToText(), text);

        // Scale 1.5, a turn about an oblique axis and a large translation, so that every moved
        // number changes in its written digits.
        ASSERT_TRUE(d.ApplySimilarity(1.5, Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix(),
                                      Eigen::Vector3d(-387822.4567668, -3949187.1847344, -61.98867667)));
        // Both texts go back to one blank a level, so that the section and key detection below
        // sees the same layout whatever the input's indentation.
        const std::vector<std::string> before = lines(text, blanks, 1), after = lines(d.ToText(), blanks, 1);
        ASSERT_EQ(after.size(), before.size());
        // Only numbers may differ, and only those of the poses' rotations and centres and of
        // the positions of landmarks and control points: the priors' centres stay.
        std::vector<std::string> open;  // the keys of the arrays and objects around a line
        std::string section;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::string& line = before[i];
            // A top-level member line starts with exactly one blank and a quote. For example, `
            // "extrinsics": [` gives the section "extrinsics".
            if (line.rfind("  \"", 0) == std::string::npos && line.rfind(" \"", 0) == 0)
                section = line.substr(2, line.find('"', 2) - 2);
            if (before[i] != after[i]) {
                ++changed;
                // A changed line must hold one number and nothing else except an optional trailing
                // comma.
                const std::string number = "^ *-?[0-9][0-9.e+-]*,?$";
                EXPECT_TRUE(std::regex_match(before[i], std::regex(number)) && std::regex_match(after[i], std::regex(number)))
                    << after[i];
                // Inside a rotation, the rows are nameless arrays pushed as "", so exactly one of
                // "rotation" or "center" on the stack marks a pose number.
                const bool pose = section == "extrinsics" &&
                                  std::count_if(open.begin(), open.end(), [](const std::string& k) {
                                      return k == "rotation" || k == "center";
                                  }) == 1;
                // Only an innermost "X" array counts as a position. The views' prior centres fall
                // outside these sections, so any change to them fails here.
                const bool position = (section == "structure" || section == "control_points") && open.back() == "X";
                EXPECT_TRUE(pose || position) << "line " << i + 1 << " in " << section << ": " << after[i];
            }
            // The stack grows at a line that ends in `[` or `{`, holding its key or "" when
            // unnamed. It shrinks at a line whose first non-blank is a closing bracket.
            const char last = line.empty() ? ' ' : line.back();
            if (last == '[' || last == '{') {
                const std::size_t quote = line.find('"');
                open.push_back(quote == std::string::npos ? "" : line.substr(quote + 1, line.find('"', quote + 1) - quote - 1));
            } else if (line.find_first_of("]}") == line.find_first_not_of(' ')) {
                open.pop_back();
            }
        }
        // Each pose has 9 rotation and 3 centre numbers, and each landmark 3 coordinates. The one
        // control point adds 3 more, hence 12 per pose plus 3 × (landmarks + 1).
        EXPECT_EQ(changed, 12 * d.Poses().size() + 3 * (d.Structure().size() + 1));
    }

    // A move and its inverse give back the same values, within rounding.
    sfm::SfmData d = LoadFixture("sfm_data_gps_registered.json");
    // The offset is millions of metres, so the round trip is checked only to 1e-6 and not exactly.
    ASSERT_TRUE(d.Translate(Eigen::Vector3d(-387822.4567668, -3949187.1847344, -61.98867667)));
    ASSERT_TRUE(d.Translate(Eigen::Vector3d(387822.4567668, 3949187.1847344, 61.98867667)));
    sfm::SfmData back;
    ASSERT_TRUE(back.LoadText(d.ToText(), nullptr));
    const sfm::SfmData fixture = LoadFixture("sfm_data_gps_registered.json");
    // Poses are compared by position in the list, relying on the text written keeping the order
    // read.
    for (std::size_t i = 0; i < back.Poses().size(); ++i)
        EXPECT_LT((back.Poses()[i].center - fixture.Poses()[i].center).norm(), 1e-6);
}

TEST(SfmData, SimilarityMovesPosesStructureAndControlPointsAlike)
{
    sfm::SfmData d = LoadFixture("sfm_data_no_gps.json");
    // A control point where the first landmark is, so that it moves the same way.
    std::string text = d.ToText();
    const sfm::Landmark& l0 = d.Structure()[0];
    char cp[400];
    // %.17g writes each double so that it reads back exactly, which puts the control point on the
    // first landmark to the bit.
    std::snprintf(cp, sizeof cp,
                  "\"control_points\": [{\"key\": 4, \"value\": {\"X\": [%.17g, %.17g, %.17g], "
                  "\"observations\": [{\"key\": 6, \"value\": {\"id_feat\": 0, \"x\": [1.5, 2.5]}}]}}]",
                  l0.X.x(), l0.X.y(), l0.X.z());
    // This targets the empty control-point list as it appears in the text that ToText produced.
    text = std::regex_replace(text, std::regex("\"control_points\": \\[\\]"), cp);
    ASSERT_TRUE(d.LoadText(text, nullptr));
    ASSERT_EQ(d.ControlPoints().size(), 1u);

    const double s = 37.5;
    const Eigen::Matrix3d R = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
    const Eigen::Vector3d t(-12000.25, 58000.5, 31.0);
    // A fresh copy, since d itself is moved below.
    const sfm::SfmData before = LoadFixture("sfm_data_no_gps.json");
    ASSERT_TRUE(d.ApplySimilarity(s, R, t));

    sfm::SfmData after;
    ASSERT_TRUE(after.LoadText(d.ToText(), nullptr));
    for (std::size_t i = 0; i < before.Poses().size(); ++i) {
        // The expected centre is s·R·c + t, with s = 37.5.
        EXPECT_LT((after.Poses()[i].center - (s * R * before.Poses()[i].center + t)).norm(), 1e-8);
        // Scaling must not leak into the rotation, which has to stay orthonormal.
        EXPECT_LT((after.Poses()[i].rotation * after.Poses()[i].rotation.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-12);
    }
    for (std::size_t i = 0; i < before.Structure().size(); ++i)
        EXPECT_LT((after.Structure()[i].X - (s * R * before.Structure()[i].X + t)).norm(), 1e-8);
    EXPECT_LT((after.ControlPoints()[0].X - after.Structure()[0].X).norm(), 1e-8);
    // Moving the scene does not touch pixel observations.
    EXPECT_EQ(after.ControlPoints()[0].observations[0].x, Eigen::Vector2d(1.5, 2.5));
    // Every landmark still projects where it was observed.
    int n = 0;
    // Poses and points move by the same similarity, so the projections stay the same.
    EXPECT_LT(MeanReprojectionError(after, &n), 0.5);
    // Pose priors keep the frame they were measured in.
    EXPECT_EQ(after.FindView(11)->priorCenter, before.FindView(11)->priorCenter);

    // Nothing moves for a similarity that is not one.
    const std::string kept = d.ToText();
    // Zero and negative scales, a NaN translation, and a scale of 1e308 that overflows any
    // coordinate it multiplies must all be refused, and the text must stay identical.
    EXPECT_FALSE(d.ApplySimilarity(0.0, R, t));
    EXPECT_FALSE(d.ApplySimilarity(-1.0, R, t));
    EXPECT_FALSE(d.ApplySimilarity(1.0, R, Eigen::Vector3d(std::nan(""), 0, 0)));
    EXPECT_FALSE(d.ApplySimilarity(1e308, R, t));
    EXPECT_EQ(d.ToText(), kept);
}

TEST(SfmData, SameSceneMatchesByIdAndNamesWhatDiffers)
{
    // The converter keeps poses, landmarks and a landmark's marks in maps: what it writes back
    // may list them in another order and still be the same scene.
    const std::string text = ReadFileBytes(SfmFixture("sfm_data_no_gps.json"));
    // The control point has two marks, so their order can be reversed and one of them changed.
    picojson::value withGcp = Parse(text);
    withGcp.get<picojson::object>()["control_points"] = Parse(
        "[{\"key\": 2, \"value\": {\"X\": [1, 2, 3], \"observations\": [{\"key\": 4, \"value\": "
        "{\"id_feat\": 0, \"x\": [10.5, 20.25]}}, {\"key\": 5, \"value\": {\"id_feat\": 0, \"x\": [30, 40]}}]}}]");
    sfm::SfmData scene;
    // serialize(true) writes indented JSON, a layout other than the fixture's.
    ASSERT_TRUE(scene.LoadText(withGcp.serialize(true), nullptr));
    auto element = [](picojson::value& v, const char* list, std::size_t i) -> picojson::value& {
        return v.get(list).get<picojson::array>()[i];
    };
    auto marks = [&](picojson::value& v, const char* list, std::size_t i) -> picojson::array& {
        return element(v, list, i).get("value").get("observations").get<picojson::array>();
    };
    // Poses, landmarks and the marks of one landmark and of the control point are all reversed.
    // Matching by id must still find the same scene.
    picojson::value reordered = withGcp;
    for (const char* list : {"extrinsics", "structure"}) {
        picojson::array& a = reordered.get(list).get<picojson::array>();
        std::reverse(a.begin(), a.end());
    }
    std::reverse(marks(reordered, "structure", 3).begin(), marks(reordered, "structure", 3).end());
    std::reverse(marks(reordered, "control_points", 0).begin(), marks(reordered, "control_points", 0).end());
    auto load = [](const picojson::value& v) {
        sfm::SfmData d;
        EXPECT_TRUE(d.LoadText(v.serialize(true), nullptr));
        return d;
    };
    std::string why;
    EXPECT_TRUE(scene.SameScene(load(reordered), &why)) << why;

    // picojson stores keys as doubles, so the key goes through int to print as the message does.
    auto key = [&](picojson::value& v, const char* list, std::size_t i) {
        return std::to_string(static_cast<int>(element(v, list, i).get("key").get<double>()));
    };
    auto viewData = [&](picojson::value& v, std::size_t i) -> picojson::object& {
        return element(v, "views", i).get("value").get("ptr_wrapper").get("data").get<picojson::object>();
    };
    auto mark = [&](picojson::value& v, const char* list, std::size_t i, std::size_t m) -> picojson::object& {
        return marks(v, list, i)[m].get<picojson::object>();
    };
    const struct {
        const char* name;
        std::function<std::string(picojson::value&)> change;  // gives the difference expected
    } cases[] = {
        {"a landmark less",
         [](picojson::value& v) {
             v.get("structure").get<picojson::array>().pop_back();
             return std::string("三次元点が 40 個ではなく 39 個あります");
         }},
        {"a landmark for another",
         [&](picojson::value& v) {
             const std::string was = key(v, "structure", 0);
             // Key 99999 is absent from the fixture, so the landmark that was there is reported
             // missing under its old id.
             element(v, "structure", 0).get<picojson::object>()["key"] = picojson::value(99999.0);
             return "三次元点 " + was + " がありません";
         }},
        {"a landmark moved by a millimetre",
         [&](picojson::value& v) {
             picojson::array& x = element(v, "structure", 5).get("value").get("X").get<picojson::array>();
             x[2] = picojson::value(x[2].get<double>() + 1e-3);
             return "三次元点 " + key(v, "structure", 5) + " の位置が違います";
         }},
        {"an observation less",
         [&](picojson::value& v) {
             marks(v, "structure", 7).pop_back();
             return "三次元点 " + key(v, "structure", 7) + " の観測が違います";
         }},
        {"every observation dropped",
         [&](picojson::value& v) {
             double first = 1e9;  // the landmark of the smallest id is compared first
             for (picojson::value& l : v.get("structure").get<picojson::array>()) {
                 l.get("value").get("observations").get<picojson::array>().clear();
                 first = std::min(first, l.get("key").get<double>());
             }
             return "三次元点 " + std::to_string(static_cast<int>(first)) + " の観測が違います";
         }},
        {"an observation in another view",
         [&](picojson::value& v) {
             // The mark now points to view 0 instead of its own view.
             mark(v, "structure", 2, 1)["key"] = picojson::value(0.0);
             return "三次元点 " + key(v, "structure", 2) + " の観測が違います";
         }},
        {"an observation of another feature",
         [&](picojson::value& v) {
             mark(v, "structure", 2, 1)["value"].get<picojson::object>()["id_feat"] = picojson::value(12345.0);
             return "三次元点 " + key(v, "structure", 2) + " の観測が違います";
         }},
        {"an observation moved by a hundredth of a pixel",
         [&](picojson::value& v) {
             picojson::array& x = mark(v, "structure", 2, 1)["value"].get("x").get<picojson::array>();
             x[0] = picojson::value(x[0].get<double>() + 0.01);
             return "三次元点 " + key(v, "structure", 2) + " の観測が違います";
         }},
        {"a control point's mark moved",
         [&](picojson::value& v) {
             mark(v, "control_points", 0, 0)["value"].get<picojson::object>()["x"] = Parse("[10.5, 21]");
             // The control point is named by its key, 2.
             return std::string("GCP #2 の観測が違います");
         }},
        {"a control point less",
         [](picojson::value& v) {
             v.get("control_points").get<picojson::array>().clear();
             return std::string("GCP が 1 個ではなく 0 個あります");
         }},
        {"a pose turned",
         [&](picojson::value& v) {
             // Only one rotation entry changes, which is enough to break the match.
             element(v, "extrinsics", 3).get("value").get("rotation").get<picojson::array>()[0]
                 .get<picojson::array>()[0] = picojson::value(0.5);
             return "姿勢 " + key(v, "extrinsics", 3) + " の回転が違います";
         }},
        {"a view renamed",
         [&](picojson::value& v) {
             viewData(v, 2)["filename"] = picojson::value(std::string("x.jpg"));
             return "ビュー " + key(v, "views", 2) + " のファイル名が違います";
         }},
        {"a view of another size",
         [&](picojson::value& v) {
             viewData(v, 4)["height"] = picojson::value(240.0);
             return "ビュー " + key(v, "views", 4) + " の大きさが違います";
         }},
        {"a view of another camera",
         [&](picojson::value& v) {
             viewData(v, 4)["id_intrinsic"] = picojson::value(1.0);
             return "ビュー " + key(v, "views", 4) + " の内部標定の番号が違います";
         }},
        {"a view of another pose",
         [&](picojson::value& v) {
             viewData(v, 5)["id_pose"] = picojson::value(0.0);
             return "ビュー " + key(v, "views", 5) + " の姿勢の番号が違います";
         }},
        {"a camera of another focal length",
         [&](picojson::value& v) {
             element(v, "intrinsics", 0).get("value").get("ptr_wrapper").get("data").get<picojson::object>()
                 ["focal_length"] = picojson::value(700.0);
             return std::string("内部標定 0 の焦点距離が違います");
         }},
    };
    // Each case starts from the reordered scene, so the change it makes is the only difference.
    // The message must name exactly that difference, word for word.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picojson::value changed = reordered;
        const std::string expected = c.change(changed);
        EXPECT_FALSE(scene.SameScene(load(changed), &why));
        EXPECT_EQ(why, expected);
    }
}

TEST(SfmData, RefusesTextThatIsNotAScene)
{
    // A valid view whose pose id is filled in through %s, so that the cases below vary that number
    // alone.
    const std::string view =
        "{\"key\": 0, \"value\": {\"polymorphic_id\": 1073741824, \"ptr_wrapper\": {\"id\": 2147483649, "
        "\"data\": {\"local_path\": \"\", \"filename\": \"a.jpg\", \"width\": 4, \"height\": 3, "
        "\"id_view\": 0, \"id_intrinsic\": 0, \"id_pose\": %s}}}}";
    auto withPose = [&](const std::string& pose) {
        char buf[600];
        std::snprintf(buf, sizeof buf, view.c_str(), pose.c_str());
        return "{\"views\": [" + std::string(buf) + "]}";
    };
    // 500 nested arrays, deep enough to be refused as a scene.
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    const struct {
        std::string text;
        const char* what;
    } cases[] = {
        {"", "empty"},
        {"{\"views\": [}", "not JSON"},
        {"[1, 2]", "not an object"},
        {"{} x", "trailing text"},
        {"{\"structure\": [{\"key\": 0, \"value\": {\"X\": [1e999, 0, 0], \"observations\": []}}]}",
         "number beyond double"},
        {deep, "nested too deep"},
        {"{\"views\": 3}", "views not an array"},
        {withPose("-1"), "negative index"},
        {withPose("4294967296"), "index beyond 32 bits"},
        {withPose("1.5"), "fractional index"},
        {"{\"views\": [{\"key\": 0, \"value\": {\"polymorphic_id\": 5, \"ptr_wrapper\": {\"data\": {}}}}]}",
         "unknown polymorphic type"},
        {"{\"extrinsics\": [{\"key\": 0, \"value\": {\"rotation\": [[1,0,0],[0,1,0]], \"center\": [0,0,0]}}]}",
         "rotation of two rows"},
        {"{\"extrinsics\": [{\"key\": 0, \"value\": {\"rotation\": [[1,0,0],[0,1,0],[0,0,1]], \"center\": [0,0]}}]}",
         "centre of two numbers"},
        {"{\"structure\": [{\"key\": 0, \"value\": {\"X\": [0, 0, \"1\"], \"observations\": []}}]}",
         "coordinate as text"},
        {"{\"intrinsics\": [{\"key\": 0, \"value\": {\"polymorphic_id\": 2147483649, \"polymorphic_name\": "
         "\"pinhole_brown_t2\", \"ptr_wrapper\": {\"id\": 1, \"data\": {\"width\": 4, \"height\": 3, "
         "\"focal_length\": 2, \"principal_point\": [1, 1], \"disto_t2\": [0, 0, 0]}}}}]}",
         "distortion with too few coefficients"},
        {"{\"structure\": [{\"key\": 0, \"value\": {\"X\": [0, 0, 0]}}]}", "landmark without observations"},
        {"{\"structure\": [{\"key\": 0, \"value\": {\"X\": [0, 0, 0, 0], \"observations\": []}}]}",
         "four coordinates"},
        {"{\"control_points\": [{\"key\": 0, \"value\": {\"X\": [0, 0, 0], \"observations\": [{\"key\": 1, "
         "\"value\": {\"id_feat\": 2}}]}}]}",
         "observation without its pixel"},
        {"{\"extrinsics\": [{\"value\": {\"rotation\": [[1,0,0],[0,1,0],[0,0,1]], \"center\": [0,0,0]}}]}",
         "pose without key"},
        {std::string("{}\0{}", 5), "a NUL after the value"},
        {"0", "a bare number"},
        {" -12.5e3", "a bare number after a blank"},
        {"\"scene\"", "a bare string"},
        {"null", "a bare null"},
    };
    // Each case must fail, and its error must read in the program's language.
    for (const auto& c : cases) {
        sfm::SfmData d;
        std::string error;
        EXPECT_FALSE(d.LoadText(c.text, &error)) << c.what;
        EXPECT_TRUE(InJapanese(error)) << c.what << ": " << error;
    }
    sfm::SfmData bare;
    std::string error;
    EXPECT_FALSE(bare.LoadText("0", &error));
    EXPECT_EQ(error, "シーンの形式ではありません: JSON のオブジェクトではありません。");
    sfm::SfmData d;
    // Pose 7 loads, so the failures above come from the pose number alone and not from the view's
    // other fields.
    EXPECT_TRUE(d.LoadText(withPose("7"), nullptr));
    EXPECT_EQ(d.Views()[0].poseId, 7u);
    // An unknown camera model is kept, but has no rays.
    ASSERT_TRUE(d.LoadText("{\"intrinsics\": [{\"key\": 0, \"value\": {\"polymorphic_id\": 2147483649, "
                           "\"polymorphic_name\": \"spherical\", \"ptr_wrapper\": {\"id\": 1, \"data\": "
                           "{\"width\": 4, \"height\": 2}}}}]}",
                           nullptr));
    // An unknown model is kept in the intrinsics list, but Usable reports it cannot give rays.
    EXPECT_FALSE(d.Intrinsics()[0].Usable());
}

TEST(SfmData, RefusesAKeyGivenTwice)
{
    // Each object of the converter's file holds a key once: a second copy would be read over
    // the first, which the write-back then leaves unmoved (or, for the root's members, merged).
    const std::string text = ReadFileBytes(SfmFixture("sfm_data_no_gps.json"));
    // The helper supplies each case's text, a description and the key repeated in it.
    std::vector<SceneWithAKeyTwice> cases = ScenesWithAKeyTwice(text);
    std::string many = "{\"a\": {";
    for (int i = 0; i < 100; ++i)
        many += "\"k" + std::to_string(i) + "\": 0, ";
    // One hundred distinct keys, then k50 a second time, so the repeat is found only after many
    // entries.
    cases.push_back({"one of many keys", many + "\"k50\": 1}}", "k50"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sfm::SfmData d;
        std::string error;
        EXPECT_FALSE(d.LoadText(c.text, &error));
        // rfind(prefix, 0) == 0 checks that the error begins with the message naming the repeated
        // key.
        EXPECT_EQ(error.rfind(std::string("シーンの形式ではありません: キー \"") + c.key + "\" が 1 つのオブジェクトに 2 度あります (", 0), 0u)
            << error;
    }
    // The same key in different objects is no repeat; nor are many keys, each once.
    sfm::SfmData d;
    EXPECT_TRUE(d.LoadText(text, nullptr));
    std::string distinct = "{\"a\": {";
    for (int i = 0; i < 1000; ++i)
        distinct += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": {\"k0\": 0}";
    EXPECT_TRUE(d.LoadText(distinct + "}}", nullptr));
}

TEST(SfmData, SaveReplacesTheFileWholeOrNotAtAll)
{
    TempDir dir;
    sfm::SfmData d = LoadFixture("sfm_data_no_gps.json");
    const std::string path = dir.file("sfm_data.json");
    // The file saved must hold exactly what ToText returns.
    ASSERT_TRUE(d.SaveFile(path, nullptr));
    EXPECT_EQ(ReadFileBytes(path), d.ToText());

    // A target that cannot be replaced (a folder) stays as it was, and no temporary is left.
    const std::string folder = dir.file("taken.json");
    std::filesystem::create_directory(folder);
    WriteFileBytes(folder + "/inside", "old");
    std::string error;
    EXPECT_FALSE(d.SaveFile(folder, &error));
    EXPECT_NE(error.find(folder), std::string::npos);
    EXPECT_EQ(ReadFileBytes(folder + "/inside"), "old");
    // Only sfm_data.json and taken.json remain, so no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
    // A target whose parent folder does not exist must also fail.
    EXPECT_FALSE(d.SaveFile(dir.file("no/such/folder.json"), &error));

    EXPECT_FALSE(d.LoadFile(dir.file("missing.json"), &error));
    EXPECT_EQ(error, dir.file("missing.json") + " がありません。");
    // A folder is no scene (it opens like a file and reads as endless or failing).
    EXPECT_FALSE(d.LoadFile(folder, &error));
    EXPECT_EQ(error, folder + " はフォルダーです。ファイルではありません。");
    // Nor is a named pipe, refused at once: opening one to read waits for a writer.
    const std::string pipe = dir.file("pipe.json");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The load runs on its own thread, so that a read blocked on the pipe cannot hang the test.
    auto loaded = std::async(std::launch::async, [&pipe] {
        sfm::SfmData p;
        std::string why;
        return p.LoadFile(pipe, &why) ? std::string() : why;
    });
    if (loaded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the read of " << pipe << " waits for a writer";
        ::close(::open(pipe.c_str(), O_WRONLY));  // lets it go on, so that the test ends
    }
    EXPECT_EQ(loaded.get(), pipe + " はファイルではありません。");
    std::filesystem::remove(pipe);

    // The write-back copies from the file it read: a file changed since is not copied from.
    ASSERT_TRUE(d.LoadFile(path, &error)) << error;
    // One blank appended is enough for the file to count as changed since it was read.
    WriteFileBytes(path, ReadFileBytes(path) + " ");
    EXPECT_FALSE(d.SaveFile(dir.file("copy.json"), &error));
    EXPECT_EQ(error, dir.file("copy.json") + " に書き込めません: " + path + " は読み込んだ後に書き換えられています。");
    // A save refused this way creates no target file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.json")));
}
