# SPDX-License-Identifier: Apache-2.0
# The one time that the packages and the man page carry, so that two builds
# of the same source give the same bytes: SOURCE_DATE_EPOCH where it is set
# when configuring, else the last commit's time, else the release date.
#   JOBRUNNER_SOURCE_DATE_EPOCH   seconds since 1970, UTC
#   JOBRUNNER_SOURCE_DATE         that day, YYYY-MM-DD
set(JOBRUNNER_SOURCE_DATE_EPOCH 1798070400) # 2026-12-24, version 1.0.0
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(JOBRUNNER_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(JOBRUNNER_SOURCE_DATE_EPOCH ${commit_time})
      # A new commit configures again, and so moves the time.
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS ${git_dir}/logs/HEAD)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
      endif()
    endif()
  endif()
endif()
# string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${JOBRUNNER_SOURCE_DATE_EPOCH})
string(TIMESTAMP JOBRUNNER_SOURCE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
