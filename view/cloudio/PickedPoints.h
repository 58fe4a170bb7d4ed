// The picked-point exports: a CSV file and tab-separated clipboard text of the points of the
// points tool, in absolute coordinates.
#pragma once

#include "view/cloudio/CloudTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace cloudio {

// Local points as the points tool keeps them.
using PickedPointList = std::vector<Point>;

// "X,Y,Z" and one row per point with three decimals, y first with the survey system;
// every line ends with CR LF.
std::string PickedPointsCsvText(const PickedPointList& points, const Offset& offset, bool survey);

// One row per point: y, tab, x, tab, z with three decimals, rows separated by CR LF and no
// line end after the last. Always y first (survey order).
std::string PickedPointsClipboardText(const PickedPointList& points, const Offset& offset);

bool WritePickedPointsCsv(const PickedPointList& points, const Offset& offset, const std::string& path, bool survey);

// The CSV command: no points -> "指定点がありません。"; a save dialog (".csv" added to a name
// without extension); then askSurvey, which runs the text-format dialog without colour and
// gives the coordinate-system choice (false: cancelled); then the file and its message.
// True when written.
bool SavePointsCsv(const PickedPointList* points, const Offset& offset,
                   const std::function<bool(bool& survey)>& askSurvey);

// The clipboard command with its messages. True when the text was handed over.
bool CopyPointsToClipboard(const PickedPointList* points, const Offset& offset);

}  // namespace cloudio
