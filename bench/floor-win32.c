// SPDX-License-Identifier: Apache-2.0
/* The Windows floor: the least a run can do on Windows.
     floor TOOL FILE HEX
   writes the bytes HEX spells to a new file beside FILE, flushes them,
   puts it in FILE's place with ReplaceFileW (moved in where there is no FILE
   yet), then starts TOOL with the run's standard handles and waits for it. */
#include <wchar.h>
#include <windows.h>

static int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

int wmain(int argc, wchar_t* argv[]) {
  if (argc != 4) return 2;
  static char bytes[65536];
  DWORD size = 0;
  for (const wchar_t* at = argv[3]; at[0] != 0 && at[1] != 0 && size < sizeof bytes; at += 2) {
    bytes[size++] = (char)(hex_digit(at[0]) * 16 + hex_digit(at[1]));
  }
  static wchar_t temporary[MAX_PATH + 8];
  if (wcslen(argv[2]) > MAX_PATH) return 2;
  wcscpy(temporary, argv[2]);
  wcscat(temporary, L".new");
  HANDLE file =
      CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  if (!WriteFile(file, bytes, size, &written, NULL) || written != size || !FlushFileBuffers(file)) {
    return 1;
  }
  CloseHandle(file);
  if (!ReplaceFileW(argv[2], temporary, NULL, REPLACEFILE_IGNORE_MERGE_ERRORS, NULL, NULL) &&
      !MoveFileExW(temporary, argv[2], MOVEFILE_WRITE_THROUGH)) {
    return 1;
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  static wchar_t command_line[MAX_PATH + 3];
  if (wcslen(argv[1]) > MAX_PATH) return 2;
  wcscpy(command_line, L"\"");
  wcscat(command_line, argv[1]);
  wcscat(command_line, L"\"");
  if (CreateProcessW(argv[1], command_line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return 0;
}
