#!/usr/bin/env bash
# A fuzz target under libFuzzer, on demand: `tests/fuzz.sh rules` fuzzes the rules check (every
# event of arbitrary play), `tests/fuzz.sh link` the network link's message readers. It builds the
# preset fuzz with Debian's clang and fuzzes for a minute, keeping what it learns in
# build-fuzz/corpus-TARGET. Further arguments go to libFuzzer, e.g. -max_total_time=600. A crash
# file it leaves replays with build-fuzz/tests/TARGET/bopple_fuzz_TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

target=${1:-}
case "$target" in
  rules) options=(-max_len=12000) ;;
  link) options=(-max_len=2048 -dict=../tests/link/link.dict) ;; # twice the longest message
  *) echo "usage: $0 rules|link [libFuzzer's options]" >&2; exit 2 ;;
esac
shift

need_packages cmake ninja-build "${FUZZ_PACKAGES[@]}"

build_preset fuzz
mkdir -p "build-fuzz/corpus-$target"
cd build-fuzz
if [ $# -eq 0 ]; then
  set -- -max_total_time=60
fi
exec "tests/$target/bopple_fuzz_$target" "${options[@]}" "$@" "corpus-$target"
