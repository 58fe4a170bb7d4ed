// The scene files the reconstruction wrote, kept as fixtures.
#pragma once

#include "support/TempDir.h"

#include <cstdlib>
#include <string>
#include <vector>

inline std::string SfmFixture(const std::string& name)
{
    return std::string(std::getenv("TOVAK_TEST_DATA")) + "/reconstruction/" + name;
}

// The real tools' scene without GPS ("sfm_data_no_gps.json", given as text) with a key given a
// second time in one object, before the first, where the fit reads: each case names that key.
struct SceneWithAKeyTwice {
    const char* what;
    std::string text;
    const char* key;
};

inline std::vector<SceneWithAKeyTwice> ScenesWithAKeyTwice(const std::string& scene)
{
    auto twice = [&scene](const std::string& at, const std::string& copy) {
        std::string t = scene;
        t.insert(t.find(at), copy);
        return t;
    };
    return {
        {"a landmark's position", twice("\"X\": [\n     0.9853", "\"X\": [1, 2, 3], "), "X"},
        {"a pose's centre", twice("\"center\": [\n     0.0143", "\"center\": [1, 2, 3], "), "center"},
        {"a landmark's value",
         twice("\"value\": {\n    \"X\"", "\"value\": {\"X\": [1, 2, 3], \"observations\": []}, "), "value"},
        {"the root's poses", twice("\"extrinsics\"", "\"extrinsics\": [], "), "extrinsics"},
        {"a view's file name", twice("\"filename\": \"view_11.jpg\"", "\"filename\": \"x.jpg\", "), "filename"},
        {"a member the scene does not read",
         twice("\"sfm_data_version\"", "\"sfm_data_version\": \"0.2\", "), "sfm_data_version"},
        {"a key spelt with an escape", twice("\"X\": [\n     0.9853", "\"\\u0058\": [1, 2, 3], "), "X"},
    };
}
