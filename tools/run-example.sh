#!/usr/bin/env bash
# Builds the libraries and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
cmake --build build --target run_example
