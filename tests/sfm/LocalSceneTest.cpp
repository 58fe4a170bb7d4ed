// The two registration steps as the run starts them, over stand-in converters that lie, hang
// or die, with folders where files should be, and cancelled: the scene and its origin change
// together or not at all, and nothing of the step is left behind (scratch folders, temporary
// scenes, the converter's process).
#include "platform/ChildProcess.h"
#include "sfm/SfmData.h"
#include "sfm/SfmTestData.h"
#include "support/ProgramRun.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <picojson.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testing_support::GoneWithin;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

enum Step { kGcpMarge = 1, kGpsRegistration = 2, kBoth = 3 };

const char* const kOldOrigin = "100\n200\n30\n";

// What the stand-in converter does when it writes the binary scene; reading one (writing
// JSON) it does honestly, as the tests' stand-in tool does.
const char* const kHonest = "exec \"$HONEST\" \"$@\"\n";

class LocalSceneTest : public ::testing::Test {
protected:
    LocalSceneTest()
    {
        for (const std::string& folder : {tools, recon, scratch, honest, dir.dir() + "matches/"})
            fs::create_directories(folder);
        fs::create_symlink(std::string(std::getenv("TOVAK_TEST_BIN_DIR")) + "/tovak_standin_tool",
                           honest + "openMVG_main_ConvertSfM_DataFormat");
        sample = ReadFileBytes(SfmFixture("sfm_data_no_gps.json"));
        WriteFileBytes(scene, sample);  // the stand-ins' ".bin" holds the JSON text
        WriteFileBytes(recon + "sfm_data.json", sample);
        WriteFileBytes(listing, ReadFileBytes(SfmFixture("sfm_data_image_listing.json")));
        WriteFileBytes(origin, kOldOrigin);
        WriteGcps();
        Converter(kHonest);
    }

