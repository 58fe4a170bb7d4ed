// The main of every test that shows the 3D scene: the scene's GL surface format is set before
// the application is made, and numbers are read and written in the "C" form.
#pragma once

#include "view/scene/PclScene.h"

#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

namespace testing_support {

inline int RunSceneTests(int argc, char** argv)
{
    scene::PrepareSceneSurfaceFormat();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace testing_support
