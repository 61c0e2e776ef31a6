# The documents installed beside the program on POSIX systems, made as Debian
# wants them: the manual page with the project's version and the changelog,
# each gzipped with -9n (no name or time stamp, so a rebuild gives the same
# bytes), and the copyright file in Debian's machine-readable format, made
# from LICENSE.

# The changelog's newest entry names the release being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG oxbrel_changelog_head LIMIT_COUNT 1)
string(REPLACE "." "\\." oxbrel_version_pattern "${PROJECT_VERSION}")
if(NOT oxbrel_changelog_head MATCHES "^oxbrel \\(${oxbrel_version_pattern}\\) ")
  message(FATAL_ERROR "CHANGELOG's newest entry is not for oxbrel "
    "${PROJECT_VERSION}: add one at the top")
endif()

set(oxbrel_doc_dir ${CMAKE_BINARY_DIR}/doc)
configure_file(doc/oxbrel.1.in ${oxbrel_doc_dir}/oxbrel.1 @ONLY)
configure_file(CHANGELOG ${oxbrel_doc_dir}/changelog COPYONLY)

# LICENSE: a title, the copyright line, then the license text. The copyright
# file names the license Expat, Debian's name for this MIT variant, and holds
# its text with each line indented and empty lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE oxbrel_license)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" oxbrel_license_text "${oxbrel_license}")
string(REGEX REPLACE "\n+$" "" oxbrel_license_text "${oxbrel_license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" oxbrel_license_text "${oxbrel_license_text}")
string(REGEX REPLACE "\n" "\n " oxbrel_license_text " ${oxbrel_license_text}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" oxbrel_copyright_holders "${OXBREL_COPYRIGHT}")
file(CONFIGURE OUTPUT ${oxbrel_doc_dir}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: oxbrel

Files: *
Copyright: @oxbrel_copyright_holders@
License: Expat
@oxbrel_license_text@
")

find_program(OXBREL_GZIP gzip REQUIRED)
foreach(document oxbrel.1 changelog)
  add_custom_command(OUTPUT ${oxbrel_doc_dir}/${document}.gz
    COMMAND ${OXBREL_GZIP} -9nkf ${document}
    WORKING_DIRECTORY ${oxbrel_doc_dir}
    DEPENDS ${oxbrel_doc_dir}/${document}
    COMMENT "Compressing ${document}"
    VERBATIM)
  list(APPEND oxbrel_documents ${oxbrel_doc_dir}/${document}.gz)
endforeach()
add_custom_target(oxbrel_documents ALL DEPENDS ${oxbrel_documents})

install(FILES ${oxbrel_doc_dir}/oxbrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${oxbrel_doc_dir}/changelog.gz ${oxbrel_doc_dir}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
