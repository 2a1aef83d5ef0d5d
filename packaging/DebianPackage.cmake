# The Debian package: `cpack -G DEB` in a build tree makes vastel_<version>_<arch>.deb from the
# installed files; the licence and the changelog go where Debian looks for them.
set(VASTEL_MAINTAINER "The Vastel developers <vastel@example.org>")
set(VASTEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vastel)

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${VASTEL_DOC_DIR} RENAME copyright)

# The changelog carries the release date in the form Debian's tools read.
execute_process(COMMAND date --utc --rfc-email --date "${VASTEL_RELEASE_DATE} 12:00 UTC"
  OUTPUT_VARIABLE VASTEL_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
  COMMAND ${GZIP} -9n -c changelog > changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_target(package_changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${VASTEL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vastel)
set(CPACK_PACKAGE_VENDOR "The Vastel developers")
set(CPACK_PACKAGE_CONTACT "${VASTEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION} with a window")
set(CPACK_PACKAGE_DESCRIPTION
  "Vastel opens one TCP connection: it connects to a host and port, or listens
on a port and accepts the first connection. Each line typed goes out on Enter;
whatever the other end sends scrolls by in a colour-coded transcript and can be
appended to a capture file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library dependencies bring Qt's X11 platform only; a Wayland session needs its plugin too.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
include(CPack)
