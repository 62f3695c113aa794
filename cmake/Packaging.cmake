# What cmake --install puts where, the way back (the uninstall target), and
# the packages cpack makes: on Windows a zip, elsewhere a Debian package.
# Included by the top CMakeLists.txt once the program's targets exist.
include(GNUInstallDirs)
configure_file(man/kolvex.1.in kolvex.1 @ONLY)

# A way back from cmake --install: the uninstall target removes what the
# last install of this build folder put down, and the folders it made.
if(WIN32)
  set(KOLVEX_INSTALL_DIRS .)
else()
  set(KOLVEX_INSTALL_DIRS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_INCLUDEDIR}
                          ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_LIBDIR}/cmake/Kolvex)
  if(KOLVEX_MAINTAINER)
    list(APPEND KOLVEX_INSTALL_DIRS ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DATADIR}/lintian/overrides
                                    ${CMAKE_INSTALL_DATADIR}/doc/libkolvex${PROJECT_VERSION_MAJOR}
                                    ${CMAKE_INSTALL_DATADIR}/doc/libkolvex-dev)
  endif()
endif()
install(CODE "
  set(KOLVEX_INSTALL_DIRS \"${KOLVEX_INSTALL_DIRS}\")
  set(KOLVEX_CREATED_DIRS \"${CMAKE_BINARY_DIR}/install_dirs_created.txt\")
  set(KOLVEX_DESTDIR_FILE \"${CMAKE_BINARY_DIR}/install_destdir.txt\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDirs.cmake\")")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DKOLVEX_BINARY_DIR=${CMAKE_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing what cmake --install put down")
if(WIN32)
  # The Windows zip, unpacking into a folder of its own: kolvex.exe, a guide
  # of its own (README.txt, with CR LF line ends) and the manual page as
  # plain text.
  find_program(KOLVEX_GROFF groff REQUIRED)
  add_custom_command(OUTPUT kolvex.txt
    COMMAND ${KOLVEX_GROFF} -man -Tutf8 -P-cbou kolvex.1 > kolvex.txt
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/kolvex.1
    COMMENT "The manual page as plain text")
  add_custom_target(kolvex_manual ALL DEPENDS kolvex.txt)
  install(TARGETS kolvex RUNTIME DESTINATION .)
  set(VERSION ${PROJECT_VERSION})
  configure_file(packaging/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/kolvex.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kolvex-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_NAME kolvex)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  include(CPack)
else() # Debian and the other POSIX systems
  install(TARGETS kolvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (cmake --install --strip, and every package) also drops
  # the compiler's .comment notes, which strip itself keeps.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kolvex\")
    endif()")

  # The manual page carries the project's one version; it is installed
  # compressed, as Debian wants it.
  find_program(KOLVEX_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT kolvex.1.gz
    COMMAND ${KOLVEX_GZIP} -9 -n -c kolvex.1 > kolvex.1.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/kolvex.1
    COMMENT "Compressing the manual page")
  add_custom_target(kolvex_manual ALL DEPENDS kolvex.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kolvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The library (docs/library.md): the shared and the static one, the
  # header, kolvex.pc for pkg-config and a CMake package, whose
  # Kolvex::kolvex is the shared library (Kolvex::kolvex_static the other).
  # Two components of their own, packaged as Debian names them: the shared
  # object (libkolvex1) and what a program is built with (libkolvex-dev).
  install(TARGETS kolvex_shared kolvex_static EXPORT KolvexTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES include/kolvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
  foreach(component library development)
    set(file libkolvex.so.${PROJECT_VERSION})
    if(component STREQUAL development)
      set(file libkolvex.a)
    endif()
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${file}\")
      endif()" COMPONENT ${component})
  endforeach()
  # kolvex.pc names the prefix the install is made to (--prefix included),
  # so it is written then.
  install(CODE "
    set(PROJECT_VERSION ${PROJECT_VERSION})
    set(CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
    set(CMAKE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/kolvex.pc.in\" \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/kolvex.pc\" @ONLY)
    file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/kolvex.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")" COMPONENT development)
  install(EXPORT KolvexTargets NAMESPACE Kolvex:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kolvex COMPONENT development)
  include(CMakePackageConfigHelpers)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/KolvexConfig.cmake "include(\"\${CMAKE_CURRENT_LIST_DIR}/KolvexTargets.cmake\")\n")
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KolvexConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KolvexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KolvexConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kolvex COMPONENT development)

  # The Debian package: cpack -G DEB in the build folder. Its maintainer is
  # whoever builds it; there is no default.
  set(CPACK_PACKAGE_NAME kolvex)
  set(CPACK_PACKAGE_VENDOR "Kolvex")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn dithered monochrome PCX images into 16 grey levels")
  set(CPACK_PACKAGE_DESCRIPTION "Kolvex undoes the dithering of monochrome PCX images: every 4 x 4 block
of a 1-bit image becomes one pixel with one of 16 grey levels, following
from how many of its pixels are set, written as a four-plane PCX image with
a grey palette. A switch brightens or darkens the result through the
palette. It streams, so images of any height convert in constant memory.")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOLVEX_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/check_package.cmake)
  # Three packages of one source: the program (kolvex, as it always was),
  # the shared library (libkolvex1: its shlibs and symbols files, and the
  # ldconfig trigger) and the files to build with it (libkolvex-dev).
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified library development)
  set(CPACK_DEBIAN_PACKAGE_SOURCE kolvex)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME kolvex)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkolvex${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkolvex-dev)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkolvex${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
  # Its own shlibs file (CPack's would come with maintainer scripts that
  # call ldconfig, which the trigger does now).
  configure_file(packaging/libkolvex.symbols.in symbols @ONLY)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/shlibs
       "libkolvex ${PROJECT_VERSION_MAJOR} libkolvex${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/shlibs ${CMAKE_CURRENT_BINARY_DIR}/symbols
                                                 ${PROJECT_SOURCE_DIR}/packaging/triggers)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # CPack writes maintainer scripts that call ldconfig into any package with
  # a shared object; the trigger does that now, so they go again.
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/drop_ldconfig_scripts.cmake)
  # Each package has the project's summary line, then its own words.
  set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "The shared library of Kolvex, which undoes the dithering of monochrome
PCX images: every 4 x 4 block of a 1-bit image becomes one pixel with one
of 16 grey levels, written as a four-plane PCX image with a grey palette,
byte for byte what the kolvex program writes. It converts in memory or
over a program's own streams and reports every outcome as a status.")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "The header, the static library, the pkg-config file and the CMake package
for building programs against the Kolvex library, which undoes the
dithering of monochrome PCX images: every 4 x 4 block of a 1-bit image
becomes one pixel with one of 16 grey levels.")

  # What Debian wants beside every package: its changelog (a native package's,
  # compressed) and a machine-readable copyright file. The changelog is signed
  # by the maintainer, so without one neither is installed.
  if(KOLVEX_MAINTAINER)
    configure_file(packaging/changelog.in changelog @ONLY)
    add_custom_command(OUTPUT changelog.gz
      COMMAND ${KOLVEX_GZIP} -9 -n -c changelog > changelog.gz
      DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
      COMMENT "Compressing the changelog")
    add_custom_target(kolvex_changelog ALL DEPENDS changelog.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz packaging/copyright
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    foreach(component library development)
      set(package libkolvex${PROJECT_VERSION_MAJOR})
      if(component STREQUAL development)
        set(package libkolvex-dev)
      endif()
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz packaging/copyright
              DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    endforeach()
  else()
    message(STATUS "No -DKOLVEX_MAINTAINER: the changelog is not installed and no Debian package can be built")
  endif()
  include(CPack)
endif()
