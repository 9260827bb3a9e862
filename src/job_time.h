// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

// Reads a job time as DOS's atoi did: leading white space, one optional sign,
// then decimal digits up to the first other character; no digits give 0. The
// number is reduced modulo 65536 into the signed 16-bit range, whatever its
// length, so "40000" gives -25536 and "65546" gives 10.
std::int16_t parse_job_time(const char* text);
