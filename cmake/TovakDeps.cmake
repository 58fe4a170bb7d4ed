# Debian 12 packages; scripts/install-deps.sh installs them.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs aruco)
find_package(exiv2 REQUIRED CONFIG)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(Threads REQUIRED)
find_package(PROJ REQUIRED CONFIG)
# libtiff writes the orthophoto a strip at a time (libtiff-dev).
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
if(TOVAK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# PCL and VTK are found here, at the top, so that their imported targets are visible to every
# target that links a library built on them. They are slow to compile against: only the cloud
# formats and the 3D scene include them.
find_package(VTK 9 REQUIRED COMPONENTS GUISupportQt RenderingOpenGL2 RenderingCore
  RenderingFreeType InteractionStyle RenderingAnnotation IOImage)
find_package(PCL 1.12 REQUIRED COMPONENTS common io visualization)
macro(tovak_find_pcl_vtk)
endmacro()

# picojson and RapidJSON are header-only; picojson has no package config.
find_path(PICOJSON_INCLUDE_DIR picojson.h REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)

# xxHash digests a dense cloud's rows as fast as they are read (libxxhash-dev).
find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
find_library(XXHASH_LIBRARY xxhash REQUIRED)
