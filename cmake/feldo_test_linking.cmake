# A shared feldo exports only the public interface, but the tests also call the library's
# internal functions. In that build every program under tests/ links the static archive
# feldo_internal (the same objects, nothing hidden from the linker) in place of feldo, whole,
# so that a helper library that still brings the shared library in (feldo_demo) finds every
# symbol already defined: all of the library's code and state in a test program is one copy.
function(feldo_link_internally directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT libraries)
      set(libraries "")
    endif()
    list(REMOVE_ITEM libraries feldo feldo::feldo feldo_internal)
    set_property(TARGET ${target} PROPERTY LINK_LIBRARIES
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,feldo_internal>" ${libraries})
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    feldo_link_internally(${subdirectory})
  endforeach()
endfunction()

get_target_property(feldo_library_type feldo TYPE)
if(feldo_library_type STREQUAL "SHARED_LIBRARY")
  feldo_link_internally(${PROJECT_SOURCE_DIR}/tests)
endif()
