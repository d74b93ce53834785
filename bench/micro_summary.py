#!/usr/bin/python3
"""Summarises a JSON run of quorvex_micro_bench: each decoder's output rate (the median of
its repetitions, with their least and greatest) beside memset and memcpy of the same output
size from the same run (the benchmark's output_bytes counter, or its family's size).

    quorvex_micro_bench --benchmark_repetitions=5 --benchmark_format=json >micro.json
    bench/micro_summary.py micro.json
"""
import json
import statistics
import sys

# Output bytes of each benchmark family: 640 x 480 pixels.
OUTPUT = {
    "decodeRuns8": 307200,
    "decodePms16": 614400,
    "decodeVspPlanes": 153600,
    "mergePlanes": 153600,
    "decodeVsp16Pixels": 153600,
    "stripStores": 153600,
}


def main(path):
    runs = json.load(open(path))["benchmarks"]
    rates = {}
    sizes = {}
    for run in runs:
        if run.get("run_type") == "aggregate" or "bytes_per_second" not in run:
            continue
        rates.setdefault(run["run_name"], []).append(run["bytes_per_second"])
        if "output_bytes" in run:
            sizes[run["run_name"]] = int(run["output_bytes"])
    median = {name: statistics.median(values) for name, values in rates.items()}

    def rate(name):
        return median.get(name, float("nan"))

    print(f"{'benchmark':34} {'GB/s':>7} {'min':>6} {'max':>6} {'memset':>7} {'memcpy':>7}"
          f" {'/memset':>8} {'/memcpy':>8}")
    for name in median:
        family = name.split("/")[0]
        if family in ("memset", "memcpy"):
            continue
        size = sizes.get(name, OUTPUT.get(family))
        own, fill, copy = rate(name), rate(f"memset/{size}"), rate(f"memcpy/{size}")
        low, high = min(rates[name]), max(rates[name])
        print(f"{name:34} {own / 1e9:7.2f} {low / 1e9:6.2f} {high / 1e9:6.2f} {fill / 1e9:7.2f}"
              f" {copy / 1e9:7.2f} {own / fill:8.3f} {own / copy:8.3f}")


if __name__ == "__main__":
    main(sys.argv[1])
