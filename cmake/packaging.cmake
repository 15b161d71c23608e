# Installation layout and the Debian package (make package).
#
# The desktop-file ID, the icon name and the AppStream ID are all the application identifier: the
# metadata's launchable names the entry, and the entry's Icon= names the installed icons.

include(GNUInstallDirs)

set(QUORVANE_APP_ID "app.quorvane.desktop")
set(QUORVANE_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

install(TARGETS quorvane RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The program looks for its shell module at ../lib/quorvane/ from its own folder.
install(TARGETS quorvane_gtk LIBRARY DESTINATION "lib/quorvane")

install(FILES "${QUORVANE_PACKAGING_DIR}/${QUORVANE_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${QUORVANE_PACKAGING_DIR}/${QUORVANE_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Icon themes look an icon up by name in one folder per size; the @2x file is the 256 px one.
set(_hicolor "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
set(_icons "${QUORVANE_PACKAGING_DIR}/icons")
install(FILES "${_icons}/32x32.png" DESTINATION "${_hicolor}/32x32/apps"
        RENAME "${QUORVANE_APP_ID}.png")
install(FILES "${_icons}/128x128.png" DESTINATION "${_hicolor}/128x128/apps"
        RENAME "${QUORVANE_APP_ID}.png")
install(FILES "${_icons}/128x128@2x.png" DESTINATION "${_hicolor}/256x256/apps"
        RENAME "${QUORVANE_APP_ID}.png")
install(FILES "${_icons}/icon.svg" DESTINATION "${_hicolor}/scalable/apps"
        RENAME "${QUORVANE_APP_ID}.svg")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quorvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane <desktop@quorvane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quorvane desktop app")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The native companion of the Quorvane web application: one window showing\n"
    "the hosted app, which can run git on your local repositories. It opens\n"
    "quorvane: links, so signing in from the browser completes in the app.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")  # quorvane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Library dependencies come from dpkg-shlibdeps; git is run as a program, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${QUORVANE_PACKAGING_DIR}/deb/postinst"
                                       "${QUORVANE_PACKAGING_DIR}/deb/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

if(QUORVANE_BUILD_TESTS)
  add_test(NAME packaging.desktop_entry
           COMMAND desktop-file-validate "${QUORVANE_PACKAGING_DIR}/${QUORVANE_APP_ID}.desktop")
  add_test(NAME packaging.metainfo
           COMMAND appstreamcli validate --no-net
                   "${QUORVANE_PACKAGING_DIR}/${QUORVANE_APP_ID}.metainfo.xml")
  add_test(NAME packaging.installed_tree
           COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DTREE=${PROJECT_BINARY_DIR}/installed-tree
                   -P "${QUORVANE_PACKAGING_DIR}/check_installed_tree.cmake")
  set_tests_properties(packaging.desktop_entry packaging.metainfo packaging.installed_tree
                       PROPERTIES LABELS packaging)
  # desktop-file-validate exits 0 on warnings and hints; the entry is meant to draw none.
  set_tests_properties(packaging.desktop_entry PROPERTIES FAIL_REGULAR_EXPRESSION ".")
endif()
