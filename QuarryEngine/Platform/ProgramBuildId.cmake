# Writes the build identifier header: the product version and a digest of the product's
# sources. Run at every build; the header is rewritten only when the identifier changes, so an
# unchanged tree recompiles nothing, while any change to the product's code gives the new build
# an identifier of its own (and with it its own pre-rewrite backups).
#
# Inputs: SOURCE_DIR, VERSION, OUTPUT, and OVERRIDE (an identifier set by the packager).
cmake_minimum_required(VERSION 3.25)
set(listing "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/QuarryCore/*" "${SOURCE_DIR}/QuarryEngine/*" "${SOURCE_DIR}/cli/*")
list(APPEND sources "CMakeLists.txt")
list(SORT sources)
foreach(f IN LISTS sources)
  file(SHA256 "${SOURCE_DIR}/${f}" digest)
  string(APPEND listing "${f} ${digest}\n")
endforeach()
string(SHA256 digest "${listing}")
string(SUBSTRING "${digest}" 0 12 digest)
if(OVERRIDE)
  set(QUARRY_BUILD_ID "${OVERRIDE}")
else()
  set(QUARRY_BUILD_ID "${VERSION}+${digest}")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}"
  CONTENT "#pragma once\n\n#define QUARRY_BUILD_ID \"@QUARRY_BUILD_ID@\"\n" @ONLY)
