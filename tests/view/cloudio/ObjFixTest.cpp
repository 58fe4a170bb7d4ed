/*
 * Checks the copy FixObjForTextureMesh makes of an OBJ. CollectObjPath names it beside the source,
 * or in the folder given. In the copy every line ends with CR LF, a zero normal follows the
 * texture coordinates, and each /0 in a face line becomes /1, while comments and other faces pass
 * through.
 */
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/ObjFix.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

TEST(ObjFix, CopyNamesAndRewritesFacesAndMaterialSwitches)
{
    EXPECT_EQ(cloudio::CollectObjPath("/d/mesh.obj"), "/d/mesh_collect.obj");
    EXPECT_EQ(cloudio::CollectObjPath("/d/mesh.obj", "/tmp/s/"), "/tmp/s/mesh_collect.obj");

    testing_support::TempDir dir;
    const std::string src = dir.file("mesh.obj");
    WriteFileBytes(src, "mtllib mesh.mtl\nv 0 0 0\r\nvt 0.5 0.5\n  usemtl mat0\nf 1/0 2/0 3/0\nf 10/01//0\n"
                        "# f /0 stays\nf 4/5 6/7 8/9");
    platform::ScratchFolder scratch;
    std::string target;
    ASSERT_TRUE(cloudio::FixObjForTextureMesh(src, target, scratch.Path()));
    EXPECT_EQ(target, scratch.File("mesh_collect.obj"));
    EXPECT_EQ(ReadFileBytes(target),
              "mtllib mesh.mtl\r\nv 0 0 0\r\nvt 0.5 0.5\r\nvn 0.000000 0.000000 0.000000\r\n  usemtl mat0\r\n"
              "f 1/1 2/1 3/1\r\nf 10/11//1\r\n# f /0 stays\r\nf 4/5 6/7 8/9\r\n");

    std::string missing;
    // A missing source fails but still sets the target to the name it would have written.
    EXPECT_FALSE(cloudio::FixObjForTextureMesh(dir.file("none.obj"), missing));
    EXPECT_EQ(missing, dir.file("none_collect.obj"));
    std::string same = src;
    EXPECT_FALSE(cloudio::FixObjForTextureMesh(src, same));  // never truncates its own source
    std::string unwritable = dir.file("no/such/folder.obj");
    // A target in a folder that does not exist makes the fix fail.
    EXPECT_FALSE(cloudio::FixObjForTextureMesh(src, unwritable));
}

}  // namespace
