# cmake -DROOT=<tree> -P check-layers.cmake: the configure step's layer check on the tree, as a
# test: the build tree's configure ran it once, this runs it on the files as they are now.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Arcavel.cmake)
arcavel_check_layers(${ROOT})
message(STATUS "layer order kept in ${ROOT}")
