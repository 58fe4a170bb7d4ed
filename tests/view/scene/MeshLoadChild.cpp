// Opens the textured meshes named on its command line in a shown scene and draws each, for a
// test that runs it under AddressSanitizer. With --pcl-reader it reads the one file with PCL's
// OBJ loader instead: a normal line too few for the vertices makes that loader copy past the
// end of the normals, which shows that the checks see such reads in the libraries.
#include "view/cloudio/ObjMesh.h"
#include "view/scene/PclScene.h"

#include <pcl/TextureMesh.h>
#include <pcl/io/vtk_lib_io.h>

#include <QApplication>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--pcl-reader") == 0) {
        pcl::TextureMesh mesh;
        std::printf("read %d points\n", pcl::io::loadPolygonFileOBJ(argv[2], mesh));
        return 0;
    }
    scene::PrepareSceneSurfaceFormat();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QWidget host;
    host.resize(400, 300);
    scene::PclScene scene(&host);
    scene.Widget()->resize(400, 300);
    host.show();
    QApplication::processEvents();
    for (int i = 1; i < argc; ++i) {
        cloudio::TexturedMesh mesh;
        std::string error;
        if (!cloudio::ReadTexturedObj(argv[i], mesh, error) || !scene.AddTextureMesh(std::move(mesh), error)) {
            std::printf("%s\n", error.c_str());
            return 2;
        }
        scene.Render();
        QApplication::processEvents();
        std::printf("shown %s\n", argv[i]);
    }
    return 0;
}
