#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PROGRAM.exe [ARGS...]. The prefix is $WINEPREFIX
# (the Windows build's tests set it to their own, made by scripts/wine-prefix.sh). Wine's own
# diagnostics are silenced; the program's output, input and exit code pass through.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
