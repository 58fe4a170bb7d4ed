// Built with the undefined-behaviour sanitizer: the first read of every file must not hand
// the C library the empty buffer's null data.
#include "view/cloudio/LineSource.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

struct Opened {
    explicit Opened(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Opened() { ::close(fd); }
    int fd;
};

TEST(LineSource, LinesOfEveryFileShape)
{
    TempDir dir;
    const std::string longLine(200000, 'x');  // longer than one read
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } const cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\r\n\r\n", {"a", ""}},
        {longLine + "\n1", {longLine, "1"}},
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir.file("f"), c.bytes);
        Opened file(dir.file("f"));
        cloudio::LineSource src(file.fd);
        std::vector<std::string> got;
        std::string_view line;
        while (src.NextLine(line))
            got.emplace_back(line);
        EXPECT_EQ(got, c.lines) << c.bytes.size() << " bytes";
        EXPECT_EQ(src.Position(), c.bytes.size());
        EXPECT_FALSE(src.Failed());

        // The same file in runs of whole lines.
        Opened again(dir.file("f"));
        cloudio::LineSource runs(again.fd);
        std::string joined;
        for (std::string_view text = runs.NextLines(16); !text.empty(); text = runs.NextLines(16)) {
            EXPECT_TRUE(text.back() == '\n' || runs.Position() == c.bytes.size());
            joined += text;
        }
        EXPECT_EQ(joined, c.bytes);
    }
}

}  // namespace
