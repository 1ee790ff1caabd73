#!/usr/bin/env bash
# Whole-process wall time of `groups --release` and `release` on a generated
# environment of 1,000 distributions, beside the start-up of that
# environment's own interpreter (`python -c pass`) in the same run.
# Usage: bash bench/cli.sh [count]   (needs scripts/setup and hyperfine)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000}
work=bench/work/cli
rm -rf "$work"
mkdir -p "$work"
.tools/venv/bin/python bench/make_env.py "$work/env" --count "$count" --release-packages >/dev/null
python=$work/env/bin/python
tool=build/vexor_python_dependencies
pinned=$work/env/pinned.txt
export VEXOR_PYTHON=$python
# The generated pinned file lists what is installed; release also needs a
# version for each required package that is not installed: add one for each
# name release reports missing until it succeeds.
for _ in $(seq 50); do
  status=0
  missing=$("$tool" release "$pinned" "$work/release.json" 2>&1 >/dev/null | sed -n 's/^MissingKeyError: //p') || status=$?
  ((status == 0)) && break
  [[ -n "$missing" ]] || { echo "release failed" >&2; exit 1; }
  echo "$missing==0.0.1" >> "$pinned"
done
"$tool" groups --release "$pinned" >/dev/null 2>&1
# installed_graph_probe does the interpreter query, the scan and the graph and
# nothing else: the share of the time that lies below the commands.
hyperfine -N --warmup 5 --runs 40 --style basic --export-markdown "$work/results.md" \
  "$python -c pass" \
  "build/installed_graph_probe" \
  "$tool groups --release $pinned" \
  "$tool release $pinned $work/release.json"
