# SPDX-License-Identifier: Apache-2.0
# The man page, with the project's version in its footer; compressed for Linux
# as Debian wants it, and as plain text with CR LF line ends for Windows.
configure_file(${PROJECT_SOURCE_DIR}/man/jobrunner.1.in ${PROJECT_BINARY_DIR}/man/jobrunner.1 @ONLY)
set(JOBRUNNER_MAN_PAGE ${PROJECT_BINARY_DIR}/man/jobrunner.1)

if(WIN32)
  set(JOBRUNNER_MANUAL ${PROJECT_BINARY_DIR}/man/jobrunner.txt)
  add_custom_command(
    OUTPUT ${JOBRUNNER_MANUAL}
    COMMAND sh -c "GROFF_NO_SGR=1 groff -man -Tascii -P-cbou \"$1\" | sed 's/$/\\r/' > \"$2\""
            sh ${JOBRUNNER_MAN_PAGE} ${JOBRUNNER_MANUAL}
    DEPENDS ${JOBRUNNER_MAN_PAGE}
    VERBATIM)
else()
  set(JOBRUNNER_MANUAL ${PROJECT_BINARY_DIR}/man/jobrunner.1.gz)
  add_custom_command(
    OUTPUT ${JOBRUNNER_MANUAL}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${JOBRUNNER_MAN_PAGE} ${JOBRUNNER_MANUAL}
    DEPENDS ${JOBRUNNER_MAN_PAGE}
    VERBATIM)
endif()
add_custom_target(manual ALL DEPENDS ${JOBRUNNER_MANUAL})
