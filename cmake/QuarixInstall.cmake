# What `cmake --install` puts under the prefix: the header, the shared library
# with its versioned name and links, the plug-in, quarix.pc and the CMake
# package (find_package(Quarix) -> Quarix::quarix). The static core, the
# benchmarks, the examples and the test programs stay in the build tree.
include(CMakePackageConfigHelpers)

set(QX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quarix)

install(TARGETS quarix1320 EXPORT QuarixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT QuarixTargets NAMESPACE Quarix:: DESTINATION ${QX_CMAKE_PACKAGE_DIR})

if(TARGET qxmlink)
  # Loaded by name by its host, so it keeps its plain file name; it finds
  # libquarix1320 beside itself.
  install(TARGETS qxmlink LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuarixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuarixConfig.cmake INSTALL_DESTINATION ${QX_CMAKE_PACKAGE_DIR})
# 13.x releases keep the interface; another major version is another library
# name (libquarixNNNN).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuarixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuarixConfig.cmake ${CMAKE_BINARY_DIR}/QuarixConfigVersion.cmake
  DESTINATION ${QX_CMAKE_PACKAGE_DIR})

# quarix.pc: relative to its own place, so that the installed tree can move.
file(RELATIVE_PATH QX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QX_PC_TO_PREFIX "${QX_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/quarix.pc.in ${CMAKE_BINARY_DIR}/quarix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quarix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
