#!/bin/sh
# Blobs that the Linux build's tarnwick-blob made from OpenSSL's keys import
# into Wine's provider, which signs with each private key and verifies with
# its public key: RSA of 2048, 3072 and 4096 bits as RSA2 and RSA3 blobs, and
# ECDSA on P-256, P-384 and P-521; and pairs that tarnwick-blob generate made
# with the Linux provider (RSA2, RSA3, ECDSA P-256; ECDH on each curve, whose
# private key must agree the same secret with a key of Wine's making as that
# key agrees with the public key). A kind that Wine's provider does not import
# or check is skipped, and the test says so.
#   import.sh INTERCHANGE_EXE LINUX_BUILD
set -eu
. "$(dirname "$0")/common.sh"
interchange=$1
linux_build=${2:-}
need_linux_build "$linux_build"
[ -x "$linux_build/tarnwick-blob" ] || skip "no tarnwick-blob in $linux_build"
keys=$scratch/keys
mkdir "$keys"
cp "$interchange" "$keys/interchange.exe"
passed=0
skipped=""
# check_pair WHAT ALGORITHM PRIVATE-TYPE PRIVATE PUBLIC-TYPE PUBLIC: the pair
# of files in $keys under Wine's provider; a kind that the provider does not
# import or check (exit status 77) is counted as skipped, and said.
check_pair() {
  what=$1
  shift
  status=0
  (cd "$keys" && w interchange.exe pair "$@") > "$scratch/log" 2>&1 || status=$?
  case $status in
    0) passed=$((passed + 1)) ;;
    77) skipped="$skipped $what"
        echo "SKIP $what: Wine's provider does not import or check it ($(tr '\n' ' ' < "$scratch/log"))" ;;
    *) cat "$scratch/log"; fail "$what: import, sign or verify under Wine" ;;
  esac
}
for key in rsa2048:RSA rsa3072:RSA rsa4096:RSA p256:ECDSA_P256 p384:ECDSA_P384 \
           p521:ECDSA_P521; do
  name=${key%%:*}
  algorithm=${key##*:}
  case $name in
    rsa*) options="-algorithm RSA -pkeyopt rsa_keygen_bits:${name#rsa}"
          kinds="RSAPRIVATEBLOB RSAFULLPRIVATEBLOB"
          public=RSAPUBLICBLOB ;;
    *) options="-algorithm EC -pkeyopt ec_paramgen_curve:P-${name#p}"
       kinds=ECCPRIVATEBLOB
       public=ECCPUBLICBLOB ;;
  esac
  # shellcheck disable=SC2086
  openssl genpkey $options -out "$keys/$name.pem" 2> /dev/null || fail "openssl genpkey $options"
  "$linux_build/tarnwick-blob" import --public --out "$keys/$name.public" "$keys/$name.pem" ||
    fail "import of $name's public key"
  for kind in $kinds; do
    blob_option=""
    [ "$kind" != RSAFULLPRIVATEBLOB ] || blob_option="--blob full"
    # shellcheck disable=SC2086
    "$linux_build/tarnwick-blob" import $blob_option --out "$keys/$name.$kind" "$keys/$name.pem" ||
      fail "import of $name as $kind"
    check_pair "$name/$kind" "$algorithm" "$kind" "$name.$kind" "$public" "$name.public"
  done
done
# Pairs of tarnwick-blob generate: the private blob and FILE.pub.
for generated in rsa:2048:RSA:RSAPRIVATEBLOB:RSAPUBLICBLOB \
                 rsa:2048:RSA:RSAFULLPRIVATEBLOB:RSAPUBLICBLOB \
                 ecdsa:P-256:ECDSA_P256:ECCPRIVATEBLOB:ECCPUBLICBLOB \
                 ecdh:P-256:ECDH_P256:ECCPRIVATEBLOB:ECCPUBLICBLOB \
                 ecdh:P-384:ECDH_P384:ECCPRIVATEBLOB:ECCPUBLICBLOB \
                 ecdh:P-521:ECDH_P521:ECCPRIVATEBLOB:ECCPUBLICBLOB; do
  kind=${generated%%:*}
  rest=${generated#*:}
  kind="$kind:${rest%%:*}"
  rest=${rest#*:}
  algorithm=${rest%%:*}
  rest=${rest#*:}
  private_type=${rest%%:*}
  public_type=${rest#*:}
  blob_option=""
  [ "$private_type" != RSAFULLPRIVATEBLOB ] || blob_option="--blob full"
  name="generated-$algorithm-$private_type"
  # shellcheck disable=SC2086
  "$linux_build/tarnwick-blob" generate "$kind" $blob_option --out "$keys/$name" > /dev/null ||
    fail "tarnwick-blob generate $kind $blob_option"
  check_pair "$name" "$algorithm" "$private_type" "$name" "$public_type" "$name.pub"
done
echo "$passed passed, 0 failed${skipped:+, skipped:$skipped}"
