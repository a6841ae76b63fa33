# The leaderboard settings of a package, read from a package script's arguments. Sourced by each
# package script (scripts/package-windows.sh, scripts/package-linux.sh), which calls
#   read_package_settings "$@"
# and then configures its build with "${package_settings[@]}". The options:
#   --leaderboard-host HOST   the leaderboard server the package's programs submit to and read,
#                             on port 443 (required)
#   --local-test-package      a package for tests on this machine only: the host may be
#                             loopback (localhost, 127.x.x.x), which a shipped package refuses
#   --leaderboard-port PORT   with --local-test-package only: the test server's port
#   --ca-file FILE            the programs trust only the certificate authorities in FILE instead
#                             of the system's; only where package_ca_file_allowed=true was set
#                             before the call (libcurl can, WinINet cannot)
# A wrong or missing option prints why and exits 2, before anything is built.

package_usage() {
  local ca=""
  [ "${package_ca_file_allowed:-false}" = true ] && ca=" [--ca-file FILE]"
  echo "usage: $(basename "$0") --leaderboard-host HOST$ca [--local-test-package [--leaderboard-port PORT]]" >&2
}

package_refuse() {
  echo "$(basename "$0"): $*" >&2
  package_usage
  exit 2
}

read_package_settings() {
  local host="" port="" ca_file="" local_test=false
  while [ $# -gt 0 ]; do
    case $1 in
      --leaderboard-host | --leaderboard-port | --ca-file)
        [ $# -ge 2 ] || package_refuse "$1 needs a value"
        case $1 in
          --leaderboard-host) host=$2 ;;
          --leaderboard-port) port=$2 ;;
          --ca-file)
            [ "${package_ca_file_allowed:-false}" = true ] ||
              package_refuse "--ca-file: this package's programs use the system's certificate store"
            [ -s "$2" ] || package_refuse "--ca-file: '$2' is missing or empty"
            ca_file=$(realpath "$2")
            ;;
        esac
        shift 2
        ;;
      --local-test-package)
        local_test=true
        shift
        ;;
      *) package_refuse "unknown option '$1'" ;;
    esac
  done
  [ -n "$host" ] || package_refuse "--leaderboard-host is required: the server the package's programs submit to"
  [[ $host =~ ^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?\.?$ ]] ||
    package_refuse "--leaderboard-host: '$host' is not a host name"
  local loopback=false
  [[ ${host,,} =~ ^(localhost|localhost\.|.*\.localhost\.?|127\.[0-9.]+|0\.0\.0\.0)$ ]] && loopback=true
  if $loopback && ! $local_test; then
    package_refuse "--leaderboard-host: '$host' is this machine, where no user of the package runs the server; a package for local tests needs --local-test-package"
  fi
  if [ -n "$port" ]; then
    $local_test || package_refuse "--leaderboard-port: the leaderboard is on port 443; another port only with --local-test-package"
    $loopback || package_refuse "--leaderboard-port: only for a loopback host, not '$host'"
    [[ $port =~ ^[1-9][0-9]{0,4}$ ]] && [ "$port" -le 65535 ] ||
      package_refuse "--leaderboard-port: '$port' is not a port number"
  fi
  package_settings=("-DTARNWICK_LEADERBOARD_HOST=$host" "-DTARNWICK_LEADERBOARD_PORT=${port:-443}")
  if [ "${package_ca_file_allowed:-false}" = true ]; then
    package_settings+=("-DTARNWICK_LEADERBOARD_CA_FILE=$ca_file")
  fi
}
