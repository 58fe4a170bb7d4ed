# Debian 12 packages; scripts/install-deps.sh installs them.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs aruco)
find_package(exiv2 REQUIRED CONFIG)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(Threads REQUIRED)
if(TOVAK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# PCL and VTK are slow to find and to compile against: only the 3D scene asks for them.
macro(tovak_find_pcl_vtk)
  if(NOT TARGET VTK::GUISupportQt)
    find_package(VTK 9 REQUIRED COMPONENTS GUISupportQt RenderingOpenGL2 RenderingCore
      RenderingFreeType InteractionStyle RenderingAnnotation IOImage)
    find_package(PCL 1.12 REQUIRED COMPONENTS common io visualization)
  endif()
endmacro()

# picojson is header-only without a package config.
find_path(PICOJSON_INCLUDE_DIR picojson.h REQUIRED)
