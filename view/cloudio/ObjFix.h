// The copy of a textured OBJ mesh that the mesh loader can read: every material switch gets
// a normal to refer to, and texture index 0 (which the loader rejects) becomes 1.
#pragma once

#include <string>

namespace cloudio {

// The copy's path: the source's file name with "_collect" before its last four characters
// (mesh.obj gives mesh_collect.obj), in `folder` (with a trailing '/'), or beside the source
// when folder is empty.
std::string CollectObjPath(const std::string& source, const std::string& folder = {});

// Writes the copy: before every line holding "usemtl" the line "vn 0.000000 0.000000 0.000000";
// in every face line ("f " first) each "/0" becomes "/1"; other lines unchanged; lines end
// with CR LF. An empty target is filled with CollectObjPath(source, folder); pass a private
// scratch folder so that no file of the user's is overwritten. False when either file cannot
// be opened or written.
bool FixObjForTextureMesh(const std::string& source, std::string& target, const std::string& folder = {});

}  // namespace cloudio