    // GCPs on five of the scene's landmarks, marked where the reconstruction observed them and
    // surveyed 10 times as large, turned to look down.
    void WriteGcps()
    {
        sfm::SfmData d;
        ASSERT_TRUE(d.LoadText(sample, nullptr));
        picojson::array points;
        for (const sfm::Landmark& l : d.Structure()) {
            if (l.id != 511 && l.id != 1990 && l.id != 881 && l.id != 1589 && l.id != 304)
                continue;
            picojson::array marks;
            for (const sfm::Observation& o : l.observations) {
                picojson::object mark{{"id_feat", picojson::value(0.0)},
                                      {"x", picojson::value(picojson::array{picojson::value(o.x.x()),
                                                                            picojson::value(o.x.y())})}};
                marks.push_back(picojson::value(picojson::object{{"key", picojson::value(double(o.viewId))},
                                                                 {"value", picojson::value(mark)}}));
            }
            const Eigen::Vector3d q =
                10.0 * (Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX()) * l.X) +
                Eigen::Vector3d(-6021.5, 38077.25, 24.5);
            picojson::object value{{"X", picojson::value(picojson::array{picojson::value(q.x()), picojson::value(q.y()),
                                                                        picojson::value(q.z())})},
                                   {"observations", picojson::value(marks)}};
            points.push_back(picojson::value(picojson::object{{"key", picojson::value(double(points.size()))},
                                                              {"value", picojson::value(value)}}));
        }
        ASSERT_EQ(points.size(), 5u);
        picojson::object root{{"control_points", picojson::value(points)},
                              {"root_path", picojson::value(dir.file("no photos here"))}};
        WriteFileBytes(gcp, picojson::value(root).serialize());
    }

    // The converter of the tools' folder: writing the binary scene, it notes its process id and
    // runs the given shell lines ($2 the JSON given, $4 the file to write; the ids of processes
    // they start go on lines of their own into "$PIDS").
    void Converter(const std::string& writingBinary)
    {
        const std::string path = tools + "openMVG_main_ConvertSfM_DataFormat";
        WriteFileBytes(path, "#!/bin/sh\n"
                             "HONEST='" + honest + "openMVG_main_ConvertSfM_DataFormat'\n"
                             "case \"$4\" in *.json) exec \"$HONEST\" \"$@\";; esac\n"
                             "PIDS='" + pidFile + "'\n"
                             "echo $$ > \"$PIDS\"\n" +
                                 writingBinary);
        fs::permissions(path, fs::perms::owner_all);
    }

    // input: the step's -i and -o.
    std::vector<std::string> Args(Step step, const std::string& input) const
    {
        const std::string bin = std::getenv("TOVAK_BIN_DIR");
        if (step == kGcpMarge)
            return {bin + "/GcpMarge", "-i", input, "-g", gcp, "-o", input, "-m", tools, "-l", listing};
        return {bin + "/GpsRegistration", "-i", input, "-o", input, "-z", "9",
                "-r", tools + "openMVG_main_geodesy_registration_to_gps_position", "-l", listing};
    }

    // Starts the step in a process group of its own, as the run does, with its scratch folders
    // made in our scratch and what it prints in a file.
    bool Start(Step step, platform::ChildProcess& child, const std::string& input = std::string())
    {
        std::vector<std::string> args = {"-c", "out=$1; shift; exec env \"$@\" > \"$out\" 2>&1", "sh", printedFile,
                                         "TMPDIR=" + scratch};
        for (const std::string& a : Args(step, input.empty() ? scene : input))
            args.push_back(a);
        fs::remove(pidFile);
        return child.Start("/bin/sh", args);
    }

    // The step's exit code; -1 when it was ended by a signal.
    int Run(Step step, const std::string& input = std::string())
    {
        platform::ChildProcess child;
        if (!Start(step, child, input))
            return -2;
        child.WaitFor(-1);
        return child.Exited() ? child.ExitCode() : -1;
    }

    std::string Printed() const { return ReadFileBytes(printedFile); }
    // A failing step says why in its last line.
    std::string LastLine() const
    {
        std::string text = Printed();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }

    // The converter's process id and those of the processes it noted; none before it started.
    std::vector<pid_t> ConverterPids() const
    {
        std::vector<pid_t> pids;
        std::istringstream text(ReadFileBytes(pidFile));
        for (long pid; text >> pid;)
            pids.push_back(static_cast<pid_t>(pid));
        return pids;
    }
    pid_t ConverterPid() const
    {
        const std::vector<pid_t> pids = ConverterPids();
        return pids.empty() ? 0 : pids.front();
    }

    // Nothing of the step left: no scratch folder, no file beside the scene but the scene and
    // its origin, no converter running.
    void ExpectNothingLeft()
    {
        EXPECT_TRUE(fs::is_empty(scratch)) << fs::directory_iterator(scratch)->path();
        for (const auto& e : fs::directory_iterator(recon)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "sfm_data.bin" || name == "sfm_data.json" || name == "local_frame_origin.txt") << name;
        }
        for (const pid_t pid : ConverterPids())
            EXPECT_TRUE(GoneWithin(pid, 10000)) << "converter's process " << pid << " still runs";
    }

    void ExpectUnchanged()
    {
        EXPECT_EQ(ReadFileBytes(scene), sample);
        EXPECT_EQ(ReadFileBytes(origin), kOldOrigin);
    }

    TempDir dir;
    std::string tools = dir.dir() + "mvg/", honest = dir.dir() + "honest/", scratch = dir.dir() + "tmp/";
    std::string recon = dir.dir() + "reconstruction_sequential/";
    std::string scene = recon + "sfm_data.bin", origin = recon + "local_frame_origin.txt";
    std::string gcp = dir.dir() + "gcp_o.json", listing = dir.dir() + "matches/sfm_data.json";
    std::string pidFile = dir.dir() + "converter.pid", printedFile = dir.dir() + "printed.txt";
    std::string sample;
};

