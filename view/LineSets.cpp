/*
 * Finds or creates named line sets, each new one starting with one line, and builds one-based
 * shape ids.
 */
#include "view/LineSets.h"

C3DLines& GetLineSet(LineSetMap& sets, const std::string& name)
{
    auto it = sets.find(name);
    if (it == sets.end()) {
        it = sets.emplace(name, C3DLines()).first;
        it->second.AddLine();
    }
    return it->second;
}

std::string MakeShapeId(const std::string& name, int a, int b)
{
    return name + std::to_string(a + 1) + "_" + std::to_string(b + 1);
}
