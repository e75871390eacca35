#!/usr/bin/env bash
# File tree, editor and highlighter benchmarks: bash bench/files/run.sh BUILD_DIR
# Generates a 100,000-file repository and a 10 MB C++ file, then prints each figure next to its
# baseline from the same run (find -maxdepth 1; a plain QRegularExpression scan; a frame).
set -euo pipefail
build=${1:-build-bench}
bin=$build/bench/files/files_bench
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${QT_QPA_PLATFORM:-}" ] || export QT_QPA_PLATFORM=offscreen
python3 "$here/gen_files.py" repo "$work/repo"
python3 "$here/gen_files.py" source "$work/big.cpp"
echo "== file tree, 100,000 files"
"$bin" tree "$work/repo"
echo "== editor, 10 MB C++ file"
"$bin" editor "$work/big.cpp"
echo "== highlighter"
"$bin" highlight "$work/big.cpp"
