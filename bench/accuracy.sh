#!/usr/bin/env bash
# The worst difference of each engine's observed Moran's I and Geary's c from an exact
# computation (relative to max(|exact|, 0.05)), over the examples, the test fixtures and the
# benchmark workloads W1, W2 and L1q (the last one for the large engine alone).
# Usage: bash bench/accuracy.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for w in W1 W2 L1q; do "$build/bench/varisp_workloads" --write "$w" "$work/$w.txt" >/dev/null; done
"$build/bench/varisp_accuracy" examples/*.txt tests/data/*.txt "$work/W1.txt" "$work/W2.txt" "$work/L1q.txt"