TEST_F(LocalSceneTest, AConverterThatLiesOrDiesLeavesSceneAndOriginAsTheyWere)
{
    const struct {
        const char* name;
        std::string writingBinary;
        const char* why;  // in the step's last line
    } cases[] = {
        {"exits 0 and writes nothing", "exit 0\n", "を書きませんでした。"},
        {"exits 0 and writes an empty file", ": > \"$4\"\n", "は空です。"},
        {"exits 0 and writes half the scene", "head -c $(( $(wc -c < \"$2\") / 2 )) \"$2\" > \"$4\"\n",
         "元のシーンと違います"},
        {"exits 0 and writes another scene", "printf '{\"sfm_data_version\": \"0.3\"}' > \"$4\"\n",
         "元のシーンと違います"},
        // What the step did not change but the converter lost or changed on the way.
        {"exits 0 and drops the landmarks' observations", "exec \"$HONEST\" \"$@\" --standin-lose=observations\n",
         "の観測が違います"},
        {"exits 0 and moves a mark", "exec \"$HONEST\" \"$@\" --standin-lose=mark\n", "三次元点 1795 の観測が違います"},
        {"exits 0 and gives a mark another feature", "exec \"$HONEST\" \"$@\" --standin-lose=feature\n",
         "三次元点 1795 の観測が違います"},
        {"exits 0 and halves a photo's width", "exec \"$HONEST\" \"$@\" --standin-lose=size\n",
         "ビュー 11 の大きさが違います"},
        {"is killed", "kill -9 $$\n", "がシグナル 9 で終了しました。"},
        {"fails", "exit 3\n", "が終了コード 3 で終了しました。"},
    };
    for (Step step : {kGcpMarge, kGpsRegistration}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(step == kGcpMarge ? "GcpMarge: " : "GpsRegistration: ") + c.name);
            Converter(c.writingBinary);
            EXPECT_EQ(Run(step), 1) << Printed();
            EXPECT_NE(LastLine().find(c.why), std::string::npos) << Printed();
            ExpectUnchanged();
            ExpectNothingLeft();
        }
        // The honest converter: scene and origin replaced, nothing left.
        Converter(kHonest);
        EXPECT_EQ(Run(step), 0) << Printed();
        EXPECT_NE(ReadFileBytes(scene), sample);
        EXPECT_NE(ReadFileBytes(origin), kOldOrigin);
        ExpectNothingLeft();
        WriteFileBytes(scene, sample);
        WriteFileBytes(origin, kOldOrigin);
    }
}

TEST_F(LocalSceneTest, AConverterBehindAWrapperIsNotEndedWhileItsChildWorks)
{
    // A wrapper that does not exec waits, using no processor time, while its child works for
    // longer than the converter's quiet limit (10 s) and then converts.
    Converter("sh -c 'end=$(( $(date +%s) + 12 )); while [ $(date +%s) -lt $end ]; do :; done'\n"
              "\"$HONEST\" \"$@\"\n");
    EXPECT_EQ(Run(kGcpMarge), 0) << Printed();
    EXPECT_NE(ReadFileBytes(scene), sample);
    EXPECT_NE(ReadFileBytes(origin), kOldOrigin);
    ExpectNothingLeft();
}

TEST_F(LocalSceneTest, AFolderWhereAFileShouldBeIsRefusedWithItsName)
{
    const struct {
        const char* name;
        int steps;
        std::string folder;
    } cases[] = {
        {"the scene", kBoth, scene},
        {"the origin", kBoth, origin},
        {"the GCP file", kGcpMarge, gcp},
    };
    for (const auto& c : cases) {
        for (Step step : {kGcpMarge, kGpsRegistration}) {
            if (!(c.steps & step))
                continue;
            SCOPED_TRACE(std::string(step == kGcpMarge ? "GcpMarge: " : "GpsRegistration: ") + c.name);
            const std::string kept = ReadFileBytes(c.folder);
            fs::remove(c.folder);
            fs::create_directory(c.folder);
            WriteFileBytes(c.folder + "/inside", "kept");
            EXPECT_EQ(Run(step), 1) << Printed();
            EXPECT_NE(LastLine().find(c.folder + " はフォルダーです。"), std::string::npos) << Printed();
            EXPECT_EQ(ReadFileBytes(c.folder + "/inside"), "kept");
            fs::remove_all(c.folder);
            WriteFileBytes(c.folder, kept);
            ExpectUnchanged();
            ExpectNothingLeft();
        }
    }
}

