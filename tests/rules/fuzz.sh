#!/usr/bin/env bash
# The rules check under libFuzzer, on demand (not part of the test run): builds the preset fuzz
# with Debian's clang and fuzzes for a minute, keeping what it learns in build-fuzz/corpus.
# Arguments go to libFuzzer, e.g. -max_total_time=600. A crash file it leaves replays with
# build-fuzz/tests/rules/bopple_fuzz_rules FILE.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/packages.sh

need_packages cmake ninja-build "${FUZZ_PACKAGES[@]}"

build_preset fuzz
mkdir -p build-fuzz/corpus
cd build-fuzz
if [ $# -eq 0 ]; then
  set -- -max_total_time=60
fi
exec tests/rules/bopple_fuzz_rules -max_len=12000 "$@" corpus
