/*
 * Checks ReadRegularFile and ReadRegularFileStart against a table holding a ten-byte file, an
 * empty file, a named pipe, the folder itself and a missing name, each with a byte limit. The
 * whole read fails on a file longer than its limit, while the start read returns the first limit
 * bytes; both reject anything that is not a regular file and leave the output empty on failure.
 */
#include "platform/RegularFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

TEST(RegularFile, ReadsRegularFilesOnlyAndNoMoreThanAsked)
{
    TempDir dir;
    WriteFileBytes(dir.file("ten"), "0123456789");
    WriteFileBytes(dir.file("empty"), "");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);  // nobody writes: opening it to read would wait
    const struct {
        const char* name;
        std::uint64_t limit;
        bool ok, okStart;
        const char *whole, *start;
    } cases[] = {
        {"ten", 10, true, true, "0123456789", "0123456789"},
        {"ten", 100, true, true, "0123456789", "0123456789"},
        {"ten", 4, false, true, "", "0123"},
        {"empty", 0, true, true, "", ""},
        {"pipe", 10, false, false, "", ""},
        {".", 10, false, false, "", ""},  // the folder itself
        {"missing", 10, false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " up to " + std::to_string(c.limit));
        // Preset so the test shows the output is cleared even when the read fails.
        std::string bytes = "left over";
        EXPECT_EQ(platform::ReadRegularFile(dir.file(c.name), c.limit, &bytes), c.ok);
        EXPECT_EQ(bytes, c.whole);
        bytes = "left over";
        EXPECT_EQ(platform::ReadRegularFileStart(dir.file(c.name), c.limit, &bytes), c.okStart);
        EXPECT_EQ(bytes, c.start);
    }
}

}  // namespace
