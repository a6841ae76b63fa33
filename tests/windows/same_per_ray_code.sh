#!/usr/bin/env bash
# The code run for every object on every ray segment is the same in both programs:
#   same_per_ray_code.sh LINUX_PROGRAM WINDOWS_PROGRAM.exe
# The sphere test and the list test start on 64-byte boundaries in each, and the sphere test's
# miss path, up to its first return, has the same instructions at the same offsets once the
# conventions' argument registers are named alike (rdi/rcx: the sphere, rsi/rdx: the ray) and
# MinGW's spelling of register copies (movupd, as long as movapd) is read as Linux's.
set -uo pipefail
linux=$1 windows=$2
sphere_hit=_ZNK8tarnwick6Sphere3hitERKNS_3RayERKNS_8IntervalERNS_9HitRecordE
list_hit=_ZNK8tarnwick12HittableList3hitERKNS_3RayERKNS_8IntervalERNS_9HitRecordE

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# symbol_address NM PROGRAM SYMBOL -> hex address, empty when missing
symbol_address() {
  "$1" "$2" | awk -v s="$3" '$3 == s { print $1; exit }'
}
# miss_path OBJDUMP PROGRAM START ARG1 ARG2 -> "offset instruction" lines up to the first ret
miss_path() {
  local address insn
  "$1" -d --no-show-raw-insn --disassemble="$sphere_hit" "$2" |
    sed -nE "s/^ *([0-9a-f]+):\t(.*)$/\1 \2/; T; s/$4/%THIS/g; s/$5/%RAY/g; s/ movupd +%/ movapd %/;
             s/ +<.*>$//; s/( j[a-z]+ +)[0-9a-f]+$/\1TARGET/; s/ +/ /g; p" |
    while read -r address insn; do
      echo "$((16#$address - 16#$3)) $insn"
      [[ $insn == ret* ]] && break
    done
}

declare -A listing=()
for build in linux windows; do
  if [ $build = linux ]; then
    program=$linux objdump=objdump nm=nm this=%rdi ray=%rsi
  else
    program=$windows objdump=x86_64-w64-mingw32-objdump nm=x86_64-w64-mingw32-nm this=%rcx ray=%rdx
  fi
  for symbol in "$sphere_hit" "$list_hit"; do
    address=$(symbol_address "$nm" "$program" "$symbol")
    if [ -z "$address" ]; then
      fail "$build: $symbol is not in $program"
    elif ((16#$address % 64 != 0)); then
      fail "$build: $symbol starts at 0x$address, $((16#$address % 64)) bytes into a 64-byte block"
    else
      echo "ok: $build: $symbol at 0x$address"
    fi
  done
  start=$(symbol_address "$nm" "$program" "$sphere_hit")
  [ -n "$start" ] && listing[$build]=$(miss_path "$objdump" "$program" "$start" "$this" "$ray")
done

lines=$(wc -l <<<"${listing[linux]:-}")
if [ -z "${listing[linux]:-}" ] || ((lines < 20)); then
  fail "the Linux sphere test's miss path was not found (${lines} lines)"
elif [ "${listing[linux]}" != "${listing[windows]:-}" ]; then
  fail "the sphere test's miss path differs between the programs:"
  diff <(echo "${listing[linux]}") <(echo "${listing[windows]:-}") >&2
else
  echo "ok: the sphere test's miss path is the same $lines instructions in both programs"
fi
if grep -qE '%xmm([6-9]|1[0-5])' <<<"${listing[linux]:-}"; then
  fail "the sphere test's miss path uses a register Windows makes it save:"
  grep -E '%xmm([6-9]|1[0-5])' <<<"${listing[linux]}" >&2
fi

((failures == 0)) || { echo "$failures failed" >&2; exit 1; }
