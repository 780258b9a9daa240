#!/bin/sh
# The Windows file writer on real files, with the proxy: an existing file
# longer than its blob is replaced; one with the read-only attribute keeps
# its bytes and is reported, its partner is kept with it, and the exit status
# is 1. A Unix link at a name is replaced, and its target stays as it was; a
# link named like a leftover temporary never costs its target. In a folder
# that takes no new file, a link at a key file's name is not written through.
# Wine keeps that attribute as Unix permission bits, which root passes: as
# root, the runs are made as an unprivileged user, with a Wine prefix of its
# own.
#   writer.sh PROGRAM PROXY
set -eu
. "$(dirname "$0")/common.sh"
run=$scratch/run
mkdir "$run"
cp "$1" "$2" "$run/"
head -c 3000 /dev/zero | tr '\0' 'x' > "$run/RSAPrivateKey.dat"
printf 'read-only' > "$run/ECDSAPublicKey.dat"
chmod 0444 "$run/ECDSAPublicKey.dat"   # what Wine shows as the read-only attribute
# Unix links, which Wine shows as plain files: never written through.
mkdir "$scratch/outside"
printf 'victim' > "$scratch/outside/victim"
ln -s "$scratch/outside/victim" "$run/RSAPublicKey.dat"
ln -s "$scratch/outside/planted" "$run/ECDSAPrivateKey.dat"
printf 'elsewhere' > "$scratch/outside/elsewhere"
ln -s "$scratch/outside/elsewhere" "$run/RSAPrivateKey.dat.tarnwick-AbC123.tmp"
# A folder that takes no new file, with a link at a key file's name to a file
# its user may write.
readonly=$scratch/readonly
mkdir "$readonly"
cp "$1" "$2" "$readonly/"
printf 'target' > "$scratch/outside/target"
ln -s "$scratch/outside/target" "$readonly/RSAPrivateKey.dat"
printf 'former' > "$readonly/RSAPublicKey.dat"

as_user() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
  chmod 0755 "$scratch"
  chown -R nobody:nogroup "$run" "$scratch/outside" "$readonly/RSAPublicKey.dat"
  WINEPREFIX=$scratch/prefix
  mkdir "$WINEPREFIX"
  chown nobody:nogroup "$WINEPREFIX"
  unset DISPLAY
  TARNWICK_WINE_TMP=$scratch/server
  mkdir "$TARNWICK_WINE_TMP"
  chown nobody:nogroup "$TARNWICK_WINE_TMP"
  as_user() {
    runuser -u nobody -- env HOME="$scratch" WINEPREFIX="$WINEPREFIX" TMPDIR="$TARNWICK_WINE_TMP" "$@"
  }
  on_exit "as_user wineserver -k 2> /dev/null; as_user wineserver -w 2> /dev/null"
  TARNWICK_WINE_TIMEOUT=180 as_user timeout 180 wineboot -i > "$scratch/boot.log" 2>&1 ||
    { cat "$scratch/boot.log"; fail "wineboot as nobody"; }
fi

status=0
(cd "$run" && as_user env WINEDLLOVERRIDES="$(proxied)" TMPDIR="$TARNWICK_WINE_TMP" timeout 60 wine tarnwick.exe \
   < /dev/null > "$scratch/out") || status=$?
tr -d '\r' < "$scratch/out" > "$scratch/report"
grep -q "^Could not write ECDSAPublicKey.dat: " "$scratch/report" ||
  { cat "$scratch/report"; fail "the read-only file is not reported"; }
grep -q "^Could not write ECDSAPrivateKey.dat: kept as it was, to match ECDSAPublicKey.dat$" \
  "$scratch/report" || { cat "$scratch/report"; fail "its partner is not kept"; }
[ "$(grep -c "^Could not write" "$scratch/report")" -eq 2 ] ||
  { cat "$scratch/report"; fail "other files are reported"; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ "$(cat "$run/ECDSAPublicKey.dat")" = "read-only" ] || fail "the read-only file was changed"
[ -L "$run/ECDSAPrivateKey.dat" ] || fail "the read-only file's partner was written"
[ ! -e "$scratch/outside/planted" ] || fail "a dangling link's target was created"
[ -f "$run/RSAPublicKey.dat" ] && [ ! -L "$run/RSAPublicKey.dat" ] ||
  fail "the link at RSAPublicKey.dat was not replaced by a file"
[ "$(cat "$scratch/outside/victim")" = "victim" ] || fail "a link's target was written"
[ "$(wc -c < "$run/RSAPrivateKey.dat")" -eq "$(key_file_size RSAPrivateKey.dat)" ] ||
  fail "the longer file was not replaced"
leftover=$(find "$run" -name '*.tarnwick-*' ! -name 'RSAPrivateKey.dat.tarnwick-AbC123.tmp')
[ -z "$leftover" ] || fail "temporaries left: $leftover"
[ "$(cat "$scratch/outside/elsewhere")" = "elsewhere" ] ||
  fail "a link named like a leftover cost its target"

chmod 0555 "$readonly"
status=0
(cd "$readonly" && as_user env WINEDLLOVERRIDES="$(proxied)" TMPDIR="$TARNWICK_WINE_TMP" timeout 60 \
   wine tarnwick.exe < /dev/null > "$scratch/out") || status=$?
chmod 0755 "$readonly"
tr -d '\r' < "$scratch/out" > "$scratch/report"
[ "$status" -eq 1 ] || { cat "$scratch/report"; fail "read-only folder: exit status $status"; }
[ "$(cat "$scratch/outside/target")" = "target" ] ||
  fail "the private key was written through a link in a read-only folder"
[ -L "$readonly/RSAPrivateKey.dat" ] || fail "the link in the read-only folder was replaced"
[ "$(cat "$readonly/RSAPublicKey.dat")" = "former" ] || fail "the link's partner was written"
grep -q "^Could not write RSAPublicKey.dat: kept as it was, to match RSAPrivateKey.dat$" \
  "$scratch/report" || { cat "$scratch/report"; fail "read-only folder: the pair is not reported"; }
sed -n 's/^Could not write ECDSAPublicKey.dat: //p' "$scratch/report"
echo "1 passed, 0 failed"
