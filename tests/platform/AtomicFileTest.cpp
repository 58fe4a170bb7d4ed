#include "platform/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

std::size_t FilesIn(const TempDir& dir)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
}

}  // namespace

// Every save cleans its folder of leftovers: one still writing there is no leftover.
TEST(AtomicFile, ASaveLeavesTheTemporaryOfOneStillWritingAlone)
{
    TempDir dir;
    platform::AtomicFile first(dir.file("cloud.ply"));
    ASSERT_TRUE(first.Write("first"));
    {
        platform::AtomicFile second(dir.file("project.tvp"));
        ASSERT_TRUE(second.Write("second"));
        ASSERT_TRUE(second.Commit());
    }
    platform::AtomicFile::RemoveLeftovers(dir.dir());
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(ReadFileBytes(dir.file("cloud.ply")), "first");
    EXPECT_EQ(ReadFileBytes(dir.file("project.tvp")), "second");
    EXPECT_EQ(FilesIn(dir), 2u);
}

// Earlier versions named a temporary after its target and their process: removed once that
// process has ended, kept while it runs; a user's file of a like name is not touched.
TEST(AtomicFile, OldTemporariesGoOnceTheirProcessHasEnded)
{
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    TempDir dir;
    const std::string gone = dir.file("scene_dense.ply.~" + std::to_string(ended) + "-3");
    const std::string running = dir.file("scene_dense.ply.~" + std::to_string(getpid()) + "-0");
    const std::string mine = dir.file("notes.~draft-1");
    for (const std::string& path : {gone, running, mine})
        WriteFileBytes(path, "x");
    platform::AtomicFile::RemoveLeftovers(dir.dir());
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(mine));
}
