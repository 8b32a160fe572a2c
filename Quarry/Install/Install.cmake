# The installed layout: the app and quarryctl in bin/, the terms document in share/quarry/,
# the desktop entry and its icon where freedesktop menus look. The QML module and the symbol
# map are compiled into the app, so nothing else is read from share/ at run time.

# The terms the app shows, as the text compiled into it (the one source of their wording).
set(QUARRY_TERMS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/App/TermsDocument.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUARRY_TERMS_SOURCE})
file(READ ${QUARRY_TERMS_SOURCE} QUARRY_TERMS_CODE)
string(FIND "${QUARRY_TERMS_CODE}" "R\"terms(" QUARRY_TERMS_BEGIN)
string(FIND "${QUARRY_TERMS_CODE}" ")terms\"" QUARRY_TERMS_END REVERSE)
if(QUARRY_TERMS_BEGIN LESS 0 OR QUARRY_TERMS_END LESS 0)
  message(FATAL_ERROR "App/TermsDocument.cpp holds no R\"terms(...)terms\" text")
endif()
math(EXPR QUARRY_TERMS_BEGIN "${QUARRY_TERMS_BEGIN} + 8")
math(EXPR QUARRY_TERMS_LENGTH "${QUARRY_TERMS_END} - ${QUARRY_TERMS_BEGIN}")
string(SUBSTRING "${QUARRY_TERMS_CODE}" ${QUARRY_TERMS_BEGIN} ${QUARRY_TERMS_LENGTH}
  QUARRY_TERMS_TEXT)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/share/terms.md "${QUARRY_TERMS_TEXT}\n")

# Every file the rules below install, relative to the prefix: the only files a self-update may
# replace. Installing checks that the rules and this list agree.
set(QUARRY_INSTALLED_FILES
  bin/Quarry
  bin/quarryctl
  lib/quarry/modules/libquarry-zones.so
  share/quarry/terms.md
  share/icons/hicolor/scalable/apps/quarry.svg
  share/applications/com.quarry.Quarry.desktop
  share/metainfo/com.quarry.Quarry.metainfo.xml
  share/doc/quarry/copyright
  share/doc/quarry/changelog.gz
  share/man/man1/Quarry.1.gz
  share/dbus-1/services/com.quarry.Quarry.service
  share/dbus-1/services/com.quarry.Quarry.Notices.service
  share/bash-completion/completions/quarryctl
  share/zsh/vendor-completions/_quarryctl
  share/fish/vendor_completions.d/quarryctl.fish
  share/man/man1/quarryctl.1.gz)
# A packager whose prefix is not /usr sets QUARRY_PACKAGE_MANAGER (its name) so that the
# installed tree says a package manager owns it: the app then copies nothing into homes and
# does not update itself.
set(QUARRY_PACKAGE_MANAGER "" CACHE STRING "The package manager that owns the install prefix")
if(QUARRY_PACKAGE_MANAGER)
  list(APPEND QUARRY_INSTALLED_FILES share/quarry/package-manager)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/share/package-manager "${QUARRY_PACKAGE_MANAGER}\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/share/package-manager DESTINATION share/quarry)
endif()
set(QUARRY_INSTALLED_FILES_CODE "")
foreach(file IN LISTS QUARRY_INSTALLED_FILES)
  string(APPEND QUARRY_INSTALLED_FILES_CODE "        \"${file}\",\n")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Update/InstalledFiles.cpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/InstalledFiles.cpp @ONLY)
target_sources(QuarryAppCore PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/InstalledFiles.cpp)

# Linked with the RUNPATH they ship with (the root CMakeLists.txt): the zone module's folder.
set_target_properties(Quarry quarryctl PROPERTIES INSTALL_RPATH "${QUARRY_MODULE_RUNPATH}"
  BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS Quarry quarryctl RUNTIME DESTINATION bin)
# The time-zone module, where the programs look for it beside their bin folder. A folder below
# lib/quarry, so that the package's scripts do not run ldconfig for a module no loader path holds.
# Read-only, as a shared object that is not a program is installed.
install(TARGETS QuarryZones LIBRARY DESTINATION lib/quarry/modules
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/share/terms.md DESTINATION share/quarry)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/Install/quarry.svg
  DESTINATION share/icons/hicolor/scalable/apps)
# The AppStream metainfo that software centres list the app by, under the desktop entry's id.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Install/com.quarry.Quarry.metainfo.xml.in
  ${CMAKE_CURRENT_BINARY_DIR}/share/com.quarry.Quarry.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/share/com.quarry.Quarry.metainfo.xml
  DESTINATION share/metainfo)
# The package's copyright file and changelog, where Debian keeps them; the changelog's entry is
# dated the release day (at noon UTC, in the form dpkg reads).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/Install/copyright DESTINATION share/doc/quarry)
execute_process(COMMAND date -u -R -d "${QUARRY_RELEASE_DATE} 12:00:00 UTC"
  OUTPUT_VARIABLE QUARRY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE QUARRY_DATE_STATUS)
