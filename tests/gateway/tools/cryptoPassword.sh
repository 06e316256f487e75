#!/bin/bash
# Fake of the gateway's password crypto script.
#
#   cryptoPassword.sh enc TEXT    prints the stored (encrypted) form of TEXT
#   cryptoPassword.sh dec STORED  prints the text back, byte for byte
#
# Neither output ends with a line feed: the caller takes it unchanged. The cipher is AES-128-CBC
# with a key and IV fixed in this file and Base64 (one line) for the stored form: reversible,
# not secret, and a STORED value that was not made by enc fails to decrypt (exit status 1).
# The call log shows the command but never the text.
set -euo pipefail
sim_root=$(cd "$(dirname "$0")/@TO_ROOT@" && pwd -P)
# shellcheck source=common.sh
. "$sim_root/usr/lib/gateway-sim/common.sh"
sim_record "${1:-}" ${2+'<hidden>'}
sim_fail_if_asked "${1:-}"
sim_hang_if_asked "${1:-}"

readonly key=5678a0c1e2f3041526374859aabbccdd iv=0102030405060708090a0b0c0d0e0f10

case "${1:-} $#" in
  "enc 2") printf '%s' "$2" | openssl enc -aes-128-cbc -K "$key" -iv "$iv" -a -A ;;
  "dec 2") printf '%s' "$2" | openssl enc -d -aes-128-cbc -K "$key" -iv "$iv" -a -A ;;
  *)
    echo "usage: cryptoPassword.sh enc|dec TEXT" >&2
    exit 1
    ;;
esac
