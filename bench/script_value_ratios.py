#!/usr/bin/env python3
"""Prints each script-value case against its baseline from bench_script_value's JSON output.

    build-bench/bench/bench_script_value --benchmark_format=json > out.json
    bench/script_value_ratios.py out.json
"""
import json
import sys

# case -> (baseline, target ratio)
CASES = {
    "BM_IntAddEquals": ("BM_Baseline_DoubleAddCompare", 8.0),
    "BM_RealAddEquals": ("BM_Baseline_DoubleAddCompare", 8.0),
    "BM_IntDivide": ("BM_Baseline_DoubleAddCompare", 8.0),
    "BM_MeasureAddReal": ("BM_Baseline_DoubleAddCompare", 8.0),
    "BM_TextAddInt": ("BM_Baseline_QStringToDouble", 1.5),
    "BM_RealText": ("BM_Baseline_QStringNumber", 1.5),
}


def main(path):
    with open(path) as f:
        runs = {b["name"]: b for b in json.load(f)["benchmarks"]}
    missed = 0
    for case, (baseline, target) in CASES.items():
        if case not in runs or baseline not in runs:
            print(f"{case}: missing from the output")
            missed += 1
            continue
        ratio = runs[case]["cpu_time"] / runs[baseline]["cpu_time"]
        allocs = runs[case].get("allocs_per_iter")
        extra = "" if allocs is None else f", {allocs:g} allocations per iteration"
        verdict = "ok" if ratio <= target else "MISS"
        missed += verdict != "ok"
        print(f"{case}: {ratio:.2f}x {baseline} (target {target:g}x) {verdict}{extra}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "/dev/stdin"))
