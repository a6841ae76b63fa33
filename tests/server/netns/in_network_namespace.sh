#!/usr/bin/env bash
# Runs a test in a network namespace of its own, where only its loopback exists and the test may
# give it any address (IPv4 or IPv6 of any prefix) to connect from:
#   in_network_namespace.sh COMMAND [ARGUMENT...]
# As root the namespace is made directly, otherwise inside a user namespace. Where no namespace
# can be made the test is skipped (exit 77), except when TARNWICK_REQUIRE_NETNS=1 (the whole
# suite, scripts/test.sh, sets it): there a missing namespace fails the test.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then
  enter=(unshare --net)
else
  enter=(unshare --map-root-user --net)
fi
if ! "${enter[@]}" true 2>/dev/null; then
  if [ "${TARNWICK_REQUIRE_NETNS:-0}" = 1 ]; then
    echo "FAIL: no network namespace can be made here (${enter[*]} true failed)" >&2
    exit 1
  fi
  echo "SKIP: no network namespace can be made here"
  exit 77
fi
exec "${enter[@]}" "$@"
