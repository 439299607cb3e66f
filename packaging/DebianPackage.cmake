# The Debian package: `cpack -G DEB` in the build folder (scripts/package-check.sh
# builds and checks it). One package, rovelin, with every component but the
# libraries' development files, which a desktop user does not need.

set(ROVELIN_DEB_RELEASE 1)
set(ROVELIN_DEB_VERSION "${PROJECT_VERSION}-${ROVELIN_DEB_RELEASE}")

# Debian wants a changelog in every package; only the package carries it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP ROVELIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
else()
  string(TIMESTAMP ROVELIN_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
endif()
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9 -n -k -f ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
  VERBATIM)
add_custom_target(rovelin-debian-changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
  DESTINATION ${ROVELIN_DOCDIR} COMPONENT DebianPackage EXCLUDE_FROM_ALL)
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME rovelin COMPONENT DebianPackage EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rovelin)
set(CPACK_PACKAGE_VENDOR "The Rovelin developers")
# Released under the MIT licence: the text CPack shows (Debian's control file
# has no licence field; debian/copyright says it, in DEP-5).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "smooth scrolling for a notched mouse wheel")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Rovelin makes a notched mouse wheel scroll smoothly in every application.
Each notch is taken out of the input stream and sent again as small
high-resolution wheel steps, one per display refresh, along a critically
damped spring.
.
A tray application with one settings window sets the speed, the smoothing,
the direction and the applications left alone. A small system service,
rovelin-inputd, holds the mice and posts the glide; the application only
sends it glide frames.")
set(CPACK_DEBIAN_PACKAGE_NAME rovelin)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ROVELIN_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROVELIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its Wayland platform plugin at run time, so dpkg-shlibdeps cannot
# see it; without it a Wayland session without Xwayland has no display for us.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
if(ROVELIN_WITH_SERVICE)
  # systemd-sysusers and the unit, the udev rule, modprobe for uinput.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", systemd, udev, kmod")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
endif()

# Every component in one package, less the development files.
get_cmake_property(ROVELIN_COMPONENTS COMPONENTS)
list(REMOVE_ITEM ROVELIN_COMPONENTS Development)
set(CPACK_COMPONENTS_ALL ${ROVELIN_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

include(CPack)
