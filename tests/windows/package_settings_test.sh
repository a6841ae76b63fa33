#!/usr/bin/env bash
# The package scripts' leaderboard settings (scripts/package-settings.sh): a shipped package
# needs a real host on port 443; a loopback host and another port only for a local test package.
# Each case: the arguments, then the CMake settings expected, or "refused: <part of the reason>".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
settings=$here/../../scripts/package-settings.sh
failures=0
cases=(
  "--leaderboard-host bench.example.org|-DTARNWICK_LEADERBOARD_HOST=bench.example.org -DTARNWICK_LEADERBOARD_PORT=443"
  "|refused: --leaderboard-host is required"
  "--leaderboard-host|refused: --leaderboard-host needs a value"
  "--leaderboard-host localhost|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host LOCALHOST|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host 127.0.0.1|refused: a package for local tests needs --local-test-package"
  "--leaderboard-host bench.example.org --leaderboard-port 8443|refused: the leaderboard is on port 443"
  "--leaderboard-host bench.example.org --local-test-package --leaderboard-port 8443|refused: only for a loopback host"
  "--leaderboard-host localhost --local-test-package --leaderboard-port 70000|refused: is not a port number"
  "--leaderboard-host localhost --local-test-package --leaderboard-port 0|refused: is not a port number"
  "--leaderboard-host 'bad host'|refused: is not a host name"
  "--leaderboard-host bench.example.org --bogus|refused: unknown option '--bogus'"
  "--leaderboard-host localhost --local-test-package|-DTARNWICK_LEADERBOARD_HOST=localhost -DTARNWICK_LEADERBOARD_PORT=443"
  "--local-test-package --leaderboard-host 127.0.0.1 --leaderboard-port 4443|-DTARNWICK_LEADERBOARD_HOST=127.0.0.1 -DTARNWICK_LEADERBOARD_PORT=4443"
)
for entry in "${cases[@]}"; do
  args=${entry%%|*} want=${entry#*|}
  out=$(bash -c "source '$settings'; read_package_settings $args; echo \"\${package_settings[*]}\"" 2>&1)
  status=$?
  if [[ $want == refused:* ]]; then
    if [ "$status" -eq 2 ] && [[ $out == *"${want#refused: }"* ]]; then
      echo "ok: [$args] refused"
    else
      echo "FAILED: [$args] exit $status, said: $out" >&2
      failures=$((failures + 1))
    fi
  elif [ "$status" -eq 0 ] && [ "$out" = "$want" ]; then
    echo "ok: [$args]"
  else
    echo "FAILED: [$args] exit $status, gave: $out; expected: $want" >&2
    failures=$((failures + 1))
  fi
done
# The script itself stops on a missing host before it builds anything.
out=$(bash "$here/../../scripts/package-windows.sh" 2>&1)
status=$?
if [ "$status" -eq 2 ] && [[ $out == *"--leaderboard-host is required"* ]]; then
  echo "ok: package-windows.sh without a host"
else
  echo "FAILED: package-windows.sh without a host: exit $status, said: $out" >&2
  failures=$((failures + 1))
fi
exit $((failures > 0))
