// SPDX-License-Identifier: Apache-2.0
#include "countdown.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Countdown, TimeLeftIsMinutesAndSecondsAndHoursFromAnHourUp) {
  struct Case {
    std::int32_t seconds;
    const char* text;
  };
  const Case cases[] = {{2, "0:02"},     {59, "0:59"},      {60, "1:00"},      {754, "12:34"},
                        {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}, {32767, "9:06:07"}};
  for (const Case& c : cases) {
    EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
  }
}

// Each frame saves the cursor, erases the last frame from there, draws with
// autowrap off so that the terminal cuts rather than wraps, and goes back:
// nothing before the cursor is touched.
TEST(Countdown, FrameStandsAfterTheAnnouncementAndLeavesTheCursorThere) {
  EXPECT_EQ(countdown_frame(754, true, 11, 80),
            "\x1b"
            "7\x1b[K\x1b[?7l\x1b[2m (12:34 left)\x1b[m\x1b[?7h\x1b"
            "8");
}

TEST(Countdown, FrameOffTheAnnouncementsLineNamesTheProgramWhereTheCursorStands) {
  EXPECT_EQ(countdown_frame(5, false, 11, 80),
            "\x1b"
            "7\x1b[K\x1b[?7l\x1b[2mjobrunner: 0:05 left\x1b[m\x1b[?7h\x1b"
            "8");
}

TEST(Countdown, FrameNeverTakesMoreThanTheLineHoldsBeforeItsLastColumn) {
  struct Case {
    bool on_announcement_line;
    int width;
    std::string shown;  // what it leaves on the screen
  };
  const Case cases[] = {
      {true, 24, " (0:05 left)"},
      {true, 23, " (0:05 left"},
      {true, 16, " (0:"},
      {true, 13, " "},
      {true, 12, ""},
      {true, 5, ""},
      {false, 21, "jobrunner: 0:05 left"},
      {false, 12, "jobrunner: "},
      {false, 1, ""},
  };
  for (const Case& c : cases) {
    const std::string frame = countdown_frame(5, c.on_announcement_line, 11, c.width);
    // Also a frame with no room saves the cursor that the erase goes back to.
    EXPECT_TRUE(frame.starts_with(countdown_save_cursor)) << c.width;
    const std::string start = "\x1b[2m";
    const std::size_t at = frame.find(start) + start.size();
    EXPECT_EQ(frame.substr(at, frame.find("\x1b[m") - at), c.shown) << c.width;
  }
}

}  // namespace
