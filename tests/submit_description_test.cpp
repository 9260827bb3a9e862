// SPDX-License-Identifier: Apache-2.0
#include "submit_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "golden.h"

namespace {

using Arguments = std::vector<const char*>;

// Checks the text built from an argument list, against the golden file and by its own rules, and
// the search for an argument that holds a line break. The golden file's part before "Arguments ="
// serves as the expected start for other argument lists, so those tests pin down the one line that
// varies.
TEST(SubmitDescription, MatchesTheGoldenFileByteForByte) {
  const Arguments arguments = {"in1", "in2"};
  EXPECT_EQ(submit_description(arguments), golden_submit_file());
}

TEST(SubmitDescription, ArgumentsLineCopiesEachArgumentAfterOneBlank) {
  struct Case {
    Arguments arguments;
    std::string line;
  };
  // Blanks and quotes are copied as they are, so {"a b"} and {"a", "b"} give the same line. An
  // empty argument still adds its blank, which sets {""} apart from an empty list.
  const Case cases[] = {
      {{}, "Arguments ="},
      {{"in1", "in2"}, "Arguments = in1 in2"},
      {{"a b"}, "Arguments = a b"},
      {{"a", "b"}, "Arguments = a b"},
      {{""}, "Arguments = "},
      {{"\"quoted\"", "'single'", "$(Cluster)", "tab\there"},
       "Arguments = \"quoted\" 'single' $(Cluster) tab\there"},
      {{"\xc3\xa9t\xc3\xa9", "\xff"}, "Arguments = \xc3\xa9t\xc3\xa9 \xff"},
  };
  const std::string golden = golden_submit_file();
  const std::string before = golden.substr(0, golden.find("Arguments ="));
  for (const Case& c : cases) {
    EXPECT_EQ(submit_description(c.arguments), before + c.line + "\r\nqueue");
  }
}

TEST(SubmitDescription, TwelveLinesWithCrLfBetweenAndNoneAfterQueue) {
  const std::string text = submit_description(Arguments{});
  // Twelve lines have eleven breaks between them, as none follows "queue".
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    // Keeps at - 1 from wrapping round when the text starts with a line feed.
    ASSERT_GT(at, 0U);
    EXPECT_EQ(text[at - 1], '\r') << "bare LF at byte " << at;
  }
  EXPECT_TRUE(text.ends_with("\r\nArguments =\r\nqueue"));
}

TEST(SubmitDescription, LongArgumentListsChangeOnlyLineEleven) {
  const std::string ten_bytes = "abcdefghij";
  // All the entries point into ten_bytes, which has to outlive them.
  const Arguments many(100'000, ten_bytes.c_str());
  const std::string text = submit_description(many);
  const std::string golden = golden_submit_file();

  const std::string before = golden.substr(0, golden.find("Arguments ="));
  EXPECT_TRUE(text.starts_with(before));
  EXPECT_TRUE(text.ends_with("\r\nqueue"));
  // Each argument adds 11 bytes, one blank and ten letters, so 100,000 of them add 1,100,000.
  EXPECT_EQ(text.size(), before.size() + std::string("Arguments =").size() + 11 * many.size() +
                             std::string("\r\nqueue").size());
}

// The arguments that would change the description's lines: the first that
// holds a line break, which would start a line of its own, and the one whose
// backslash would end line 11. Condor trims what isspace() finds at the end
// of a line, then joins the next line where a backslash ends it: only line
// 11's last backslash counts.
TEST(SubmitDescription, FindsTheArgumentThatWouldChangeTheLines) {
  struct Case {
    Arguments arguments;
    std::optional<std::size_t> line_break;
    std::optional<std::size_t> backslash;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"in1", "in2"}, std::nullopt, std::nullopt},
      {{"x\nqueue 5"}, 0, std::nullopt},
      {{"ok", "carriage\rreturn", "line\nfeed"}, 1, std::nullopt},
      {{"ok", "ends with a line feed\n"}, 1, std::nullopt},
      {{"c:\\data\\"}, std::nullopt, 0},
      {{"a\\", ""}, std::nullopt, 0},
      {{"a\\", " ", "\t\v\f", ""}, std::nullopt, 0},
      {{"ok", "a\\ \t"}, std::nullopt, 1},
      {{"a\\ b"}, std::nullopt, std::nullopt},
      {{"c:\\data\\", "x"}, std::nullopt, std::nullopt},
      {{"\\x"}, std::nullopt, std::nullopt},
      {{" ", ""}, std::nullopt, std::nullopt},
      // Only Condor's blanks are trimmed: a byte above 0x7F is no blank.
      {{"a\\\xa0"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t i = static_cast<std::size_t>(&c - cases);
    EXPECT_EQ(find_line_break(c.arguments), c.line_break) << "case " << i;
    EXPECT_EQ(find_backslash_joining_queue(c.arguments), c.backslash) << "case " << i;
  }
}

}  // namespace
