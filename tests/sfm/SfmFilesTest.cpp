// The local origin file and the converter of scene files.
#include "sfm/LocalOrigin.h"
#include "sfm/SfmConvert.h"
#include "sfm/SfmTestData.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <thread>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(LocalOrigin, ReadsAndWritesThreeLines)
{
    Eigen::Vector3d o;
    ASSERT_TRUE(sfm::ReadLocalOrigin(SfmFixture("local_frame_origin.txt"), &o));
    EXPECT_EQ(o, Eigen::Vector3d(387822.45676681, 3949187.18473445, 61.98867667));

    TempDir dir;
    const std::string path = dir.file(sfm::kLocalOriginFileName);
    const Eigen::Vector3d exact(-12345.678901234567, 0.1, 3e7);
    // The decimal point stays a point whatever the program's locale.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    ASSERT_TRUE(sfm::WriteLocalOrigin(path, exact));
    EXPECT_EQ(ReadFileBytes(path), "-12345.678901234567\n0.1\n30000000\n");
    ASSERT_TRUE(sfm::ReadLocalOrigin(path, &o));
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(o, exact);

    // Each malformed text must be refused: empty, only two lines, a word in place of a number,
    // NaN, and a value that overflows a double. Streaming `bad` names the case that failed.
    for (const char* bad : {"", "1\n2\n", "1\nx\n3\n", "nan\n1\n2\n", "1e999\n0\n0\n"}) {
        WriteFileBytes(path, bad);
        EXPECT_FALSE(sfm::ReadLocalOrigin(path, &o)) << bad;
    }
    // Windows line endings are accepted, so a carriage return left at a line's end must not spoil
    // the number.
    WriteFileBytes(path, "1\r\n2\r\n3\r\n");
    ASSERT_TRUE(sfm::ReadLocalOrigin(path, &o));
    EXPECT_EQ(o, Eigen::Vector3d(1, 2, 3));
    EXPECT_FALSE(sfm::ReadLocalOrigin(dir.file("none.txt"), &o));
    // A folder exists but is not a readable file, so reading it fails like a missing file does.
    EXPECT_FALSE(sfm::ReadLocalOrigin(dir.path().string(), &o));  // a folder
}

