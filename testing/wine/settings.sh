# Wine's settings for the tests. Everything of the tests' Wine lives in one
# folder of the build, TARNWICK_WINE_ROOT, which CMake gives every Wine test:
# the prefix, the folder for the Wine server's socket (Wine puts it in
# $TMPDIR, which would share it with whatever else runs), and the test
# desktop's records, among them its X display once Wine.Start has started it.
# So two builds, or two clones, tested at once share nothing. Every Wine call
# goes through the two commands below: with TMPDIR=$TARNWICK_WINE_TMP, or it
# would not find the server.

: "${TARNWICK_WINE_ROOT:?the tests\' Wine folder: run the tests with ctest}"
WINEPREFIX=$TARNWICK_WINE_ROOT/prefix
TARNWICK_DESKTOP=$TARNWICK_WINE_ROOT/desktop
TARNWICK_WINE_TMP=$TARNWICK_WINE_ROOT/server
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES TARNWICK_DESKTOP TARNWICK_WINE_TMP

# w COMMAND...: a Wine command with a time limit.
w() {
  mkdir -p "$TARNWICK_WINE_TMP"
  TMPDIR=$TARNWICK_WINE_TMP timeout --kill-after=5 "${TARNWICK_WINE_TIMEOUT:-60}" wine "$@"
}

# server ARGS...: the prefix's Wine server.
server() {
  TMPDIR=$TARNWICK_WINE_TMP wineserver "$@"
}

if [ -s "$TARNWICK_DESKTOP/display" ]; then
  DISPLAY=$(cat "$TARNWICK_DESKTOP/display")
  export DISPLAY
fi
