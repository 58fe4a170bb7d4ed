// Tovak: photogrammetric survey work, from photos and control points to sections and orthophotos.
#include "app/QueltApp.h"
#include "platform/QtServices.h"
#include "view/scene/PclScene.h"

#include <QApplication>
#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    // The 3D scene's OpenGL surface format must be set before the application object exists.
    scene::PrepareSceneSurfaceFormat();
    QApplication qapp(argc, argv);
    // Qt sets the C locale from the environment; numbers in files must keep '.' whatever it is.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Tovak");
    QApplication::setOrganizationName("Tovak_V1");
    platform::InstallQtServices();
    if (!platform::LoadQtTranslation())
        std::fprintf(stderr, "Tovak: Qt's Japanese translation is not installed (qttranslations5-l10n)\n");

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);

    CQueltApp app;
    if (!app.InitInstance(args))
        return 1;
    int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
