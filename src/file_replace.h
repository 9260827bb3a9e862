#pragma once

#include <string>
#include <string_view>

// Replaces the file at host_path with `bytes`, atomically: they go to a new
// file beside it, created as any new file is (0666 less the umask), flushed to
// disk and renamed over the old one. A reader sees the old file or the new,
// never a part; on failure the old file stays as it was and nothing is left
// behind. Returns 0 or the errno of the step that failed.
int replace_file(const std::string& host_path, std::string_view bytes);
