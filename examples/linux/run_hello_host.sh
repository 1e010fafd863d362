#!/usr/bin/env bash
# Registers libcorvex.so for a throw-away user data folder, runs the example
# host and checks that the packet arrived: the way a new user would try it.
set -euo pipefail
regsvr=$1 library=$2 host=$3
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
"$regsvr" "$library" >/dev/null
output=$("$host")
echo "$output"
grep -q 'received packet 100: "hello, corvex" and 42' <<<"$output"
"$regsvr" -u "$library" >/dev/null
! "$host" 2>/dev/null  # unregistered: the class can no longer be created
