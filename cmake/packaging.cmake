# SPDX-License-Identifier: Apache-2.0
# What is installed, and the packages made of it: a Debian package and an RPM
# from each Linux tree (x86-64 and arm64), a zip from the Windows tree. The
# stand-in is in none.
#   cmake --build build --target packages      makes all five
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME jobrunner)
set(CPACK_PACKAGE_VENDOR "jobrunner maintainers")
set(CPACK_PACKAGE_CONTACT "jobrunner maintainers <maintainers@users.noreply.c-seed-a79c32f4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stand in for a test job on a Condor pool")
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
  # What each package holds, by install component: the program, its man page
  # and this README in both; Debian's copyright, changelog and lintian note in
  # the .deb, the license where RPM keeps licenses in the .rpm
  # (packaging/cpack-generators.cmake picks them). A plain cmake --install
  # puts only the program's component in place: the packagers' files mean
  # nothing in a user's prefix.
  install(TARGETS jobrunner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${JOBRUNNER_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
                 @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_BINARY_DIR}/packaging/changelog
            ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  # Linked statically on purpose (start-up is most of a run): said to lintian.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME jobrunner COMPONENT debian
          EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME} COMPONENT rpm
          EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB RPM)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-generators.cmake)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  # CPack puts the summary first; this is the line under it.
  set(description "Writes a Condor submit file for one job, waits its job time, shows the pool.")

  # The architecture the tree builds for, in each packager's own words.
  set(JOBRUNNER_RPM_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(JOBRUNNER_DEB_ARCHITECTURE amd64)
    set(JOBRUNNER_RPM_ARCHITECTURE x86_64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(JOBRUNNER_DEB_ARCHITECTURE arm64)
    set(JOBRUNNER_RPM_ARCHITECTURE aarch64)
  else()
    set(JOBRUNNER_DEB_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  endif()

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${JOBRUNNER_DEB_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION ${description})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")

  # jobrunner-VERSION-1.ARCH.rpm, for the pools on Enterprise Linux and Fedora.
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${JOBRUNNER_RPM_ARCHITECTURE})
  set(CPACK_RPM_PACKAGE_LICENSE Apache-2.0)
  set(CPACK_RPM_PACKAGE_SUMMARY "Stand in for a test job on a Condor pool")
  set(CPACK_RPM_PACKAGE_DESCRIPTION ${description})
  # Installed where it says: /usr/bin, as the man page and the README say.
  set(CPACK_PACKAGE_RELOCATABLE OFF)
  # Static: it needs nothing, and says so rather than letting rpm guess.
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm-changelog.in
                 ${PROJECT_BINARY_DIR}/packaging/rpm-changelog @ONLY)
  set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/packaging/rpm-changelog)
  set(CPACK_RPM_USER_FILELIST
      "%license %{_datadir}/licenses/${PROJECT_NAME}/LICENSE"
      "%doc %{_docdir}/${PROJECT_NAME}/README.md")
  # The folders are the system's: the package owns only its own.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/licenses /usr/share/man
      /usr/share/man/man1)
  # The build time is SOURCE_DATE_EPOCH (the packages target sets it), the
  # files' times are clamped to it, and the build host is no real one's. No
  # build-id links: they would name a folder of the system's, for one file.
  set(CPACK_RPM_SPEC_MORE_DEFINE
      "%define packager ${CPACK_PACKAGE_CONTACT}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define _build_id_links none
%define _dbpath %{_topdir}/rpmdb")
endif()
include(CPack)

# One command for all packages: the Windows tree is configured and built
# beside this one with the MinGW-w64 toolchain, and from the x86-64 tree the
# arm64 tree with Debian's aarch64 cross compiler. Each step is given this
# tree's SOURCE_DATE_EPOCH, which CPack and rpmbuild take for every time they
# write.
if(NOT WIN32)
  set(windows_tree ${PROJECT_BINARY_DIR}/windows-package)
  set(with_source_date ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${JOBRUNNER_SOURCE_DATE_EPOCH})
  set(arm64_packages "")
  if(NOT CMAKE_CROSSCOMPILING)
    set(arm64_tree ${PROJECT_BINARY_DIR}/arm64-package)
    set(arm64_packages
      COMMAND ${with_source_date} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${arm64_tree}
              -G ${CMAKE_GENERATOR} --toolchain ${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
              -DBUILD_TESTING=OFF -DJOBRUNNER_EXECUTE_MACHINE=${JOBRUNNER_EXECUTE_MACHINE}
      COMMAND ${CMAKE_COMMAND} --build ${arm64_tree} --target jobrunner manual changelog
      COMMAND ${with_source_date} ${CMAKE_CPACK_COMMAND} --config ${arm64_tree}/CPackConfig.cmake
              -B ${PROJECT_BINARY_DIR}/packages)
  endif()
  add_custom_target(packages
    COMMAND ${with_source_date} ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
    ${arm64_packages}
    COMMAND ${with_source_date} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${windows_tree}
            -G ${CMAKE_GENERATOR} --toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
            -DBUILD_TESTING=OFF -DJOBRUNNER_EXECUTE_MACHINE=${JOBRUNNER_EXECUTE_MACHINE}
    COMMAND ${CMAKE_COMMAND} --build ${windows_tree} --target jobrunner manual
    COMMAND ${with_source_date} ${CMAKE_CPACK_COMMAND} --config ${windows_tree}/CPackConfig.cmake
            -B ${PROJECT_BINARY_DIR}/packages
    COMMAND ${CMAKE_COMMAND} -E echo "packages: ${PROJECT_BINARY_DIR}/packages"
    DEPENDS jobrunner manual changelog
    VERBATIM)
endif()
