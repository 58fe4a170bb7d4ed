// The text cloud import on any bytes. The first ten bytes choose the settings the format
// dialog would give (three or six fields, survey axes, header lines, removed columns up to
// the largest number, the colour rule, small parse blocks); the rest is the file.
#include "FuzzSupport.h"

#include "view/cloudio/TextCloudImport.h"

#include <cstring>

namespace {
std::string g_path;

std::uint32_t Word(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InstallQuietServices();
    g_path = fuzz::ScratchFolder() + "in.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = 11;
    if (size < kHeader)
        return 0;
    cloudio::TextImportSettings s;
    s.fields = (data[0] & 1) ? 3 : 6;
    s.survey = (data[0] & 2) != 0;
    s.firstLineMayBeHeader = (data[0] & 4) == 0;
    s.colourDepth = (data[0] & 8) ? cloudio::ColourDepthRule::AnyAbove255 : cloudio::ColourDepthRule::RedAtLeast256;
    s.skipLines = data[1] % 8;
    s.skipColumnFrom = Word(data + 2);
    s.skipColumnTo = Word(data + 6);
    s.blockBytes = data[10] ? 16u * data[10] : 0;
    fuzz::WriteInput(g_path, data + kHeader, size - kHeader);
    fuzz::CheckLoadedCloud(cloudio::ImportTextCloud({g_path}, s));
    return 0;
}
