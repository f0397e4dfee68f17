# Install rules, all in the GNUInstallDirs places: the library and its public headers, the
# CMake package (feldoConfig.cmake with a version file and the exported target
# feldo::feldo), feldo.pc, the section-3 manual pages and the licence; with
# FELDO_INSTALL_DEMO also the demonstration programs and their section-1 pages, which are
# otherwise left out, so that their generic names stay off the user's PATH.
include(CMakePackageConfigHelpers)

set(FELDO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/feldo)

# The public headers, installed side by side: fldstream.h, and beside it the C++ layer
# fldstream.hpp.
set(FELDO_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/lib/fldstream.h ${PROJECT_SOURCE_DIR}/lib/fldstream.hpp)
set_target_properties(feldo PROPERTIES PUBLIC_HEADER "${FELDO_PUBLIC_HEADERS}")

get_target_property(feldo_library_type feldo TYPE)
if(feldo_library_type STREQUAL "SHARED_LIBRARY")
  set(feldo_library_kind shared)
else()
  set(feldo_library_kind static)
endif()

install(TARGETS feldo EXPORT feldoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Each kind of library has an export file of its own, so that a shared and a static build
# installed into one prefix stand side by side; feldoConfig.cmake chooses between them.
install(EXPORT feldoTargets NAMESPACE feldo:: DESTINATION ${FELDO_CMAKE_DIR}
  FILE feldo-${feldo_library_kind}-targets.cmake)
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
if(feldo_library_kind STREQUAL "shared")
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

# The manual (cmake/feldo_man.cmake): the section-3 pages and a link page for every other
# public name, so that `man fld_get_int` shows fldstream(3).
install(FILES ${FELDO_MAN3_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(FELDO_INSTALL_DEMO)
  install(TARGETS splitdem spandem RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${FELDO_MAN1_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
