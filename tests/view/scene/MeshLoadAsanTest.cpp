// Opening a textured mesh never reads past an array, whatever its writer put in it. The load
// runs in a child process under AddressSanitizer: the mesh reader and the mesh's actors are
// compiled with its checks and with the standard library's checked indexing, and for PCL, VTK
// and Qt as they are built its allocator puts guard zones around every block and its memcpy
// and the like report a copy that strays into them.
#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/TexturedSquare.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::ObjStyle;

namespace {

testing_support::ProgramRun RunChild(const std::vector<std::string>& args)
{
    const char* bin = std::getenv("TOVAK_TEST_BIN_DIR");
    std::vector<std::string> command{"env",
                                     // Leaks and mixed allocators of the libraries are not at issue here.
                                     "ASAN_OPTIONS=detect_leaks=0:alloc_dealloc_mismatch=0:new_delete_type_mismatch=0",
                                     std::string(bin ? bin : ".") + "/mesh_load_child"};
    command.insert(command.end(), args.begin(), args.end());
    return testing_support::RunCommand(command);
}

}  // namespace

TEST(MeshLoadUnderAsan, NoWritersMeshMakesTheLoadReadPastAnArray)
{
    testing_support::TempDir dir;
    // The control: PCL's loader on the file with one normal line before its material.
    const std::string normalLine = testing_support::WriteTexturedSquare(dir, "normal-line", ObjStyle::NormalBeforeMaterial);
    const testing_support::ProgramRun control = RunChild({"--pcl-reader", normalLine});
    EXPECT_NE(control.printed.find("AddressSanitizer: heap-buffer-overflow"), std::string::npos) << control.printed;

    std::vector<std::string> meshes{normalLine};
    const struct {
        const char* name;
        ObjStyle style;
    } writers[] = {{"texturing", ObjStyle::Texturing},
                   {"normals", ObjStyle::TexturingWithNormals},
                   {"shared", ObjStyle::SharedIndices},
                   {"two", ObjStyle::TwoMaterials}};
    for (const auto& w : writers)
        meshes.push_back(testing_support::WriteTexturedSquare(dir, w.name, w.style));
    const testing_support::ProgramRun run = RunChild(meshes);
    EXPECT_EQ(run.printed.find("AddressSanitizer"), std::string::npos) << run.printed;
    EXPECT_EQ(run.exitCode, 0) << run.printed;
    for (const std::string& mesh : meshes)
        EXPECT_NE(run.printed.find("shown " + mesh), std::string::npos) << mesh;
}
