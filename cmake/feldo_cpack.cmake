# A binary package of the install with CPack, a ZIP by default (`cpack -G ZIP` in the build
# tree): feldo-<version>-<system>.zip, for Windows feldo-<version>-win64.zip.
#
# One build holds one kind of library. A package of both, as the Windows ZIP is (the DLL
# with its import library, and the static library), is made from two build trees: the
# tree that runs cpack names the other one in FELDO_PACKAGE_OTHER_BUILD, whose install comes
# first, so that feldo.pc is this tree's.
set(FELDO_PACKAGE_OTHER_BUILD "" CACHE PATH
  "Another FELDO build tree, of the other kind of library, whose install the package holds too")

set(CPACK_PACKAGE_NAME feldo)
set(CPACK_PACKAGE_VENDOR "The FELDO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)
if(FELDO_PACKAGE_OTHER_BUILD)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${FELDO_PACKAGE_OTHER_BUILD};feldo;ALL;/"
    "${PROJECT_BINARY_DIR};feldo;ALL;/")
endif()
include(CPack)
