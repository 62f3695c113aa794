# Read by cpack before it builds a package: a Debian package needs a real
# maintainer, the dependencies that dpkg-shlibdeps computes and the file
# utility (CPack's DEB generator refuses to start without it), and is not
# built without them.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    message(FATAL_ERROR "The Debian package needs a maintainer: configure with "
                        "-DKOLVEX_MAINTAINER=\"Name <address>\".")
  endif()
  find_program(KOLVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT KOLVEX_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing (apt-get install dpkg-dev): "
                        "the package's Depends cannot be computed.")
  endif()
  find_program(KOLVEX_FILE_UTILITY file)
  if(NOT KOLVEX_FILE_UTILITY)
    message(FATAL_ERROR "The file utility is missing (apt-get install file): "
                        "CPack needs it for the Debian package.")
  endif()
endif()
