// Skivra: turns the pipeline's textured OBJ mesh into an orthophoto TIFF with a world file.
#include "converter/ObjModel.h"

int main(int argc, char* argv[])
{
    return skivra::RunConverter(argc, argv);
}
