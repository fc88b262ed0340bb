# The CMake package and the pkg-config file of the installed libraries
# (component development).  Included after every tcl_install_library().
include(CMakePackageConfigHelpers)

install(EXPORT tabcatlgTargets NAMESPACE tabcatlg:: DESTINATION ${TCL_CMAKE_DESTINATION}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/templates/tabcatlgConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/tabcatlgConfig.cmake
  INSTALL_DESTINATION ${TCL_CMAKE_DESTINATION})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/tabcatlgConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/tabcatlgConfig.cmake
              ${CMAKE_BINARY_DIR}/package/tabcatlgConfigVersion.cmake
  DESTINATION ${TCL_CMAKE_DESTINATION} COMPONENT development)

# The prefix is found from the file's own place, so the installed tree can
# move (a package's prefix is not the one configured here).
file(RELATIVE_PATH TCL_PC_PREFIX /prefix/${TCL_PKGCONFIG_DESTINATION} /prefix)
string(REGEX REPLACE "/$" "" TCL_PC_PREFIX "${TCL_PC_PREFIX}")
# Static libraries: each one before those it builds on.
get_property(libraries GLOBAL PROPERTY TCL_INSTALLED_LIBRARIES)
list(REVERSE libraries)
list(TRANSFORM libraries PREPEND -ltabcatlg_)
list(APPEND libraries ${TCL_SANITIZER_LINK_OPTIONS})
list(JOIN libraries " " TCL_PC_LIBS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/tabcatlg.pc.in ${CMAKE_BINARY_DIR}/package/tabcatlg.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tabcatlg.pc DESTINATION ${TCL_PKGCONFIG_DESTINATION}
  COMPONENT development)
