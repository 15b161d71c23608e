# Installs the build into a scratch prefix and checks that the installed pieces find each other:
# the metadata's launchable is an installed desktop entry, and the entry's Icon= names an icon
# installed at every size the theme is given.
#
#   cmake -DBUILD_DIR=<build dir> -DTREE=<scratch dir> -P check_installed_tree.cmake

file(REMOVE_RECURSE "${TREE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${TREE}/usr"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

# The program loads its shell module from ../lib/quorvane/ beside its own folder.
if(NOT EXISTS "${TREE}/usr/bin/quorvane" OR NOT EXISTS "${TREE}/usr/lib/quorvane/quorvane-gtk.so")
  message(FATAL_ERROR "the program or its shell module is not installed where it looks")
endif()

# validate-tree fails on a launchable desktop-id that is not installed beside the metadata.
execute_process(COMMAND appstreamcli validate-tree --no-net "${TREE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree failed: ${rc}")
endif()

file(GLOB entries "${TREE}/usr/share/applications/*.desktop")
list(LENGTH entries count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one installed desktop entry, found: ${entries}")
endif()
file(STRINGS "${entries}" icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
set(hicolor "${TREE}/usr/share/icons/hicolor")
foreach(file IN ITEMS 32x32/apps/${icon}.png 128x128/apps/${icon}.png 256x256/apps/${icon}.png
                      scalable/apps/${icon}.svg)
  if(NOT EXISTS "${hicolor}/${file}")
    message(FATAL_ERROR "the desktop entry's icon '${icon}' is not installed as ${file}")
  endif()
endforeach()