if(NOT QUARRY_DATE_STATUS EQUAL 0)
  message(FATAL_ERROR "QUARRY_RELEASE_DATE (${QUARRY_RELEASE_DATE}) is not a date")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Install/changelog.in
  ${CMAKE_CURRENT_BINARY_DIR}/share/changelog @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Install/Quarry.1.in
  ${CMAKE_CURRENT_BINARY_DIR}/share/Quarry.1 @ONLY)
install(CODE "set(QUARRY_SHARE_BUILT \"${CMAKE_CURRENT_BINARY_DIR}/share\")")
install(CODE [[
  # Compressed as Debian asks: at the best level, with no name or time stamp inside.
  foreach(pair "changelog;doc/quarry/changelog.gz" "Quarry.1;man/man1/Quarry.1.gz")
    list(GET pair 0 source)
    list(GET pair 1 file)
    set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/${file}")
    get_filename_component(dir "${target}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    message(STATUS "Installing: ${target}")
    execute_process(COMMAND gzip -9n -c "${QUARRY_SHARE_BUILT}/${source}" OUTPUT_FILE "${target}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not compress ${source}")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  endforeach()
]])
# The entry names the app by its installed path, known only when installing (--prefix). Its
# file name is the app's reverse-DNS id, which the metainfo names. Its D-Bus service file beside
# it: the session bus starts the app by its name (a clicked notice after the app has quit, a
# launcher that activates it).
install(CODE "set(QUARRY_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/Install/com.quarry.Quarry.desktop.in\")")
install(CODE "set(QUARRY_BUS_SERVICE_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/Install/com.quarry.Quarry.service.in\")")
# And the notice relay's, which keeps a background run's notices openable after the run ends.
install(CODE "set(QUARRY_RELAY_SERVICE_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/Install/com.quarry.Quarry.Notices.service.in\")")
install(CODE [[
  set(QUARRY_INSTALLED_APP "${CMAKE_INSTALL_PREFIX}/bin/Quarry")
  set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/com.quarry.Quarry.desktop")
  message(STATUS "Installing: ${entry}")
  configure_file("${QUARRY_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
  set(service "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/dbus-1/services/com.quarry.Quarry.service")
  message(STATUS "Installing: ${service}")
  configure_file("${QUARRY_BUS_SERVICE_TEMPLATE}" "${service}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${service}")
  set(relay "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/dbus-1/services/com.quarry.Quarry.Notices.service")
  message(STATUS "Installing: ${relay}")
  configure_file("${QUARRY_RELAY_SERVICE_TEMPLATE}" "${relay}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${relay}")
]])
# quarryctl's shell completions, where each shell looks, and its manual page, written by the
# program from its own command catalogue.
install(CODE "set(QUARRY_CTL \"$<TARGET_FILE:quarryctl>\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share")
  foreach(pair "bash;bash-completion/completions/quarryctl" "zsh;zsh/vendor-completions/_quarryctl"
      "fish;fish/vendor_completions.d/quarryctl.fish")
    list(GET pair 0 shell)
    list(GET pair 1 file)
    get_filename_component(dir "${root}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    message(STATUS "Installing: ${root}/${file}")
    execute_process(COMMAND "${QUARRY_CTL}" completion ${shell} OUTPUT_FILE "${root}/${file}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "quarryctl completion ${shell} failed")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/${file}")
  endforeach()
  file(MAKE_DIRECTORY "${root}/man/man1")
  message(STATUS "Installing: ${root}/man/man1/quarryctl.1.gz")
  execute_process(COMMAND "${QUARRY_CTL}" __manual OUTPUT_FILE "${root}/man/man1/quarryctl.1"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "quarryctl __manual failed")
  endif()
  file(REMOVE "${root}/man/man1/quarryctl.1.gz")
  execute_process(COMMAND gzip -9n "${root}/man/man1/quarryctl.1" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not compress the manual page")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/man/man1/quarryctl.1.gz")
]])

# Last, so that it sees every file the rules above wrote.
install(CODE "set(QUARRY_INSTALLED_FILES \"${QUARRY_INSTALLED_FILES}\")")
install(CODE [[
  set(installed "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(REPLACE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/" "" file "${file}")
    string(REPLACE "${CMAKE_INSTALL_PREFIX}/" "" file "${file}")
    list(APPEND installed "${file}")
  endforeach()
  list(SORT installed)
  set(expected ${QUARRY_INSTALLED_FILES})
  list(SORT expected)
  if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "Quarry/Install/Install.cmake: QUARRY_INSTALLED_FILES (${expected}) "
      "differs from what was installed (${installed})")
  endif()
]])

