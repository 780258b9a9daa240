#!/bin/sh
# Input while the keys are being made (the proxy holds finalize until the
# test lets it go): a key typed then ends the wait as soon as it begins;
# Ctrl+C then ends the process before any key file is written or "Press any
# key" shown.
#   generation.sh HELPER PROGRAM PROXY
set -eu
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/desktop.sh"
with_proxy
release=$scratch/release
TARNWICK_PROXY_HOLD_FINALIZE_UNTIL=$(windows_path "$release")
export TARNWICK_PROXY_HOLD_FINALIZE_UNTIL
held() { [ -e "$release.held" ]; }

during_generation() {
  rm -f "$release" "$release.held"
  run_in_console "$run" tarnwick.exe
  wait_until 60 held || fail "the first finalize was not reached"
  wait_for_text "Please wait"
  ! shows "Press any key" || fail "generation ended while it was held"
}

# A key: nothing more is typed, so the run can end only if it counted.
during_generation
keys 1:0x51:0x71:0 0:0x51:0x71:0
: > "$release"
wait_until 60 exited "$run" || fail "the key typed during generation did not end the wait"
[ "$(status_of "$run")" = 0 ] || fail "exit status $(status_of "$run"), expected 0"
expect_key_files "$run"

rm -f "$run"/*.dat
during_generation
keys 1:0x43:3:0x08
wait_until 10 exited "$run" || fail "Ctrl+C did not end the process"
[ ! -e "$run/RSAPublicKey.dat" ] || fail "the run went on after Ctrl+C"
echo "1 passed, 0 failed"