TEST_F(LocalSceneTest, CancelEndsTheConverterAndAHungConverterFailsTheStep)
{
    // The converter hangs while it writes the binary scene, deaf to the signals that end the
    // step: a wrapper that does not exec waits for its child, which sleeps. The run's Cancel
    // ends the step's process group (SIGTERM, SIGKILL 0.4 s later, as the run does), someone
    // may end the step alone, or nobody does: the step ends the converter with its child.
    Converter("trap '' TERM INT HUP\nsleep 600 &\necho $! >> \"$PIDS\"\nwait\n");
    const struct {
        const char* name;
        int steps;
        int signal;  // to the step alone; 0: none
        bool run;    // the run's Cancel
    } cases[] = {
        {"the run cancels", kBoth, 0, true},
        {"the step alone gets SIGTERM", kBoth, SIGTERM, false},
        {"the step alone gets SIGINT", kBoth, SIGINT, false},
        {"the step alone gets SIGHUP", kBoth, SIGHUP, false},
        {"nobody answers", kGpsRegistration, 0, false},
    };
    for (const auto& c : cases) {
        for (Step step : {kGcpMarge, kGpsRegistration}) {
            if (!(c.steps & step))
                continue;
            SCOPED_TRACE(std::string(step == kGcpMarge ? "GcpMarge: " : "GpsRegistration: ") + c.name);
            platform::ChildProcess child;
            ASSERT_TRUE(Start(step, child));
            for (int i = 0; i < 3000 && ConverterPids().size() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(ConverterPids().size(), 2u) << Printed();
            if (c.run)
                child.Terminate(400);
            else if (c.signal)
                kill(child.Pid(), c.signal);
            // Ended by its own hand (within the run's grace when it cancels); the converter's
            // limit is far shorter than a minute.
            ASSERT_TRUE(child.WaitFor(60000)) << Printed();
            EXPECT_TRUE(child.Exited()) << "ended by signal " << child.TermSignal();
            EXPECT_EQ(child.ExitCode(), 1) << Printed();
            const bool stopped = c.run || c.signal;
            const char* why = !stopped ? "秒間何もしなかったため終了させました。" : "中断されました";
            EXPECT_NE(LastLine().find(why), std::string::npos) << Printed();
            ExpectUnchanged();
            ExpectNothingLeft();
        }
    }
}

TEST_F(LocalSceneTest, ASceneWithAKeyGivenTwiceIsRefused)
{
    // A second copy of a key would be read over the first, which stayed unmoved in the file
    // written; a second "extrinsics" was merged into the poses the fit used.
    const std::string json = recon + "sfm_data.json";
    const std::vector<SceneWithAKeyTwice> cases = ScenesWithAKeyTwice(sample);
    for (Step step : {kGcpMarge, kGpsRegistration}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(step == kGcpMarge ? "GcpMarge: " : "GpsRegistration: ") + c.what);
            WriteFileBytes(json, c.text);
            EXPECT_EQ(Run(step, json), 1) << Printed();
            EXPECT_NE(LastLine().find(json + ": シーンの形式ではありません: キー \"" + c.key + "\" が 1 つのオブジェクトに 2 度あります"),
                      std::string::npos)
                << Printed();
            EXPECT_EQ(ReadFileBytes(json), c.text);
            ExpectUnchanged();
            ExpectNothingLeft();
        }
    }
}

TEST_F(LocalSceneTest, JsonThatIsNoSceneIsRefusedWithItsName)
{
    // Each JSON file a step reads, holding what is no object in the scene's layout. The scene
    // is read as it is (".json"), or through a converter that hands the text on (".bin").
    const std::string json = recon + "sfm_data.json";
    const struct {
        const char* name;
        int steps;
        std::string file;   // where the text goes
        std::string input;  // the step's -i and -o
    } files[] = {
        {"the scene", kBoth, json, json},
        {"the scene through the converter", kBoth, scene, scene},
        {"the photo listing", kBoth, listing, scene},
        {"the GCP file", kGcpMarge, gcp, scene},
    };
    const char* texts[] = {"0", " -12.5e3\n", "\"sfm_data\"", "[{}]", "{\"extrinsics\": {}}"};
    // A converter that hands on any text as it is.
    const std::string converter = tools + "openMVG_main_ConvertSfM_DataFormat";
    WriteFileBytes(converter, "#!/bin/sh\nexec cp \"$2\" \"$4\"\n");
    for (const auto& f : files) {
        for (Step step : {kGcpMarge, kGpsRegistration}) {
            if (!(f.steps & step))
                continue;
            for (const char* text : texts) {
                SCOPED_TRACE(std::string(step == kGcpMarge ? "GcpMarge: " : "GpsRegistration: ") + f.name + ": " + text);
                const std::string kept = ReadFileBytes(f.file);
                WriteFileBytes(f.file, text);
                EXPECT_EQ(Run(step, f.input), 1) << Printed();
                // The file's own name and why, in Japanese (names of files and programs aside).
                std::string why = LastLine();
                ASSERT_NE(why.find(f.file), std::string::npos) << Printed();
                why.erase(why.find(f.file), f.file.size());
                if (why.rfind("GpsRegistration: ", 0) == 0)
                    why.erase(0, 17);
                EXPECT_FALSE(std::regex_search(std::regex_replace(why, std::regex("\"[^\"]*\""), ""),
                                               std::regex("[a-z]{3,}")))
                    << why;
                EXPECT_EQ(ReadFileBytes(f.file), text);
                WriteFileBytes(f.file, kept);
                ExpectUnchanged();
                ExpectNothingLeft();
            }
        }
    }
}

}  // namespace
