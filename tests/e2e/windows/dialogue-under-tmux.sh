#!/bin/bash
# The Windows program's dialogue on a console: qzxcnvt.exe under Wine inside tmux, whose pane
# Wine draws its console on. Each case starts the program in a scratch directory, reads the
# pane's rows, presses keys and checks the rows, the data files and the exit code.
# Usage: dialogue-under-tmux.sh WINE-COMMAND QZXCNVT.EXE EXAMPLES-DIRECTORY
# Exit status: 0 passed, 1 failed, 77 skipped (no tmux).
set -uo pipefail
wine_command=$1
program=$2
examples=$3

command -v tmux >/dev/null || { echo "skipped: tmux is missing"; exit 77; }
# Wine draws the console's Unicode glyphs on its terminal in the locale's character set, and
# tmux reads them back in it: UTF-8 for both, whatever the caller's locale.
export LC_ALL=C.UTF-8

socket=qzx-dialogue-$$
scratch=$(mktemp -d)
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $case_name: $*"
  echo "--- pane:"
  pane
  failures=$((failures + 1))
}

pane() { tmux -L "$socket" capture-pane -p -t dialogue 2>/dev/null; }

# Waits until the pane shows the text (Wine's first start in a prefix takes seconds, a loaded
# machine more); false after the limit.
wait_for() {
  local text=$1 limit=${2:-120}
  for ((tenths = 0; tenths < limit * 10; tenths++)); do
    pane | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

# Starts the program in a fresh copy of the example files of one version, less those named.
start() {
  local version=$1
  shift
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$scratch/run" && mkdir "$scratch/run"
  cp "$examples/$version"/*.DAT "$scratch/run/"
  for missing in "$@"; do rm "$scratch/run/$missing"; done
  tmux -L "$socket" new-session -d -s dialogue -x 80 -y 25 -c "$scratch/run" \
    "$wine_command $program; echo \"exit code \$?\"; sleep 600"
}

press() { tmux -L "$socket" send-keys -t dialogue "$@"; }

# The program has ended, with exit code 0 (every way out of a run ends with it).
ended_with_zero() {
  wait_for "exit code" "${1:-120}" || { fail "the program did not end"; return; }
  pane | grep -qxF "exit code 0" || fail "exit code not 0"
}

prompt='Hit Q to abort or any other key to begin...'

case_name="a key that gives the zero byte starts the conversion"
start version-1.0
if wait_for "$prompt"; then
  rows=$(pane)
  [[ $(sed -n 1p <<<"$rows") == "$(printf '═%.0s' {1..79})" ]] || fail "row 1 is not the double rule"
  [[ $(sed -n 2p <<<"$rows") == "Quorvel  ■  Version 1.0 to 1.1 Conversion Utility" ]] ||
    fail "row 2 is not the title"
  [[ $(sed -n 4p <<<"$rows") == "$(printf '─%.0s' {1..79})" ]] || fail "row 4 is not the single rule"
  press F1
  ended_with_zero
  pane | grep -qxF "Converting from version 1.0...to version 1.1." || fail "no progress row"
  pane | grep -qxF "Finished!  Have a nice day." || fail "no closing message"
  diff -r "$scratch/run" "$examples/version-1.1" >/dev/null || fail "files differ from version 1.1"
else
  fail "no prompt"
fi

# The console gives Escape as its key code alone; it is byte 27 all the same, which begins.
case_name="Escape starts the conversion"
start version-1.0
if wait_for "$prompt"; then
  press Escape
  ended_with_zero
  pane | grep -qxF "Finished!  Have a nice day." || fail "no closing message"
  diff -r "$scratch/run" "$examples/version-1.1" >/dev/null || fail "files differ from version 1.1"
else
  fail "no prompt"
fi

case_name="Q aborts and leaves both files as they were"
start version-1.0
if wait_for "$prompt"; then
  press q
  ended_with_zero
  pane | grep -qF ">>> ABORTED <<<" || fail "no abort message"
  diff -r "$scratch/run" "$examples/version-1.0" >/dev/null || fail "files changed"
else
  fail "no prompt"
fi

case_name="a missing settings file is reported and the report waits for a key"
start version-1.0 QZX.DAT
if wait_for "$prompt"; then
  press Enter
  wait_for "Hit any key to return to system" || fail "no key wait after the report"
  pane | grep -qE "^File not found in module QZXCNVT  at address [0-9A-F]{4}:[0-9A-F]{4}" ||
    fail "no report"
  sleep 1
  pane | grep -qF "exit code" && fail "ended before the key"
  # Keys typed during the short pause after the prompt never answer it: pressed again until
  # one comes after it.
  for ((presses = 0; presses < 30; presses++)); do
    press x
    wait_for "exit code" 2 && break
  done
  ended_with_zero 1
  cmp -s "$scratch/run/PROGRAMS.DAT" "$examples/version-1.0/PROGRAMS.DAT" || fail "list changed"
else
  fail "no prompt"
fi

((failures == 0)) && echo "passed: the dialogue on the console, under Wine in tmux"
((failures == 0))
