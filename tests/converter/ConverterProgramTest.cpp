/*
 * Drives the mesh-to-orthophoto converter through RunConverter in the same process, and once as
 * the built Skivra program through a shell. Each case writes a mesh, its material file and a
 * texture into a fresh TempDir with WriteMesh, may spoil one of them, then runs with the OBJ path
 * and optional arguments. Successful runs are checked for exit code 0, the four progress lines, a
 * 32 x 16 TIFF and the exact world-file text. Failing runs are checked for exit code 1, a single
 * "error: " line on stderr and a folder left exactly as it was.
 */
#include "MeshFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/wait.h>

using namespace skivra;
using converter_testing::FilesIn;
using converter_testing::QuadrantTexture;
using converter_testing::WriteMesh;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// A 10 x 5 rectangle in the z = 0 plane, made of two triangles, with texture coordinates at the
// four corners of the texture.
const char* kSquare = "v 0 0 0\nv 10 0 0\nv 10 5 0\nv 0 5 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                      "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";

struct RunResult {
    int code;
    std::string out, err;
};

// more is taken by value, and the program name and OBJ path are put in front of it, so argv[0] is
// "Skivra" and argv[1] is the OBJ.
RunResult RunWith(const std::string& objPath, std::vector<std::string> more = {})
{
    converter_testing::ResetImages();
    more.insert(more.begin(), {"Skivra", objPath});
    std::vector<char*> argv;
    // The pointers point into the strings of more, which lives until RunWith returns.
    for (std::string& a : more)
        argv.push_back(a.data());
    // A null entry ends argv, as it does for main.
    argv.push_back(nullptr);
    // Capture starts before the run, and each GetCaptured call ends it, so every run gets its own
    // output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = RunConverter(int(more.size()), argv.data());
    RunResult r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    // Called on both sides of the run, so no run starts with, or leaves behind, images from
    // another run.
    converter_testing::ResetImages();
    return r;
}

}  // namespace

