#!/usr/bin/env bash
# File transfer over loopback as a user does it, program against program: one
# file of random bytes moved with corvex-cli (plain, shared-secret and key-pair
# sessions), with nc, and with openssl s_server/s_client (TLS 1.2 with an
# AES-128-CBC suite, TLS 1.3 with AES-128-GCM; a throw-away self-signed key),
# all in the same run, taking turns round by round so a noisy moment of the
# machine falls on every peer alike.
#
# One transfer is timed from starting the sending program until the sender and
# the receiver have both exited, with the receiver already listening: process
# start, handshake and the closing of the connection are in it (small next to
# 500 MB). The connecting side sends, except with openssl, where s_server sends
# and s_client receives (s_client as a sender ends the connection as soon as its
# input ends and cuts off the tail). Each received file is compared with the
# original byte for byte (cmp); a difference or a failure stops the run.
#
# Printed per peer: the median MB/s (10^6 bytes per second) of its rounds with
# the lowest and highest, and its median's ratio to nc's.
#
# Run: bench/cli_transfer.sh [MB, default 500] [rounds, default 3] [path of corvex-cli]
#      The default corvex-cli is build/bench's (cmake --preset bench, target
#      corvex-cli). Needs nc (netcat-openbsd), openssl and ss (iproute2):
#      scripts/install-deps bench. Servers listen on 127.0.0.1 only, on ports the
#      system picks; every server it starts is stopped and the temporary folder
#      removed when it ends, however it ends (KEEP=1 keeps the folder, to read the
#      programs' messages).
set -euo pipefail

readonly tls12_suite=ECDHE-RSA-AES128-SHA
readonly tls13_suite=TLS_AES_128_GCM_SHA256
here=$(cd "$(dirname "$0")/.." && pwd)

fail() {
    echo "cli_transfer: $*" >&2
    exit 1
}

megabytes=${1:-500}
rounds=${2:-3}
cli=${3:-$here/build/bench/apps/cli/corvex-cli}
[[ $megabytes =~ ^[0-9]+$ && $megabytes -ge 1 && $megabytes -le 2000 ]] ||
    fail "the file size is a whole number of MB from 1 to 2000 (corvex-cli takes files below 2 GiB), not '$megabytes'"
[[ $rounds =~ ^[0-9]+$ && $rounds -ge 1 && $rounds -le 100 ]] || fail "rounds is a number from 1 to 100, not '$rounds'"
[[ -x $cli ]] ||
    fail "no corvex-cli at $cli (build it: cmake --build build/bench --target corvex-cli, or give its path)"
for tool in nc openssl ss cmp timeout; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps bench)"
done
bytes=$((megabytes * 1000000))
# A transfer slower than 1 MB/s, or a peer that stops answering, is a failure.
limit=$((60 + megabytes))

