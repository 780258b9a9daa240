#!/bin/sh
# Runs a program in a terminal (a tmux pane) for the tests, recording in the
# folder CONTROL the terminal's settings before it (before) and after it
# (after), its process id (pid) and its exit status (status); then sleeps, so
# that the pane stays for the test to read.
#   terminal_run.sh CONTROL PROGRAM [ARGUMENT...]
# Run by sh (dash), which leaves the terminal as the program left it. The
# shell outlives a Ctrl+C or Ctrl+\ meant for the program: a trap, unlike an
# ignored signal, is not passed on to the program it starts. Its own messages
# ("Terminated") go nowhere, so the screen shows the program alone.
control=$1
shift
trap : INT QUIT
exec 2>/dev/null
stty -g > "$control/before"
sh -c 'echo $$ > "$0/pid"; shift; exec "$@"' "$control" sh "$@"
echo $? > "$control/status"
stty -g > "$control/after"
exec sleep 60
