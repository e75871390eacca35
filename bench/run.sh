#!/usr/bin/env bash
# Benchmarks: bash bench/run.sh BUILD_DIR (terminal first, then observation)
#  1. the emulator alone (and without its fast lane) against libvterm's screen layer and parser
#     ceiling (Google Benchmark),
#     and the cost of one rewrap on a change of width;
#  2. throughput side by side in one run: termbench (our widget), urxvt and st from Debian, and
#     the bare pseudo-terminal, each at 120x40, DejaVu Sans Mono 11, under Xvfb when there is no
#     display, running termrun (it times from the inside, start-up excluded, until the terminal
#     has answered a cursor-position query written after the input); median of 5 runs;
#  3. memory a terminal adds with a full 10,000-line scroll-back of 80-column text, and the
#     event loop's lateness during a flood.
#  Only the side-by-side throughput: bash bench/run.sh BUILD_DIR throughput
set -euo pipefail
build=${1:-build-bench}
only=${2:-}
bin=$build/bench
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 99); do [ -e /tmp/.X11-unix/X$n ] || break; done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi
[ -n "${DISPLAY:-}" ] && export QT_QPA_PLATFORM=xcb || export QT_QPA_PLATFORM=offscreen
echo "platform: $QT_QPA_PLATFORM"

if [ "$only" != throughput ]; then
  echo "== emulator alone (8 MB streams, 120x40)"
  "$bin/surface_bench" --benchmark_min_time=1 --benchmark_filter='^(VTerm|Surface)' 2>/dev/null |
    grep -E '^(VTerm|Surface)' | awk '{ printf "  %-28s %s\n", $1, $NF }'
  echo "== one rewrap of a full 10,000-line scroll-back and the screen, 120 <-> 100 columns (budget: 16.7 ms a frame)"
  "$bin/surface_bench" --benchmark_min_time=0.5 --benchmark_filter='^Reflow' 2>/dev/null | grep -E '^Reflow' |
    awk '{ printf "  %-16s %s %s wall, %s %s CPU\n", $1, $2, $3, $4, $5 }'
fi

if [ "$only" != throughput ]; then
  echo "== terminal search, 10,000 lines at 120x40: one keystroke against one plain scan (budget: 16.7 ms a frame)"
  "$bin/search_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E '^(Baseline|Keystroke|FirstSearch)' |
    awk '{ printf "  %-30s %s %s\n", $1, $2, $3 }'
fi

mb=${BENCH_MB:-64}  # size of each throughput input
for kind in plain color redraw; do "$bin/termgen" $kind "$mb" >"$work/$kind"; done
"$bin/termgen" text80 2 >"$work/text80"

opts=(--size 120x40 --font "DejaVu Sans Mono,11" --scrollback 10000)

# Peers from Debian, installed here on first use (never by the tests): they only serve the comparison.
peer_ok() {  # package binary
  command -v "$2" >/dev/null && return 0
  echo "  installing $1 for the comparison"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo -n"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$1" >/dev/null 2>&1 ||
    { $sudo apt-get update >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$1" >/dev/null 2>&1; } || true
  command -v "$2" >/dev/null && return 0
  echo "  $1 could not be installed: left out of the comparison"
  return 1
}

# One run: the terminal runs termrun, which times from the inside (start-up excluded) until the
# terminal has answered a cursor-position query written after the input. Prints MB/s and the
# CPU seconds the run cost: the terminal with its child, plus the X server when it is ours.
xcpu() {  # the X server's CPU ticks so far
  [ -n "$xvfb" ] && awk '{ print $14 + $15 }' "/proc/$xvfb/stat" || echo 0
}
run_one() {  # terminal input
  local res="$work/result" times="$work/times" cmd x0 x1
  rm -f "$res" "$times"
  case $1 in
    varnix) cmd=("$bin/termbench" "${opts[@]}" --) ;;
    before) cmd=("$BASELINE_TERMBENCH" "${opts[@]}" --) ;;
    urxvt) cmd=(urxvt -geometry 120x40 -fn "xft:DejaVu Sans Mono:size=11" -sl 10000 -e) ;;
    st) cmd=(stterm -g 120x40 -f "DejaVu Sans Mono:size=11" -e) ;;
    bare) cmd=("$bin/termbench" --bare --) ;;
  esac
  x0=$(xcpu)
  # `times` in a subshell: the second line is what its children used (user, system).
  ( timeout 300 "${cmd[@]}" "$bin/termrun" "$work/$2" "$res" >/dev/null 2>&1 || true; times ) |
    tail -1 | sed 's/[ms]/ /g' | awk '{ print $1 * 60 + $2, $3 * 60 + $4 }' >"$times"
  x1=$(xcpu)
  [ -s "$res" ] || { echo "failed:failed"; return; }
  awk -v x="$((x1 - x0))" -v hz="$(getconf CLK_TCK)" -v t="$(tail -1 "$times")" \
    '{ split(t, c, " "); printf "%.1f:%.2f", $1 / $2 * 1000, c[1] + c[2] + x / hz }' "$res"
}
# The median of the runs that finished; a star when some did not.
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '/^[0-9.]+$/ { v[++n] = $1; next } { bad = 1 }
  END { if (n == 0) { print "-"; exit } printf "%s%s", v[int((n + 1) / 2)], bad ? "*" : "" }'; }

