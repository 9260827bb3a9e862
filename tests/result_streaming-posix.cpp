// SPDX-License-Identifier: Apache-2.0
// GoogleTest's result streaming (--gtest_stream_result_to), which the tests
// never use, is the test programs' only caller of getaddrinfo: linked
// statically, glibc's getaddrinfo makes the linker warn that it needs the
// shared libraries at run time. The test programs are linked with
// --wrap=getaddrinfo,--wrap=freeaddrinfo, so those calls end here, no name
// is looked up, and glibc's getaddrinfo is never linked in.
#include <netdb.h>

extern "C" int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) {
  *result = nullptr;
  return EAI_FAIL;
}

extern "C" void __wrap_freeaddrinfo(addrinfo*) {}
