/*
 * Turns the points tool's local points into text in absolute coordinates, for a CSV file or the
 * clipboard. It also runs the two commands, which check that there are points, ask the user and
 * report the outcome with a message. Both texts are built row by row by AppendRow, which writes
 * the three coordinates with three decimals and puts y first for the survey order.
 */
#include "view/cloudio/PickedPoints.h"

#include "platform/Services.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/NumberText.h"

namespace cloudio {

namespace {

// With survey the first column is y and the second x; the separator is chosen by the caller.
void AppendRow(std::string& s, const Point& p, const Offset& offset, bool survey, char sep)
{
    const Eigen::Vector3d a = Absolute(p, offset);
    AppendFixed(s, survey ? a.y() : a.x(), 3);
    s += sep;
    AppendFixed(s, survey ? a.x() : a.y(), 3);
    s += sep;
    AppendFixed(s, a.z(), 3);
}

}  // namespace

std::string PickedPointsCsvText(const PickedPointList& points, const Offset& offset, bool survey)
{
    std::string s = "X,Y,Z\r\n";
    for (const Point& p : points) {
        AppendRow(s, p, offset, survey, ',');
        s += "\r\n";
    }
    return s;
}

std::string PickedPointsClipboardText(const PickedPointList& points, const Offset& offset)
{
    std::string s;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The separator goes before every row but the first, so the last row has no line end.
        if (i > 0)
            s += "\r\n";
        AppendRow(s, points[i], offset, true, '\t');
    }
    return s;
}

bool WritePickedPointsCsv(const PickedPointList& points, const Offset& offset, const std::string& path, bool survey)
{
    platform::AtomicFile out(path);
    // Counts as written only when both Write and Commit succeed.
    return out.Write(PickedPointsCsvText(points, offset, survey)) && out.Commit();
}

bool SavePointsCsv(const PickedPointList* points, const Offset& offset, const std::function<bool(bool&)>& askSurvey)
{
    if (!points || points->empty()) {
        platform::Message(msg::kNoPickedPoints);
        return false;
    }
    std::string path;
    if (!platform::Dialogs().SaveFile("指定点の座標をCSVに保存", "CSV Files (*.csv);;All Files (*)", "", path))
        return false;
    const std::size_t slash = path.rfind('/');
    // The '.' is sought only after the last '/', so a dot in a folder name does not count: for
    // a/b.c/name, ".csv" is still added.
    if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        path += ".csv";
    // survey starts true; askSurvey may change it, and a false return cancels without writing.
    bool survey = true;
    if (!askSurvey || !askSurvey(survey))
        return false;
    const bool ok = WritePickedPointsCsv(*points, offset, path, survey);
    platform::Message(std::string(ok ? msg::kCsvDone : msg::kCsvFailed) + path);
    return ok;
}

bool CopyPointsToClipboard(const PickedPointList* points, const Offset& offset)
{
    if (!points || points->empty()) {
        platform::Message(msg::kNoPickedPoints);
        return false;
    }
    if (!platform::Clipboard().SetText(PickedPointsClipboardText(*points, offset))) {
        platform::Message(msg::kClipboardFailed);
        return false;
    }
    platform::Message(msg::kClipboardDone);
    return true;
}

}  // namespace cloudio
