#include "MeshFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/wait.h>

using namespace skivra;
using converter_testing::QuadrantTexture;
using converter_testing::WriteMesh;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

const char* kSquare = "v 0 0 0\nv 10 0 0\nv 10 5 0\nv 0 5 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                      "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";

struct RunResult {
    int code;
    std::string out, err;
};

RunResult RunWith(const std::string& objPath)
{
    converter_testing::ResetImages();
    std::string arg0 = "Skivra", arg1 = objPath;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = RunConverter(2, argv);
    RunResult r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    converter_testing::ResetImages();
    return r;
}

std::vector<std::string> FilesIn(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
    // 10 x 5 box, 64 columns halved to 32: px = 10 / 32, py = -(5 / 16).
    EXPECT_EQ(ReadFileBytes(dir.file("mesh.tfw")), "0.312500000\r\n0.0\r\n0.0\r\n-0.312500000\r\n-0.156\r\n5.156");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"mesh.mtl", "mesh.obj", "mesh.tfw", "mesh.tif", "texture.png"}));
}

TEST(ConverterProgram, BadInputEndsWithOneErrorLineAndNoOutputFiles)
{
    using Spoil = std::function<void(const TempDir&)>;
    auto replace = [](const char* name, const char* bytes) {
        return [=](const TempDir& d) { WriteFileBytes(d.file(name), bytes); };
    };
    auto remove = [](const char* name) { return [=](const TempDir& d) { std::filesystem::remove(d.file(name)); }; };
    auto folder = [](const char* name) {
        return [=](const TempDir& d) { std::filesystem::create_directory(d.file(name)); };
    };
    struct Case {
        const char* name;
        std::string body;
        Spoil spoil;
        std::string message;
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
             folder("mesh.tfw")(d);
             replace("mesh.tif", "the earlier good orthophoto")(d);
         },
         "cannot write world file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string obj = WriteMesh(dir, c.body, QuadrantTexture(8));
        if (c.spoil)
            c.spoil(dir);
        std::vector<std::string> before = FilesIn(dir);
        std::string oldTif = ReadFileBytes(dir.file("mesh.tif"));
        RunResult r = RunWith(obj);
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.find("end."), std::string::npos) << c.name;
        EXPECT_EQ(FilesIn(dir), before) << c.name;
        EXPECT_EQ(ReadFileBytes(dir.file("mesh.tif")), oldTif) << c.name;
    }
}

TEST(ConverterProgram, WithoutArgumentPrintsTheErrorLineAndExitsWithOne)
{
    const char* bin = std::getenv("TOVAK_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string command = "cd '" + dir.path().string() + "' && '" + bin + "/Skivra' >'" + out + "' 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFileBytes(out), "error: prease set input file path\n");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.txt"});
}