terminals=(varnix)
# A build from before a change, compared in the same run: BASELINE_TERMBENCH=path/to/termbench
[ -n "${BASELINE_TERMBENCH:-}" ] && terminals+=(before)
peer_ok rxvt-unicode urxvt && terminals+=(urxvt)
peer_ok stterm stterm && terminals+=(st)
terminals+=(bare)
runs=${BENCH_RUNS:-5}
declare -A speed cpu
# Runs interleaved, so a noisy moment of the machine is shared by every terminal.
for _ in $(seq "$runs"); do
  for kind in plain color redraw; do
    for t in "${terminals[@]}"; do
      r=$(run_one "$t" "$kind")
      speed[$t.$kind]+="${r%%:*} "
      cpu[$t.$kind]+="${r##*:} "
    done
  done
done
table() {  # array name
  local -n values=$1
  printf "  %-26s %8s %8s %8s\n" "" plain color redraw
  for t in "${terminals[@]}"; do
    label=$t
    [ "$t" = varnix ] && label="varnix (termbench)"
    [ "$t" = before ] && label="varnix before"
    [ "$t" = st ] && label="st (keeps no scroll-back)"
    [ "$t" = bare ] && label="bare pseudo-terminal"
    printf "  %-26s %8s %8s %8s\n" "$label" "$(echo "${values[$t.plain]}" | median)" \
      "$(echo "${values[$t.color]}" | median)" "$(echo "${values[$t.redraw]}" | median)"
  done
}
echo "== throughput side by side, 120x40, DejaVu Sans Mono 11, 10,000 lines of scroll-back ($mb MB inputs, median of $runs)"
echo "  MB/s (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
table speed
echo "  CPU seconds per run, the terminal with its child$([ -n "$xvfb" ] && echo " and the X server"):"
table cpu
[ "$only" = throughput ] && exit 0

echo "== flood: paints and event-loop lateness (plain, 64 MB)"
"$bin/termbench" "${opts[@]}" --stats -- cat "$work/plain" 2>&1 >/dev/null |
  grep -E '^(paints-per-second|loop-late)' | sed 's/^/  /'

echo "== memory added by a terminal with a full 10,000-line scroll-back (80x24, 80-column text)"
"$bin/termbench" --size 80x24 --font "DejaVu Sans Mono,11" --scrollback 10000 --stats -- cat "$work/text80" 2>&1 >/dev/null |
  grep -E '^(rss-view-kib|rss-added-kib|scrollback-lines)' | sed 's/^/  /'

echo "== observation"
bash "$(dirname "$0")/observe/run.sh" "$build"

echo "== dashboard, 20 sessions: one state change against rebuilding every card"
"$bin/dashboard_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_' |
  awk '{ printf "  %-18s %s %s\n", $1, $2, $3 }'

echo "== review panel: main-thread cost of a large diff (attach a worker-built coloured document vs setPlainText)"
"$bin/review_bench"

echo "== files"
bash "$(dirname "$0")/files/run.sh" "$build"

echo "== command palette: open and one keystroke with 2,000 commands and files, against a repaint (budget: 16.7 ms a frame)"
"$bin/palette_bench"

echo "== sidebar: one state change among 30 worktrees and 60 sessions vs rebuilding the list"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin/sidebar_bench"
