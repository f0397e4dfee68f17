# Install rules: the library, its header, the CMake package (feldoConfig.cmake with a version
# file and the exported target feldo::feldo), feldo.pc and the manual pages, all in the
# GNUInstallDirs places. The demonstration programs install themselves from demo/.
include(CMakePackageConfigHelpers)

set(FELDO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/feldo)

install(TARGETS feldo EXPORT feldoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT feldoTargets NAMESPACE feldo:: DESTINATION ${FELDO_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/feldoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/feldoConfig.cmake INSTALL_DESTINATION ${FELDO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/feldoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/feldoConfig.cmake ${PROJECT_BINARY_DIR}/feldoConfigVersion.cmake
  DESTINATION ${FELDO_CMAKE_DIR})

# feldo.pc finds its prefix from its own place, so the install prefix may still be chosen
# at install time (cmake --install --prefix) or the tree moved afterwards.
set(FELDO_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(FELDO_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH feldo_pc_up /${FELDO_PC_DIR} /)
  string(REGEX REPLACE "/$" "" feldo_pc_up "${feldo_pc_up}")
  set(FELDO_PC_PREFIX "\${pcfiledir}/${feldo_pc_up}")
endif()
# A static library brings the libraries that its C++ code needs (FELDO_RUNTIME_LIBRARIES,
# lib/CMakeLists.txt); a C program links with the C compiler, which does not add them.
list(TRANSFORM FELDO_RUNTIME_LIBRARIES PREPEND -l OUTPUT_VARIABLE feldo_runtime_libraries)
list(JOIN feldo_runtime_libraries " " feldo_runtime_libraries)
get_target_property(feldo_library_type feldo TYPE)
if(feldo_library_type STREQUAL "SHARED_LIBRARY")
  set(FELDO_PC_CFLAGS " -DFELDO_SHARED")
  set(FELDO_PC_LIBS "")
  set(FELDO_PC_LIBS_PRIVATE "${feldo_runtime_libraries}")
else()
  set(FELDO_PC_CFLAGS "")
  set(FELDO_PC_LIBS " ${feldo_runtime_libraries}")
  set(FELDO_PC_LIBS_PRIVATE "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/feldo.pc.in ${PROJECT_BINARY_DIR}/feldo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/feldo.pc DESTINATION ${FELDO_PC_DIR})

# Manual pages: fldstream(3) for the library, and one short page per public name that points
# at it, so that `man fld_get_int` or `man fld_stdin` works; splitdem(1) and spandem(1) with
# the programs.
install(FILES ${PROJECT_SOURCE_DIR}/man/fldstream.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
file(STRINGS ${PROJECT_SOURCE_DIR}/lib/fldstream.h feldo_declarations
  REGEX "^FLD_API .*[ *](fld|str)_[a-z_]+[(;]")
set(feldo_man_links "")
foreach(declaration IN LISTS feldo_declarations)
  string(REGEX MATCH "(fld|str)_[a-z_]+[(;]" name "${declaration}")
  string(REGEX REPLACE "[(;]$" "" name "${name}")
  file(WRITE ${PROJECT_BINARY_DIR}/man3/${name}.3 ".so man3/fldstream.3\n")
  list(APPEND feldo_man_links ${PROJECT_BINARY_DIR}/man3/${name}.3)
endforeach()
install(FILES ${feldo_man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
foreach(program splitdem spandem)
  if(TARGET ${program})
    install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
