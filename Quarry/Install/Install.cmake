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
  lib/quarry/libquarry-zones.so
  share/quarry/terms.md
  share/icons/hicolor/scalable/apps/quarry.svg
  share/applications/quarry.desktop
  share/dbus-1/services/com.quarry.Quarry.service
  share/bash-completion/completions/quarryctl
  share/zsh/site-functions/_quarryctl
  share/fish/vendor_completions.d/quarryctl.fish
  share/man/man1/quarryctl.1.gz)
set(QUARRY_INSTALLED_FILES_CODE "")
foreach(file IN LISTS QUARRY_INSTALLED_FILES)
  string(APPEND QUARRY_INSTALLED_FILES_CODE "        \"${file}\",\n")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Update/InstalledFiles.cpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/InstalledFiles.cpp @ONLY)
target_sources(QuarryAppCore PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/InstalledFiles.cpp)

install(TARGETS Quarry quarryctl RUNTIME DESTINATION bin)
# The time-zone module, where the programs look for it beside their bin folder.
install(TARGETS QuarryZones LIBRARY DESTINATION lib/quarry)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/share/terms.md DESTINATION share/quarry)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/Install/quarry.svg
  DESTINATION share/icons/hicolor/scalable/apps)
# The entry names the app by its installed path, known only when installing (--prefix).
# Its D-Bus service file beside it: the session bus starts the app by its name (a clicked
# notice after the app has quit, a launcher that activates it).
install(CODE "set(QUARRY_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/Install/quarry.desktop.in\")")
install(CODE "set(QUARRY_BUS_SERVICE_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/Install/com.quarry.Quarry.service.in\")")
install(CODE [[
  set(QUARRY_INSTALLED_APP "${CMAKE_INSTALL_PREFIX}/bin/Quarry")
  set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/quarry.desktop")
  message(STATUS "Installing: ${entry}")
  configure_file("${QUARRY_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
  set(service "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/dbus-1/services/com.quarry.Quarry.service")
  message(STATUS "Installing: ${service}")
  configure_file("${QUARRY_BUS_SERVICE_TEMPLATE}" "${service}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${service}")
]])
# quarryctl's shell completions, where each shell looks, and its manual page, written by the
# program from its own command catalogue.
install(CODE "set(QUARRY_CTL \"$<TARGET_FILE:quarryctl>\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share")
  foreach(pair "bash;bash-completion/completions/quarryctl" "zsh;zsh/site-functions/_quarryctl"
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

