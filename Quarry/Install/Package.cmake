# The Debian package of the whole product (`make package`): everything `cmake --install` lays
# out, under /usr. The linked libraries' packages come from dpkg-shlibdeps; what the programs
# load at run time without linking it is named here: libcurl, libcrypto and libsystemd (opened
# on first use; quarryctl posts desktop notices through sd-bus), the app's QML modules, the Qt
# platform plugins and its fonts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarry)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quarry")
set(CPACK_PACKAGE_CONTACT "Quarry maintainers <maintainers@quarry.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find sales leads among public posts on X")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "Quarry runs saved monitors that search X for posts, judges them and keeps\n\
the leads it finds in a local store. It has a desktop app and quarryctl, a\n\
command line with an MCP server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped programs, as Debian ships them (the release build has no debug information to keep).
set(CPACK_STRIP_FILES ON)
# Every remote address is https, checked against the system's certificate authorities. The
# Quick Window module is imported by the graphical effects; no view uses Quick Dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ca-certificates, libcurl4, libssl3, libsystemd0, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-window, \
qml6-module-qt5compat-graphicaleffects, qt6-qpa-plugins, \
fonts-inter, fonts-dejavu-core, fonts-material-design-icons-iconfont")
# Links open in the browser and "Open Terminal" opens one through xdg-open; without it the app
# says that no opener was found.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Only what the install rules name goes in; the benchmarks and tests are never installed.
include(CPack)
