# tolvex_add_subfolders(): adds every direct subfolder of the current source folder that has a
# CMakeLists.txt, so that a new benchmark, tool or test suite needs no line elsewhere.
function(tolvex_add_subfolders)
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list IN LISTS lists)
    get_filename_component(folder ${list} DIRECTORY)
    add_subdirectory(${folder})
  endforeach()
endfunction()
