# CLI11 for a cross build: the build machine's header-only CLI11 (Debian's libcli11-dev), without
# the rest of its include folder, whose C library headers are not the target's. The toolchain
# file points CLI11_DIR here.
if(TARGET CLI11::CLI11)
  return()
endif()
find_path(VANTREL_CLI11_HOST_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT VANTREL_CLI11_HOST_INCLUDE)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "CLI/CLI.hpp not found on the build machine (Debian: apt-get install libcli11-dev)")
  return()
endif()
# Only CLI/ itself, through a link in the build folder.
set(_vantrel_cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${_vantrel_cli11_dir})
if(NOT EXISTS ${_vantrel_cli11_dir}/CLI)
  file(CREATE_LINK ${VANTREL_CLI11_HOST_INCLUDE}/CLI ${_vantrel_cli11_dir}/CLI SYMBOLIC COPY_ON_ERROR)
endif()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_vantrel_cli11_dir})
set(CLI11_FOUND TRUE)
