// SPDX-License-Identifier: Apache-2.0
// A status tool for the tests that takes its time: says that it started,
// waits five seconds, says that it ended.
#include <chrono>
#include <cstdio>
#include <thread>

int main() {
  std::printf("[slow tool started]\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::printf("[slow tool ended]\n");
  return 0;
}
