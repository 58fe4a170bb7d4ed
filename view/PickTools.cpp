/*
 * Turns a Shift-click into an edit of one named line set in the document. ApplyPick chooses the
 * set and the rule from the tool mode, and each rule grows or shrinks that set's current polyline.
 * A left click appends the point and a right click takes the last one off. The outcome names the
 * set to draw again, is empty when nothing changed, and for the section tool also asks for the
 * near points to be shown again.
 */
#include "view/PickTools.h"

namespace {

// Callers reach this only with an empty current polyline and current above 0, so the first
// polyline is never dropped.
void RemoveEmptyCurrentLine(C3DLines& set)
{
    set.lines.pop_back();
    --set.current;
}

PickOutcome PickPoints(C3DLines& set, bool left, const LinePoint3& p)
{
    Polyline3* line = set.GetCurrentLine();
    if (!line)
        line = &set.AddLine();
    if (left) {
        line->push_back(p);
        return {"points", false};
    }
    if (line->empty())
        return {};
    line->pop_back();
    return {"points", false};
}

PickOutcome PickArrows(C3DLines& set, bool left, const LinePoint3& p)
{
    Polyline3* line = set.GetCurrentLine();
    if (left) {
        // Each distance is a two-point polyline: once the current one holds two points, the next
        // left click starts another.
        if (!line || line->size() > 1)
            line = &set.AddLine();
        line->push_back(p);
        return {"arrows", false};
    }
    if (!line)
        return {};
    if (!line->empty()) {
        line->pop_back();
        return {"arrows", false};
    }
    // An empty current distance is dropped so the next right click undoes the previous one; the
    // outcome stays empty, so nothing is drawn again.
    if (set.current > 0)
        RemoveEmptyCurrentLine(set);
    return {};
}

PickOutcome PickPolyline(C3DLines& set, const std::string& name, bool highlight, bool left, bool hit,
                         const LinePoint3& p)
{
    Polyline3* line = set.GetCurrentLine();
    if (left) {
        if (!hit)
            return {};
        if (!line)
            line = &set.AddLine();
        if (!line->empty() && line->back().x == p.x && line->back().y == p.y && line->back().z == p.z)
            return {};
        line->push_back(p);
        return {name, highlight};
    }
    // A right click on an empty polyline after the first steps back to the previous polyline and
    // takes its last point.
    if (line && line->empty() && set.current > 0) {
        RemoveEmptyCurrentLine(set);
        line = set.GetCurrentLine();
    }
    if (!line || line->empty())
        return {"", highlight};
    line->pop_back();
    return {name, highlight};
}

}  // namespace

PickOutcome ApplyPick(LineSetMap& sets, int toolMode, bool left, bool hit, const LinePoint3& point)
{
    switch (toolMode) {
    case 2: return PickPoints(GetLineSet(sets, "points"), left, point);
    case 3: return PickArrows(GetLineSet(sets, "arrows"), left, point);
    case 7: return PickPolyline(GetLineSet(sets, "sec"), "sec", true, left, hit, point);
    case 10: return PickPolyline(GetLineSet(sets, "multisec"), "multisec", false, left, hit, point);
    default: return {};
    }
}
