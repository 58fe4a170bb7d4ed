// Writing the cloud with the offset added back: binary PLY and PCD, text, and LAS/LAZ through
// the LAS tool beside the program. Every file is written under a temporary name and renamed
// when complete, so a failed save never replaces a good file.
#pragma once

#include "view/cloudio/CloudTypes.h"

#include <string>

namespace cloudio {

enum class SaveResult { NoCloud, Saved, Failed };

// The choices of the text-format dialog in write mode.
struct TextExportFormat {
    bool survey = true;       // y (north) before x
    bool withColor = false;   // r, g, b after the coordinates
};

// By the extension: ".ply"/".PLY" binary PLY, ".pcd"/".PCD" binary PCD, ".las"/".LAS"/".laz"/
// ".LAZ" through the LAS tool; any other extension fails. No messages. The cloud itself is
// not changed. PLY holds x, y, z in double precision, so absolute coordinates keep their
// digits, and the colour in 8 bits; PCD is what PCL's binary writer gives for PointXYZRGB
// (single-precision x, y, z and the packed colour), which PCL-based tools read.
SaveResult SaveCloudByExtension(const Cloud* cloud, const Offset& offset, const std::string& path);

// SaveCloudByExtension with its messages: "点群ファイルの保存が完了しました",
// "点群ファイルの保存に失敗しました" or "点群がありません". True when saved.
bool SaveCloud(const Cloud* cloud, const Offset& offset, const std::string& path);

// Text without header: x,y,z[,r,g,b] (y,x,z with the survey system), coordinates with six
// decimals, lines ending with CR LF. No messages.
bool WriteTextCloud(const Cloud& cloud, const Offset& offset, const std::string& path,
                    const TextExportFormat& format);
// WriteTextCloud with the completion, failure or no-cloud message. True when written.
bool ExportTextCloud(const Cloud* cloud, const Offset& offset, const std::string& path,
                     const TextExportFormat& format);

// LAS point format 2 at millimetre scale through AppDir() + "lastools/txt2las64", the
// exchange text in a private scratch folder. False when the tool cannot start, exits
// non-zero (as for LAZ, which needs LAStools itself) or leaves no file. No messages.
bool WriteLasCloud(const Cloud& cloud, const Offset& offset, const std::string& path);
// WriteLasCloud with the completion, failure or no-cloud message. True when written.
bool ExportLasCloud(const Cloud* cloud, const Offset& offset, const std::string& path);

bool WritePlyCloud(const Cloud& cloud, const Offset& offset, const std::string& path);
bool WritePcdCloud(const Cloud& cloud, const Offset& offset, const std::string& path);

}  // namespace cloudio
