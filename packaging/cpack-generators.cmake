# SPDX-License-Identifier: Apache-2.0
# Read by cpack once per generator: each package takes the program's install
# component and its own packager's files.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 tree)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${tree};jobrunner;program;/;${tree};jobrunner;debian;/")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${tree};jobrunner;program;/;${tree};jobrunner;rpm;/")
endif()
