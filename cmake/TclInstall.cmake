# Where an installation puts things, and the helpers every folder's install
# rules go through.
#
# Two components: `programs` (tabcatlg with its resource file, tabdict,
# rsctool, the manual pages, the shell completion and the documents of the
# package) and `development` (the libraries' public headers, the static
# libraries, the CMake package and the pkg-config file).  The Debian
# packaging makes one package of each.
#
# The headers keep their folders below include/tabcatlg, so a program
# built on the libraries includes them as the sources here do:
#   #include "xbase/xbase.h"   with -I<prefix>/include/tabcatlg

# Debian looks for the libraries, CMake packages and pkg-config files of
# the machine's architecture in lib/<architecture>, below /usr/local as
# below /usr.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_CROSSCOMPILING)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

set(TCL_INCLUDE_DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tabcatlg)
set(TCL_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tabcatlg)
set(TCL_PKGCONFIG_DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(WIN32)
  # One folder a user unpacks: the programs, the resource file beside
  # tabcatlg.exe, and the texts.
  set(TCL_PROGRAM_DESTINATION .)
  set(TCL_TABCATLG_DESTINATION .)
else()
  set(TCL_PROGRAM_DESTINATION ${CMAKE_INSTALL_BINDIR})
  # tabcatlg reads its resource file from beside its real path, and a data
  # file has no place in bin: both live in a folder of their own, and bin
  # holds a link to the program.
  set(TCL_TABCATLG_DESTINATION lib/tabcatlg)
endif()

# tcl_public_headers(TARGET header...)
# The headers (named from the current folder) that programs built on TARGET
# include; installed with it below include/tabcatlg in their folders.
function(tcl_public_headers target)
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${ARGN})
endfunction()

# tcl_install_library(TARGET NAME)
# Installs the static library TARGET as tabcatlg::NAME (file
# libtabcatlg_NAME.a) with its public headers, and adds it to the CMake
# package and the pkg-config file.  Call it once the libraries it links are
# installed the same way: the pkg-config file links them in reverse order.
function(tcl_install_library target name)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name} OUTPUT_NAME tabcatlg_${name})
  # Programs built with the sources see the same names as installed ones.
  add_library(tabcatlg::${name} ALIAS ${target})
  # The headers use C++17; consumers get that much, the libraries C++20.
  target_compile_features(${target} INTERFACE cxx_std_17)
  # A sanitizer build's libraries call the sanitizers' run-time libraries.
  target_link_options(${target} INTERFACE ${TCL_SANITIZER_LINK_OPTIONS})
  install(TARGETS ${target} EXPORT tabcatlgTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    FILE_SET HEADERS DESTINATION ${TCL_INCLUDE_DESTINATION} COMPONENT development)
  # A stripped install (the packages, cmake --install --strip) keeps what a
  # linker needs and leaves out the debugging information, as Debian's
  # packages do.
  if(CMAKE_STRIP)
    set(library "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>")
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
    --enable-deterministic-archives \"${library}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT development)
  endif()
  set_property(GLOBAL APPEND PROPERTY TCL_INSTALLED_LIBRARIES ${name})
endfunction()

# tcl_install_program(TARGET)
# Installs a program for users (component programs).
function(tcl_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${TCL_PROGRAM_DESTINATION} COMPONENT programs)
endfunction()

# tcl_install_tabcatlg(TARGET [DATA file...])
# Installs tabcatlg and the data files it reads from beside itself; where
# that folder is not bin, bin gets a relative link to the program.
function(tcl_install_tabcatlg target)
  cmake_parse_arguments(P "" "" "DATA" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${TCL_TABCATLG_DESTINATION} COMPONENT programs)
  if(P_DATA)
    install(FILES ${P_DATA} DESTINATION ${TCL_TABCATLG_DESTINATION} COMPONENT programs)
  endif()
  if(NOT TCL_TABCATLG_DESTINATION STREQUAL TCL_PROGRAM_DESTINATION)
    # (Both below one made-up root: the link is relative.)
    file(RELATIVE_PATH target_path /prefix/${TCL_PROGRAM_DESTINATION} /prefix/${TCL_TABCATLG_DESTINATION})
    set(link ${CMAKE_BINARY_DIR}/install-links/${target})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
    file(CREATE_LINK ${target_path}/${target} ${link} SYMBOLIC)
    install(FILES ${link} DESTINATION ${TCL_PROGRAM_DESTINATION} COMPONENT programs)
  endif()
endfunction()
