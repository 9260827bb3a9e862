// SPDX-License-Identifier: Apache-2.0
// A status tool for the tests: says that it ran, and with how many arguments.
#include <cstdio>

int main(int argc, char*[]) {
  std::printf("[status tool ran with %d arguments]\n", argc - 1);
  return 0;
}
