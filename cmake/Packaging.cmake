# What `cmake --install` lays out and what CPack makes of it.
#
#   cmake --install: bin/quorvex and, outside Windows, share/man/man1/quorvex.1.gz. Nothing
#                    else.
#   cpack -G DEB:    the same under /usr, plus the copyright file and changelog that a Debian
#                    package carries in /usr/share/doc/quorvex/; the binary stripped.
#   cpack -G ZIP:    (Windows builds) quorvex.exe, README.md and LICENSE at the top of the
#                    archive.
#
# The files that only a package carries belong to components that are excluded from a plain
# install; CPack is told to put those components and the program's into one package.

set(QUORVEX_MAINTAINER "the Quorvex authors <quorvex@users.noreply.invalid>")

# Compresses `source` into `${output}` the way Debian wants it: gzip -9 without the name and
# time stamp, so that the same input always gives the same bytes.
function(quorvex_gzip source output)
  get_filename_component(outputDir "${output}" DIRECTORY)
  string(REGEX REPLACE "\\.gz$" "" uncompressed "${output}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outputDir}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${uncompressed}"
    COMMAND "${QUORVEX_GZIP}" -9nf "${uncompressed}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()

if(WIN32)
  # The zip carries everything at its top, without bin/, so it gets its own copy of the
  # program in a component of its own.
  install(TARGETS quorvex RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
          DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
else()
  find_program(QUORVEX_GZIP gzip)
  set(debDir "${PROJECT_BINARY_DIR}/packaging")

  if(QUORVEX_GZIP)
    quorvex_gzip("${PROJECT_SOURCE_DIR}/man/quorvex.1" "${debDir}/man/quorvex.1.gz")
    install(FILES "${debDir}/man/quorvex.1.gz" DESTINATION share/man/man1 COMPONENT program)
  else()
    install(FILES "${PROJECT_SOURCE_DIR}/man/quorvex.1" DESTINATION share/man/man1
            COMPONENT program)
  endif()

  # The copyright file holds LICENSE as the body of its License paragraph: every line
  # indented by one space, blank lines written as " .".
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licenseText)
  string(STRIP "${licenseText}" licenseText)
  string(REGEX REPLACE "\n\n" "\n.\n" licenseText "${licenseText}")
  string(REGEX REPLACE "\n" "\n " licenseText " ${licenseText}")
  set(QUORVEX_LICENSE_TEXT "${licenseText}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/copyright.in" "${debDir}/doc/copyright"
                 @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in" "${debDir}/doc/changelog"
                 @ONLY)
  install(FILES "${debDir}/doc/copyright" DESTINATION share/doc/quorvex COMPONENT deb
          EXCLUDE_FROM_ALL)
  if(QUORVEX_GZIP)
    quorvex_gzip("${debDir}/doc/changelog" "${debDir}/doc-gz/changelog.gz")
    install(FILES "${debDir}/doc-gz/changelog.gz" DESTINATION share/doc/quorvex COMPONENT deb
            EXCLUDE_FROM_ALL)
  endif()

  if(QUORVEX_GZIP)
    add_custom_target(quorvex_package_files ALL
                      DEPENDS "${debDir}/man/quorvex.1.gz" "${debDir}/doc-gz/changelog.gz")
  endif()
endif()

set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "the Quorvex authors")
set(CPACK_PACKAGE_CONTACT "${QUORVEX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert ALD archives and PMS and VSP images to BMP")
# The package's long description, one line of the control file per line here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "quorvex reads ALD archives and the PMS and VSP images kept in them, or"
       "lying loose on disk, and writes uncompressed Windows BMP files into the"
       "current directory. It handles 8-bit palette and 16-bit RGB565 PMS images"
       "and 256-colour and 16-colour planar VSP images, and it lists the entries"
       "of an archive with their sizes or extracts them byte for byte."
       ""
       "It is a command-line tool with DOS-style options (/L, /E, /C) and its own"
       "case-insensitive wildcard matching; its console texts are Shift_JIS.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL zip)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_COMPONENTS_ALL program deb)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME quorvex)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEX_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
