# What `cmake --install` lays out and what CPack makes of it.
#
#   cmake --install: bin/quorvex and, outside Windows, share/man/man1/quorvex.1.gz. Nothing
#                    else. The Debian package (debian/) is made by debhelper from this.
#   cpack -G ZIP:    (Windows builds) one folder quorvex-VERSION-winNN/ holding quorvex.exe,
#                    README.md and LICENSE, the two texts with CR LF line ends.
#
# The version comes from the project() call; debian/changelog must name the same one.

if(EXISTS "${PROJECT_SOURCE_DIR}/debian/changelog")
  file(STRINGS "${PROJECT_SOURCE_DIR}/debian/changelog" changelogTop LIMIT_COUNT 1)
  string(REGEX MATCH "^quorvex \\(([^)]*)\\)" changelogTop "${changelogTop}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "debian/changelog names version '${CMAKE_MATCH_1}', the project() call "
                        "${PROJECT_VERSION}: give both the same version")
  endif()
endif()

if(WIN32)
  # Explorer's Details tab: the file and product version, the product name and what it is.
  enable_language(RC)
  set(QUORVEX_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${PROJECT_BINARY_DIR}/version.rc" @ONLY)
  target_sources(quorvex PRIVATE "${PROJECT_BINARY_DIR}/version.rc")

  # The zip's texts as a Windows editor expects them, written at build time so that an edit
  # of README.md reaches the next zip.
  set(zipTexts "${PROJECT_BINARY_DIR}/zip/README.md" "${PROJECT_BINARY_DIR}/zip/LICENSE")
  add_custom_command(
    OUTPUT ${zipTexts}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}/zip -P
            "${PROJECT_SOURCE_DIR}/cmake/CrLfTexts.cmake" "${PROJECT_SOURCE_DIR}/README.md"
            "${PROJECT_SOURCE_DIR}/LICENSE"
    DEPENDS "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
            "${PROJECT_SOURCE_DIR}/cmake/CrLfTexts.cmake"
    VERBATIM)
  add_custom_target(quorvex_zip_texts ALL DEPENDS ${zipTexts})
  # The zip gets its own copy of the program, without bin/, in a component of its own.
  install(TARGETS quorvex RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  install(FILES ${zipTexts} DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)

  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_NAME quorvex)
  set(CPACK_PACKAGE_VENDOR "the Quorvex authors")
  set(CPACK_PACKAGE_FILE_NAME "quorvex-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL zip)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  # Everything under one folder named like the zip, so that unpacking scatters nothing.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
else()
  # The manual page compressed the way Debian wants it: gzip -9 without the name and time
  # stamp, so that the same page always gives the same bytes.
  find_program(QUORVEX_GZIP gzip)
  if(QUORVEX_GZIP)
    set(page "${PROJECT_BINARY_DIR}/man/quorvex.1")
    add_custom_command(
      OUTPUT "${page}.gz"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
      COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/man/quorvex.1" "${page}"
      COMMAND "${QUORVEX_GZIP}" -9nf "${page}"
      DEPENDS "${PROJECT_SOURCE_DIR}/man/quorvex.1"
      VERBATIM)
    add_custom_target(quorvex_manual ALL DEPENDS "${page}.gz")
    install(FILES "${page}.gz" DESTINATION share/man/man1)
  else()
    install(FILES "${PROJECT_SOURCE_DIR}/man/quorvex.1" DESTINATION share/man/man1)
  endif()
endif()