work=$(mktemp -d "${TMPDIR:-/tmp}/cli_transfer.XXXXXX")
children=()
cleanup() {
    local pid
    for pid in "${children[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
((free_kb > bytes * 2 / 1024 + 65536)) ||
    fail "$work has room for less than twice the file ($((free_kb / 1024)) MiB free)"

# Starts a command in the background, bounded by $limit seconds, with the given
# standard input and output (a background command would otherwise read
# nothing) and its messages in $work/NAME.log; its pid goes into `last` and
# onto the list that the exit trap stops.
start() {
    local input=$1 output=$2 name=$3
    shift 3
    timeout "$limit" "$@" <"$input" >"$output" 2>"$work/$name.log" &
    last=$!
    children+=("$last")
}

# Waits for a command that `start` started; its status. Waiting in `wait`
# rather than in a foreground command lets a signal stop the script at once.
finish() {
    local pid=$1 status=0 other remaining=()
    wait "$pid" || status=$?
    for other in "${children[@]}"; do
        [[ $other == "$pid" ]] || remaining+=("$other")
    done
    children=("${remaining[@]}")
    return $status
}

# The TCP port that the server started as $1 (under timeout) listens on, once
# it does; fails if it exits first.
listening_port() {
    local pid=$1 tries=0 port
    while ((tries++ < 600)); do
        port=$(ss -Hltnp 2>/dev/null | awk -v pids="$(pgrep -P "$pid" | tr '\n' ' ')" '
            BEGIN { count = split(pids, p, " ") }
            { for (i = 1; i <= count; ++i) if (index($0, "pid=" p[i] ",")) { sub(/.*:/, "", $4); print $4; exit } }')
        [[ -n $port ]] && { echo "$port"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

now() { date +%s.%N; }

# Times one transfer: the server ($server, already started) listening, then
# the client ($1..., with standard input $client_input and output
# $client_output), until both have exited.
run_client() {
    local port
    port=$(listening_port "$server") || return 1
    started=$(now)
    start "$client_input" "$client_output" client "${@//@PORT@/$port}"
    finish "$last" || return 1
    finish "$server" || return 1
    ended=$(now)
}

# --- the peers: each moves $work/source into $work/received ---

send_nc() {
    start /dev/null "$work/received" server nc -d -l 127.0.0.1 0
    server=$last
    client_input=$work/source client_output=/dev/null
    run_client nc -N 127.0.0.1 @PORT@
}

send_openssl() {
    local version=$1
    local suite=(-cipher "$tls12_suite")
    [[ $version == 1.3 ]] && suite=(-ciphersuites "$tls13_suite")
    # -nbio: with a blocking socket s_server can wait in a read for the client
    # after its first piece of input and never send the rest.
    start "$work/source" /dev/null server openssl s_server -quiet -nbio -no_ign_eof -naccept 1 \
        -accept 127.0.0.1:0 -cert "$work/tls.crt" -key "$work/tls.key" "-tls${version/./_}" "${suite[@]}"
    server=$last
    client_input=/dev/null client_output=$work/received
    run_client openssl s_client -quiet -connect 127.0.0.1:@PORT@
}

corvex_options() {
    local side=$1 mode=$2
    case $mode in
        plain) echo "--mode plain" ;;
        secret) echo "--secret-file $work/secret" ;;
        public) echo "--key $work/$side.key --trust $(cat "$work/$((1 - side)).fingerprint")" ;;
    esac
}

send_corvex() {
    local mode=$1
    rm -rf "$work/downloads"
    mkdir "$work/downloads"
    # shellcheck disable=SC2046  # the options are words without spaces
    start /dev/null /dev/null server "$cli" listen --port 0 --bind 127.0.0.1 --once --no-input \
        --downloads "$work/downloads" --max-file-size "$bytes" --idle-timeout 60 $(corvex_options 0 "$mode")
    server=$last
    client_input=$work/commands client_output=/dev/null
    # shellcheck disable=SC2046
    run_client "$cli" connect 127.0.0.1 @PORT@ --idle-timeout 60 $(corvex_options 1 "$mode") || return 1
    mv "$work/downloads/source" "$work/received"
}

# --- the run ---

head -c "$bytes" /dev/urandom >"$work/source"
printf '/send %s\n' "$work/source" >"$work/commands"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout "$work/tls.key" \
    -out "$work/tls.crt" 2>/dev/null || fail "openssl could not make a self-signed key"
(umask 077 && echo "cli transfer bench $RANDOM$RANDOM" >"$work/secret")
for side in 0 1; do
    "$cli" keygen --out "$work/$side.key" >"$work/$side.fingerprint" || fail "corvex-cli keygen failed"
done

peers=(nc "openssl 1.2" "openssl 1.3" "corvex plain" "corvex secret" "corvex public")
labels=("nc" "openssl TLS 1.2 $tls12_suite" "openssl TLS 1.3 $tls13_suite" "corvex-cli plain"
        "corvex-cli secret" "corvex-cli public")
declare -A rates
for ((round = 1; round <= rounds; ++round)); do
    for i in "${!peers[@]}"; do
        read -r program argument <<<"${peers[$i]}"
        rm -f "$work/received"
        if ! "send_$program" ${argument:+"$argument"}; then
            echo "cli_transfer: ${labels[$i]} failed in round $round; its messages:" >&2
            cat "$work/server.log" "$work/client.log" >&2 2>/dev/null || true
            exit 1
        fi
        cmp -s "$work/source" "$work/received" || fail "${labels[$i]}: the received file differs from the original"
        rates[$i]+="$(awk -v b="$bytes" -v s="$started" -v e="$ended" 'BEGIN { printf "%.1f", b / 1e6 / (e - s) }') "
    done
done

# Median, lowest and highest of a list of numbers.
summary() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.1f %s %s\n", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2, v[1], v[NR] }'
}

echo "file transfer over loopback: $megabytes MB ($bytes bytes of random data), $rounds rounds, peers taking turns"
printf '%-40s %10s %17s %8s\n' peer "MB/s" "lowest-highest" "vs nc"
read -r nc_median _ <<<"$(summary "${rates[0]}")"
for i in "${!peers[@]}"; do
    read -r median low high <<<"$(summary "${rates[$i]}")"
    printf '%-40s %10s %17s %7.2fx\n' "${labels[$i]}" "$median" "$low-$high" \
        "$(awk -v a="$median" -v b="$nc_median" 'BEGIN { print a / b }')"
done
