#!/usr/bin/env bash
# Registers corvex.dll with regsvr32 under Wine, runs the example host and
# checks that the packet arrived, then unregisters it again.
set -euo pipefail
dll=$1 host=$2
wine regsvr32 /s "$dll"
trap 'wine regsvr32 /u /s "$dll" || true' EXIT
output=$(wine "$host" | tr -d '\r')
echo "$output"
grep -q 'received packet 100: "hello, corvex" and 42' <<<"$output"
