# Installation packages: a .deb natively, a .zip for Windows.
# `cpack` in a build directory makes the package of that build's target.

set(CPACK_PACKAGE_NAME oxbrel)
set(CPACK_PACKAGE_VENDOR "oxbrel developers")
set(CPACK_PACKAGE_CONTACT "oxbrel developers <oxbrel@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines as they appear in the .deb's description, under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "oxbrel runs one git command, with exactly the given arguments, in every"
  "project directory named in a plain text file, project.list, one project"
  "after another, and prints each run's combined output."
  ""
  "It checks the invocation and every listed directory first and runs"
  "nothing when anything is wrong.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # oxbrel-1.1.0-win64.zip holding oxbrel-1.1.0-win64/bin/oxbrel.exe and the
  # README beside it.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME oxbrel)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ runtime libraries from the binary; git because every run
  # starts it.
  find_program(OXBREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(OXBREL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS git)
endif()

include(CPack)
