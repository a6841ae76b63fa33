#!/usr/bin/env bash
# with-test-servers.sh SERVER CERT_DIR COMMAND...: runs COMMAND while the Linux loopback HTTPS
# test servers (tls-scenario-server) are up, with TARNWICK_TEST_SERVERS="name:port ..." in its
# environment; Wine passes it on to the Windows program.
set -euo pipefail
server=$1 cert_dir=$2
shift 2
coproc SERVERS { exec "$server" "$cert_dir"; }
servers_pid=$SERVERS_PID
list=""
while read -r name port <&"${SERVERS[0]}"; do
  [ "$name" = ready ] && break
  list+="$name:$port "
done
if [ -z "$list" ]; then
  echo "with-test-servers: $server did not start" >&2
  exit 1
fi
status=0
TARNWICK_TEST_SERVERS=$list "$@" || status=$?
eval "exec ${SERVERS[1]}>&-"
wait "$servers_pid" || true
exit $status
