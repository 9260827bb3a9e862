#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# jobrunner.exe is one self-contained file: the DLLs it imports are Windows'
# own, none of MinGW's or the C++ runtime's.
#   windows_dlls_test.sh PROGRAM.exe
set -eu
dlls=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || { echo "no imports read from $1"; exit 1; }
printf '%s\n' "$dlls" | grep -qx kernel32.dll || { echo "no kernel32.dll among: $dlls"; exit 1; }
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | ntdll.dll) ;;
    *) echo "imports $dll, which Windows does not ship"; exit 1 ;;
  esac
done
echo "imports only:" $dlls
