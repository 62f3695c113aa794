#!/usr/bin/env python3
"""A folder of dithered scans converted on Dask, many files per task: a
local cluster of worker processes stands in for many machines here (give
Client the scheduler's address instead). Each task converts its files
through kolvex.convert_file, with the command line's care for the output,
and returns (name, exit code, last words) for each.

    dask_batch.py IN_FOLDER OUT_FOLDER [WORKERS] [FILES_PER_TASK]

On Debian 12: apt-get install python3-dask python3-distributed, and the
kolvex module (docs/library.md).
"""
import os
import sys

import kolvex


def convert_some(pairs):
    """One task: a batch of (input, output) paths."""
    done = []
    for source, target in pairs:
        try:
            result = kolvex.convert_file(source, target)
            done.append((os.path.basename(source), result.exit_code, result.messages.split("\n")[-1]))
        except (kolvex.Error, OSError) as e:
            done.append((os.path.basename(source), getattr(e, "exit_code", 3), str(e)))
    return done


def convert_folder(in_folder, out_folder, workers=4, per_task=64):
    """Every .pcx file of in_folder into out_folder (the same names); the
    per-file outcomes, sorted by name."""
    from dask.distributed import Client, LocalCluster

    os.makedirs(out_folder, exist_ok=True)
    names = sorted(n for n in os.listdir(in_folder) if n.lower().endswith(".pcx"))
    pairs = [(os.path.join(in_folder, n), os.path.join(out_folder, n)) for n in names]
    # A task costs about a millisecond of the scheduler's time: many files each.
    batches = [pairs[i:i + per_task] for i in range(0, len(pairs), per_task)]
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        futures = client.map(convert_some, batches, pure=False)
        return sorted(outcome for batch in client.gather(futures) for outcome in batch)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    outcomes = convert_folder(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:5]))
    for name, code, words in outcomes:
        print(f"{name}: exit code {code}: {words}")
    sys.exit(max((code for _, code, _ in outcomes), default=0))
