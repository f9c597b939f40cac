#!/bin/bash
# The page's JavaScript linted: ./tools/eslint/run.sh [--install-only]. The linter comes from the
# npm registry at the versions in package-lock.json, installed here once (online) and again only
# when the lock changes; linting itself needs no network.
set -euo pipefail
cd "$(dirname "$0")"
if ! cmp -s package-lock.json node_modules/.bopple-lock 2>/dev/null; then
  rm -rf node_modules
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.bopple-lock
fi
[ "${1:-}" = --install-only ] && exit 0
cd ../..
tools/eslint/node_modules/.bin/eslint --max-warnings=0 --config tools/eslint/eslint.config.mjs ui/web