TEST(ConverterProgram, WritesTiffAndWorldFileBesideTheObj)
{
    TempDir dir;
    RunResult r = RunWith(WriteMesh(dir, kSquare, QuadrantTexture(64)));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Loading obj...\nCreating Ortho Mosaic...\nSave Ortho Tiff...\nend.\n");
    EXPECT_EQ(r.err, "");
    cv::Mat tif = cv::imread(dir.file("mesh.tif"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(tif.size(), cv::Size(32, 16));
    EXPECT_EQ(tif.type(), CV_8UC3);
    // 10 x 5 box drawn 64 x 32 at s = 6.4 * 0.9999999 and halved: A = 2 / s, C = 0.5 / s,
    // F = (32 - 1.5) / s.
    EXPECT_EQ(ReadFileBytes(dir.file("mesh.tfw")), "0.312500031\r\n0.0\r\n0.0\r\n-0.312500031\r\n0.078\r\n4.766");
    // Only the TIFF and the world file are added, and no temporary file stays beside them.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"mesh.mtl", "mesh.obj", "mesh.tfw", "mesh.tif", "texture.png"}));
}

TEST(ConverterProgram, TheWorldFileIsMovedByTheLocalOriginIntoTheUsersFrame)
{
    // The same 10 x 5 box: local translation terms 0.078 and 4.766.
    const std::string local = "0.312500031\r\n0.0\r\n0.0\r\n-0.312500031\r\n";
    struct Case {
        const char* name;
        const char* originFile;  // nullptr: no such file
        std::string translation;
    } cases[] = {
        {"no file: a scene without GPS or GCPs", nullptr, "0.078\r\n4.766"},
        {"a zone 9 origin", "-6900.123456\n-35000.987654\n40.5\n", "-6900.045\r\n-34996.222"},
        {"CR LF, whole metres", "-6900\r\n-35000\r\n40\r\n", "-6899.922\r\n-34995.234"},
        // ECEF metres: the millimetres survive the large coordinates.
        {"geocentric", "-3959757.8766\n3352998.4312\n3697850.0043\n", "-3959757.798\r\n3353003.197"},
    };
    // Worked through for "a zone 9 origin": -6900.123456 + 0.078125 = -6900.045331 and
    // -35000.987654 + 4.765625 = -34996.222029, written to three decimals. The third value must be
    // present but does not change the translation.
    for (const Case& c : cases) {
        TempDir dir;
        const std::string obj = WriteMesh(dir, kSquare, QuadrantTexture(64));
        if (c.originFile)
            WriteFileBytes(dir.file("local_frame_origin.txt"), c.originFile);
        // --origin is passed in every case; where the file does not exist, the run still succeeds
        // with the local terms.
        RunResult r = RunWith(obj, {"--origin", dir.file("local_frame_origin.txt")});
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "Loading obj...\nCreating Ortho Mosaic...\nSave Ortho Tiff...\nend.\n") << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(ReadFileBytes(dir.file("mesh.tfw")), local + c.translation) << c.name;
        // The origin moves only the world file, and the image keeps its size.
        EXPECT_EQ(cv::imread(dir.file("mesh.tif")).size(), cv::Size(32, 16)) << c.name;
    }
}

TEST(ConverterProgram, BadInputEndsWithOneErrorLineAndNoOutputFiles)
{
    using Spoil = std::function<void(const TempDir&)>;
    // replace, remove and folder each build a function that spoils one file in the mesh folder.
    auto replace = [](const char* name, const char* bytes) {
        return [=](const TempDir& d) { WriteFileBytes(d.file(name), bytes); };
    };
    auto remove = [](const char* name) { return [=](const TempDir& d) { std::filesystem::remove(d.file(name)); }; };
    auto folder = [](const char* name) {
        return [=](const TempDir& d) { std::filesystem::create_directory(d.file(name)); };
    };
    // In "tiff cannot be written", a folder takes the name mesh.tif.partial.tif, and the run must
    // end with "cannot write image".
    struct Case {
        const char* name;
        std::string body;
        Spoil spoil;
        std::string message;
        std::vector<std::string> more = {};  // arguments after the OBJ; "@" stands for the folder
    } cases[] = {
        {"missing obj", kSquare, remove("mesh.obj"), "cannot open obj file"},
        {"no faces", "v 0 0 0\nv 1 1 0\nvt 0 0\n", nullptr, "no faces"},
        {"no vertices", "vt 0 0\nf 1/1 2/1 3/1\n", nullptr, "no faces"},
        {"zero width", "v 2 0 0\nv 2 5 0\nv 2 3 1\nvt 0 0\nf 1/1 2/1 3/1\n", nullptr, "no extent"},
        {"mtl without map_Kd", kSquare, replace("mesh.mtl", "newmtl m\nKd 1 1 1\n"), "no map_Kd in mtl file"},
        {"missing mtl", kSquare, remove("mesh.mtl"), "cannot open mtl file"},
        {"unreadable texture", kSquare, replace("texture.png", "not an image"), "cannot read texture"},
        {"tiff cannot be written", kSquare, folder("mesh.tif.partial.tif"), "cannot write image"},
        {"world file cannot be written", kSquare,
         [&](const TempDir& d) {
             // mesh.tfw is a folder, so the world file cannot be written, and the mesh.tif already
             // there must keep its bytes after the failure.
             folder("mesh.tfw")(d);
             replace("mesh.tif", "the earlier good orthophoto")(d);
         },
         "cannot write world file"},
        {"origin without z", kSquare, replace("local_frame_origin.txt", "-6900.5\n-35000\n"), "cannot read origin file",
         {"--origin", "@local_frame_origin.txt"}},
        {"origin not a number", kSquare, replace("local_frame_origin.txt", "x\ny\nz\n"), "cannot read origin file",
         {"--origin", "@local_frame_origin.txt"}},
        {"origin is a folder", kSquare, folder("local_frame_origin.txt"), "cannot read origin file",
         {"--origin", "@local_frame_origin.txt"}},
        {"origin without a path", kSquare, nullptr, "--origin needs a file path", {"--origin"}},
        {"unknown argument", kSquare, nullptr, "unknown argument: --orign", {"--orign", "@local_frame_origin.txt"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // An 8-pixel texture is enough, because no case gets as far as a good image.
        const std::string obj = WriteMesh(dir, c.body, QuadrantTexture(8));
        if (c.spoil)
            c.spoil(dir);
        // The file names and the old TIFF bytes before the run; after a failure, both must be
        // unchanged.
        std::vector<std::string> before = FilesIn(dir);
        std::string oldTif = ReadFileBytes(dir.file("mesh.tif"));
        std::vector<std::string> more = c.more;
        // A leading "@" is replaced by the path of that name in the case's folder.
        for (std::string& a : more)
            if (a[0] == '@')
                a = dir.file(a.substr(1));
        RunResult r = RunWith(obj, more);
        EXPECT_EQ(r.code, 1) << c.name;
        // rfind from position 0 matches only at the start, so stderr must begin with "error: ".
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // Exactly one newline, so the error is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.find("end."), std::string::npos) << c.name;
        EXPECT_EQ(FilesIn(dir), before) << c.name;
        EXPECT_EQ(ReadFileBytes(dir.file("mesh.tif")), oldTif) << c.name;
    }
}

// Runs the built program with no arguments, using an empty TempDir as the working directory and
// sending both stdout and stderr to out.txt. TOVAK_BIN_DIR must name the folder that holds Skivra.
TEST(ConverterProgram, WithoutArgumentPrintsTheErrorLineAndExitsWithOne)
{
    const char* bin = std::getenv("TOVAK_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string command = "cd '" + dir.path().string() + "' && '" + bin + "/Skivra' >'" + out + "' 2>&1";
    int status = std::system(command.c_str());
    // WEXITSTATUS means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFileBytes(out), "error: prease set input file path\n");
    // Nothing besides the redirected output appears in the working directory.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.txt"});
}