TEST(SfmConvert, RunsTheConverterWithoutAShell)
{
    TempDir dir;
    // A converter that records its arguments, copies -i to -o, and fails on request.
    const std::string tool = dir.file(sfm::kConvertProgram);
    // The script finds its case by $4, which is the -o path, because arguments arrive as -i, in,
    // -o, out. It writes each argument on its own line to `args`, beside itself.
    WriteFileBytes(tool,
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                   "[ \"$4\" = \"$(dirname \"$0\")/fail.json\" ] && exit 3\n"
                   "[ \"$4\" = \"$(dirname \"$0\")/silent.json\" ] && exit 0\n"
                   "[ \"$4\" = \"$(dirname \"$0\")/empty.json\" ] && : > \"$4\" && exit 0\n"
                   "[ \"$4\" = \"$(dirname \"$0\")/quiet.json\" ] && exec sleep 60\n"
                   "[ \"$4\" = \"$(dirname \"$0\")/busy.json\" ] && while :; do :; done\n"
                   // Wrappers that do not exec: their own child works, or sleeps.
                   "[ \"$4\" = \"$(dirname \"$0\")/wrapped.json\" ] && { sh \"$(dirname \"$0\")/work\" 1500; cp \"$2\" \"$4\"; exit; }\n"
                   "[ \"$4\" = \"$(dirname \"$0\")/wrapped-quiet.json\" ] && "
                   "{ sleep 60 & echo $! > \"$(dirname \"$0\")/sleeper\"; wait; exit; }\n"
                   "cp \"$2\" \"$4\"\n");
    // Without the execute bit the script could not be started at all.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // Works for $1 ms, starting a process every turn.
    WriteFileBytes(dir.file("work"), "end=$(( $(date +%s%N) / 1000000 + $1 ))\n"
                                     "while [ $(( $(date +%s%N) / 1000000 )) -lt $end ]; do :; done\n");
    // Both spellings of the folder must give the same program path.
    EXPECT_EQ(sfm::ConvertProgramPath(dir.path().string()), tool);
    EXPECT_EQ(sfm::ConvertProgramPath(dir.dir()), tool);
    // With no folder, only the bare program name is returned.
    EXPECT_EQ(sfm::ConvertProgramPath(""), "openMVG_main_ConvertSfM_DataFormat");

    // A space, a semicolon and $HOME would split or expand under a shell. The args file must show
    // the name arrived whole and unchanged.
    const std::string in = dir.file("a b;$HOME.bin");
    WriteFileBytes(in, "scene");
    std::string error;
    ASSERT_TRUE(sfm::ConvertSfmData(tool, in, dir.file("out.json"), {"-E"}, &error)) << error;
    EXPECT_EQ(ReadFileBytes(dir.file("out.json")), "scene");
    // The order is fixed: -i and the input, -o and the output, then the extra arguments.
    EXPECT_EQ(ReadFileBytes(dir.file("args")), "-i\n" + in + "\n-o\n" + dir.file("out.json") + "\n-E\n");

    EXPECT_FALSE(sfm::ConvertSfmData(tool, in, dir.file("fail.json"), {}, &error));
    EXPECT_EQ(error, tool + " が終了コード 3 で終了しました。");
    // An old output does not pass for the converter's when it writes nothing.
    WriteFileBytes(dir.file("silent.json"), "stale");
    // The file already holds "stale" and the converter exits 0 without touching it. The call still
    // fails, so a leftover output never counts as the converter's.
    EXPECT_FALSE(sfm::ConvertSfmData(tool, in, dir.file("silent.json"), {}, &error));
    EXPECT_EQ(error, tool + " が " + dir.file("silent.json") + " を書きませんでした。");
    EXPECT_FALSE(sfm::ConvertSfmData(dir.file("missing"), in, dir.file("x.json"), {}, &error));
    EXPECT_EQ(error, dir.file("missing") + " を起動できません。");
    // An output that exists but has zero bytes is refused.
    EXPECT_FALSE(sfm::ConvertSfmData(tool, in, dir.file("empty.json"), {}, &error));
    EXPECT_EQ(error, tool + " が書いた " + dir.file("empty.json") + " は空です。");

    // A converter that hangs, quiet or busy, is ended at its limit.
    const sfm::ConvertLimits limits{300, 1500};
    // The limits are 300 ms without activity and 1500 ms in all; the message shows them as 0.3 and
    // 1.5 seconds. `exec sleep` does nothing, so the idle limit ends it.
    EXPECT_FALSE(sfm::ConvertSfmData(tool, in, dir.file("quiet.json"), {}, &error, limits));
    EXPECT_NE(error.find("0.3 秒間何もしなかったため終了させました。"), std::string::npos) << error;
    // The busy loop keeps working, so the idle limit never fires, and the 1.5 s total limit ends
    // it instead.
    EXPECT_FALSE(sfm::ConvertSfmData(tool, in, dir.file("busy.json"), {}, &error, limits));
    EXPECT_NE(error.find("1.5 秒を超えても終わらなかったため終了させました。"), std::string::npos) << error;

    // A wrapper's working child keeps the converter alive; an idle wrapper is ended with its child.
    const sfm::ConvertLimits quiet{300, 60000};
    // The wrapper itself only waits, but its child `work` keeps starting processes for 1500 ms.
    // That counts as activity, so with only the 300 ms idle limit in play the run finishes and
    // copies its output.
    EXPECT_TRUE(sfm::ConvertSfmData(tool, in, dir.file("wrapped.json"), {}, &error, quiet)) << error;
    // The wrapper waits on a backgrounded `sleep 60`, so neither it nor its child does anything,
    // and the idle limit fires.
    EXPECT_FALSE(sfm::ConvertSfmData(tool, in, dir.file("wrapped-quiet.json"), {}, &error, quiet));
    EXPECT_NE(error.find("0.3 秒間何もしなかったため終了させました。"), std::string::npos) << error;
    const pid_t sleeper = static_cast<pid_t>(std::stol(ReadFileBytes(dir.file("sleeper"))));
    // The sleeper's pid, saved by the script, must be gone within a second, so ending the
    // converter also ended its child.
    EXPECT_TRUE(testing_support::GoneWithin(sleeper, 1000));
}
