# SPDX-License-Identifier: Apache-2.0
# What is installed, and the packages made of it: a Debian package from the
# Linux tree, a zip from the Windows tree. The stand-in is in neither.
#   cmake --build build --target packages      makes both
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME jobrunner)
set(CPACK_PACKAGE_VENDOR "jobrunner maintainers")
set(CPACK_PACKAGE_CONTACT "jobrunner maintainers <maintainers@users.noreply.c-seed-a79c32f4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stand in for a test job of a fixed length beside a Condor pool")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  # Unpacked into c:\condor\bin or any folder on the PATH: no folder of its own.
  install(TARGETS jobrunner RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${JOBRUNNER_MANUAL}
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
else()
  install(TARGETS jobrunner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${JOBRUNNER_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
                 @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_BINARY_DIR}/packaging/changelog
            ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/README.md
                ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack puts the summary first; this is the line under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Writes a Condor submit file for one job, waits its job time, shows the pool.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_STRIP_FILES ON)
  # Linked statically on purpose (start-up is most of a run): said to lintian.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME jobrunner)
endif()
include(CPack)

# One command for both packages: the Windows tree is configured and built
# beside this one with the MinGW-w64 toolchain.
if(NOT WIN32)
  set(windows_tree ${PROJECT_BINARY_DIR}/windows-package)
  add_custom_target(packages
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${windows_tree}
            --toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake -DBUILD_TESTING=OFF
            -DJOBRUNNER_EXECUTE_MACHINE=${JOBRUNNER_EXECUTE_MACHINE}
    COMMAND ${CMAKE_COMMAND} --build ${windows_tree} --target jobrunner manual
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${windows_tree}/CPackConfig.cmake
            -B ${PROJECT_BINARY_DIR}/packages
    COMMAND ${CMAKE_COMMAND} -E echo "packages: ${PROJECT_BINARY_DIR}/packages"
    DEPENDS jobrunner manual changelog
    VERBATIM)
endif()
