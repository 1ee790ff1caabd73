#!/usr/bin/env bash
# Times reading the installed environment, for N synthetic distributions:
#   (a) build/installed_graph_probe, the whole process (interpreter query,
#       scan, graph);
#   (b) the same graph built by pipdeptree 2.35 through its library, the whole
#       process (bench/pipdeptree_graph.py run by the environment's python);
#   (c) the environment's own `python -c pass`;
#   (d) `cat` of every metadata file of the environment.
# All commands of all sizes run in each round (hyperfine), rounds follow each
# other, so slow drift of the machine touches every command alike.
#   bench/run_graph.sh [ROUNDS] [N ...]     (default: 3 rounds, N = 100 1000 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(100 1000 10000)
work=${VPD_BENCH_DIR:-build/bench-graph}
probe=build/installed_graph_probe
[[ -x $probe ]] || { echo "run_graph: build $probe first" >&2; exit 1; }
mkdir -p "$work"

args=()
for n in "${counts[@]}"; do
  env="$work/env-$n"
  if [[ ! -x $env/bin/python ]]; then
    echo "run_graph: making $env"
    python3 bench/make_env.py "$env" --count "$n" --seed 1
  fi
  # The two graphs must agree before their times mean anything.
  python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1])) != json.load(open(sys.argv[2])))' \
    <(VEXOR_PYTHON="$env/bin/python" "$probe") <("$env/bin/python" bench/pipdeptree_graph.py) ||
    { echo "run_graph: the graphs differ for N=$n" >&2; exit 1; }
  args+=(-n "a probe $n" "VEXOR_PYTHON=$env/bin/python $probe"
         -n "b pipdeptree $n" "$env/bin/python bench/pipdeptree_graph.py"
         -n "c python $n" "$env/bin/python -c pass"
         -n "d cat $n" "xargs -a $env/metadata-files.txt cat")
done

for ((r = 1; r <= rounds; r++)); do
  hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/round-$r.json" "${args[@]}" >/dev/null
  echo "run_graph: round $r of $rounds done"
done
python3 bench/graph_summary.py "$work"/round-*.json
