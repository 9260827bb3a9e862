// SPDX-License-Identifier: Apache-2.0
#include "job_time.h"

namespace {

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int16_t parse_job_time(const char* text) {
  while (is_white_space(*text)) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  // Only the low 16 bits matter, so keep just those and never overflow.
  std::uint16_t value = 0;
  for (; is_digit(*text); ++text) {
    value = static_cast<std::uint16_t>(value * 10U + static_cast<unsigned>(*text - '0'));
  }
  if (negative) {
    value = static_cast<std::uint16_t>(0U - value);
  }
  return static_cast<std::int16_t>(value);
}
