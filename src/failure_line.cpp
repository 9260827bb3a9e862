// SPDX-License-Identifier: Apache-2.0
#include "failure_line.h"

namespace {

constexpr std::string_view not_written = "submit file not written";
constexpr std::string_view try_help = "Try 'jobrunner --help' for more information.\n";

std::string is_a_file(const std::string& path) { return path + " is a file, not a folder"; }

// What a failure left, said before the system's words. Where the old file
// stands as it was, or a file stood in the way, the error says it all.
struct LeftWords {
  Outcome outcome;
  std::string_view words;
};
constexpr LeftWords left_words[] = {
    {Outcome::part_written, "the file now holds part of the new description"},
    {Outcome::written_not_flushed, "the file holds the new description"},
    {Outcome::written_without_set_id,
     "the file holds the new description, but not its set-ID bits"},
    {Outcome::kept_locked, "locked by another program, kept as it was"},
    {Outcome::replaced_meanwhile, "another program replaced the file meanwhile"},
    {Outcome::link_not_followed, "a link in a shared folder was not followed"},
};

std::string_view left_words_of(Outcome outcome) {
  for (const auto& [left, words] : left_words) {
    if (left == outcome) {
      return words;
    }
  }
  return {};
}

}  // namespace

std::string error_line(const FailureLine& line) {
  std::string text = "jobrunner: " + line.what;
  if (!line.why.empty()) {
    text += ": " + line.why;
  }
  return text + "\n";
}

FailureLine argument_not_unicode(std::size_t number) {
  return {std::string(not_written),
          "job argument " + std::to_string(number) + " is not valid Unicode"};
}

FailureLine argument_holds_a_line_break(std::size_t number) {
  return {std::string(not_written),
          "job argument " + std::to_string(number) + " holds a line break"};
}

FailureLine argument_ends_in_a_backslash(std::size_t number) {
  return {std::string(not_written),
          "job argument " + std::to_string(number) +
              " ends line 11 in a backslash, and Condor would join queue to it"};
}

FailureLine no_drive_c(const NoDriveC& why) {
  // The words before and after the folder, where one is named.
  struct NoDriveWords {
    NoDriveC::Why why;
    std::string_view before;
    std::string_view after;
  };
  constexpr NoDriveWords words[] = {
      {NoDriveC::Why::nothing_set, "set JOBRUNNER_DRIVE_C or HOME", ""},
      {NoDriveC::Why::home_missing, "home folder ", " is missing"},
      {NoDriveC::Why::home_not_a_folder, "home folder ", " is not a folder"},
      {NoDriveC::Why::above_data_home_missing, "folder ", " above XDG_DATA_HOME is missing"},
      {NoDriveC::Why::above_data_home_not_a_folder, "folder ",
       " above XDG_DATA_HOME is not a folder"},
  };
  std::string reason = "no drive C: folder: ";
  for (const auto& [kind, before, after] : words) {
    if (kind == why.why) {
      reason += before;
      reason += kind == NoDriveC::Why::nothing_set ? std::string() : why.folder;
      reason += after;
    }
  }
  return {std::string(not_written), reason};
}

FailureLine folder_not_made(const DriveC::FolderResult& result) {
  return {"cannot make folder " + result.folder,
          result.in_the_way.empty() ? system_error_text(result.error, result.folder)
                                    : is_a_file(result.in_the_way)};
}

FailureLine file_not_written(const std::string& host_file, const ReplaceResult& result) {
  const std::string& object = result.object.empty() ? host_file : result.object;
  if (result.outcome == Outcome::file_in_the_way) {
    return {"cannot write " + host_file, is_a_file(object)};
  }
  const std::string_view left = left_words_of(result.outcome);
  std::string why = left.empty() ? std::string() : std::string(left) + ": ";
  why += system_error_text(result.error, object);
  switch (result.step) {
    case Step::make:
      if (object != host_file) {
        return {"cannot make " + object, why};
      }
      break;
    case Step::flush_file:
      return {"cannot flush " + host_file, why};
    case Step::rename:
      return {"cannot rename " + object + " to " + host_file, why};
    case Step::flush_folder:
      return {"cannot flush folder " + object, why};
    case Step::none:
    case Step::look:
    case Step::refuse:
    case Step::lock:
    case Step::write:
    case Step::give:
      break;
  }
  // The look may have failed on a folder or a link on the way to the file.
  if (object != host_file) {
    why = object + ": " + why;
  }
  return {"cannot write " + host_file, why};
}

FailureLine tool_without_drive_c(std::string_view command) {
  return {"cannot run " + std::string(command), "no drive C: folder"};
}

FailureLine tool_not_started(std::string_view command, const std::string& host_command, int error) {
  const std::string as = host_command == command ? "" : " as " + host_command;
  return {"cannot run " + std::string(command) + as, system_error_text(error, host_command)};
}

FailureLine message_not_written(Message message, int error) {
  // In the order of Message.
  constexpr std::string_view what[] = {"announcement not written", "overrun message not written",
                                       "help not written", "version not written"};
  return {std::string(what[static_cast<std::size_t>(message)]), system_error_text(error, {})};
}

std::string missing_job_time(std::string_view usage_line) {
  return std::string(usage_line) + "\n" + std::string(try_help);
}

std::string unrecognized_option(std::string_view option) {
  return error_line({"unrecognized option '" + std::string(option) + "'", {}}) +
         std::string(try_help);
}

FailureLine stopped_for_memory() { return {"stopped", system_error_text(out_of_memory, {})}; }
