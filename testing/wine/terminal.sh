#!/bin/sh
# The Windows program under Wine in a real terminal (tmux): the title reaches
# the terminal, the wait goes on while no key is pressed, and F5 ends it.
# Wine traces the console calls (WINEDEBUG=trace+console) to a file: the
# wait's polls of the console input show there as "peek".
set -eu
. "$(dirname "$0")/common.sh"
program=$1
# A tmux server of the test's own, on a socket in its scratch folder.
tmux_() { tmux -f /dev/null -S "$scratch/tmux.socket" "$@"; }
on_exit "tmux_ kill-server 2> /dev/null"

mkdir "$scratch/run"
tmux_ new-session -d -x 100 -y 30 -c "$scratch/run" \
  "TMPDIR='$TARNWICK_WINE_TMP' WINEDEBUG=trace+console timeout --foreground 120 wine '$program' 2> '$scratch/trace'; echo \$? > '$scratch/status'; exec sleep 120"
shows() { tmux_ capture-pane -p | grep -q "$1"; }

wait_until 90 shows "Press any key" || { tmux_ capture-pane -p; fail "no prompt"; }
title=$(tmux_ display-message -p '#{pane_title}')
[ "$title" = "Tarnwick" ] || fail "title is '$title'"
# Polls after the prompt: a wait that found no key went round again.
polled_twice() {
  [ "$(sed -n '/WriteConsole.*"Press any key"/,$p' "$scratch/trace" | grep -c 'console_input_ioctl peek')" -ge 2 ]
}
wait_until 30 polled_twice || fail "the program does not poll the console for a key"
[ ! -e "$scratch/status" ] || fail "the wait ended without a key"
tmux_ send-keys F5
exited() { [ -s "$scratch/status" ]; }
wait_until 10 exited || fail "F5 did not end the wait"
echo "1 passed, 0 failed"
