#!/usr/bin/env bash
# Checks that Windows programs need nothing beyond Windows' own DLLs (the build links statically):
#   check-imports.sh PROGRAM.exe...
# Lists each program's import table with x86_64-w64-mingw32-objdump -p and fails on any DLL that
# is not part of Windows, such as the MinGW runtime's libstdc++-6.dll or libwinpthread-1.dll,
# and on any import of the calls the programs look up at run time because some Windows versions
# or Wine lack them (a static import of one would stop the program from starting there).
set -euo pipefail
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|ucrtbase|ws2_32|wininet|crypt32|bcrypt|dxgi|d3d11|d3dcompiler_47|dwmapi|imm32|shcore|api-ms-win-[a-z0-9-]+)\.dll$'
run_time_calls='^(PowerGetActiveScheme|PowerGetEffectiveOverlayScheme|GetProcessInformation)$'
status=0
for program in "$@"; do
  table=$(x86_64-w64-mingw32-objdump -p "$program")
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table")
  # Imported names are listed as "<address> <hint> <name>" under each DLL.
  while read -r call; do
    [ -z "$call" ] && continue
    echo "check-imports: $(basename "$program") imports $call, which it must look up at run time" >&2
    status=1
  done < <(awk '/DLL Name:/ {dll = 1} dll && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}' <<<"$table" |
    grep -E "$run_time_calls" || true)
  if [ -z "$dlls" ]; then
    echo "check-imports: no import table in $program" >&2
    status=1
  fi
  while read -r dll; do
    [ -z "$dll" ] && continue
    if ! tr '[:upper:]' '[:lower:]' <<<"$dll" | grep -Eq "$system_dlls"; then
      echo "check-imports: $(basename "$program") needs $dll, which is not part of Windows" >&2
      status=1
    fi
  done <<<"$dlls"
  echo "$(basename "$program"): $(tr '\n' ' ' <<<"$dlls")"
done
exit $status
