// main() of the tests that show the real 3D scene: its OpenGL format comes before the
// application object, and numbers keep '.' whatever the locale.
#include "view/scene/PclScene.h"

#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    scene::PrepareSceneSurfaceFormat();
    QApplication qapp(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
