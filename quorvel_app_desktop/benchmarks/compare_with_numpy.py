#!/usr/bin/env python3
"""Side-by-side timing of opening and exporting a long test: this program against what an analyst
would write with numpy and pandas, in one run, on the same TEST.LOG files.

Run (after building the benchmarks):
    apt-get install -y python3-numpy python3-pandas      # for this comparison only, not the build
    /usr/bin/python3 quorvel_app_desktop/benchmarks/compare_with_numpy.py \
        [--bench build/default/quorvel_app_desktop/quorvel_kavel_processing_benchmark] [--runs 9]

The benchmark executable writes the two test folders (8 h and a whole day, two channels, from the
benchmark's test fixture) and runs each of our jobs in a fresh process. Each numpy/pandas job runs
in a fresh python process too (numpy and pandas already imported, not timed). The two sides take
turns run by run; times are medians of the runs, peaks the largest resident set of any run
(getrusage ru_maxrss).

- decode + results: ours decodes the folder into the test model with every result (size rule,
  octave mode, threshold peaks and overloads of the six dosimeters, dosimeter and channel metrics).
  numpy maps the file and views it as structured records (one field per record value, the file's
  widths; np.memmap, nothing copied), takes out only the columns the results need and computes
  them with vectorised formulas (events as runs above the threshold; exact ties at the threshold
  are not told apart, which changes no timing). A second, slower formulation (whole-file read,
  hand-made strided columns, events by labels) must give the same results before any timing.
  Warm: the log in the page cache; cold: dropped from it (posix_fadvise DONTNEED) before every run
  of either side.
- CSV: ours writes the export file of the 8 h test; pandas times only `DataFrame.to_csv` (";" as
  separator) of a frame prepared beforehand with the same columns: the three texts (channel, UTC
  time, duration) already formatted, and the 28 bands as 28 number columns instead of the one
  bracketed text (which favours pandas).
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = 320
RECORD = 224


def record_dtype(np):
    fields = [("channel", "u1", 0), ("index", "<u2", 1), ("timestamp", "<i8", 3)]
    for name, at in (("aSlow", 11), ("aFast", 15), ("aImpulse", 19), ("cSlow", 23), ("cFast", 27),
                     ("cImpulse", 31), ("zSlow", 35), ("zFast", 39), ("zImpulse", 43)):
        fields.append((name, "<f4", at))
    fields.append(("octaves", ("<f4", (28,)), 47))
    fields += [("doseOne", "<f4", 159), ("doseTwo", "<f4", 163), ("doseThree", "<f4", 167),
               ("peaksOne", "<u4", 171), ("peaksTwo", "<u4", 175), ("peaksThree", "<u4", 179),
               ("bitField", "u1", 183), ("overloadDuration", "<u4", 184),
               ("overloadStartedAt", "<i8", 188), ("exposure", "<f8", 196), ("lAeq", "<f4", 204)]
    return np.dtype({"names": [f[0] for f in fields], "formats": [f[1] for f in fields],
                     "offsets": [f[2] for f in fields], "itemsize": RECORD})


def read_channels(np, path):
    raw = np.fromfile(path, dtype=np.uint8)
    header = raw[:HEADER]
    records = raw[HEADER:].view(record_dtype(np))
    mire = records["channel"] == 1
    return header, records[~mire], records[mire]


def mapped_records(np, path):
    """The fastest numpy read: the mapped file seen as structured records, nothing copied."""
    return np.memmap(path, dtype=record_dtype(np), mode="r", offset=HEADER)


def events(np, level, threshold):
    """Runs of records at or above the threshold: start, end (first record back at or below), peak."""
    above = level >= threshold
    edges = np.diff(above.astype(np.int8), prepend=0, append=0)
    starts = np.flatnonzero(edges == 1)
    ends = np.flatnonzero(edges == -1)
    ends = np.minimum(ends, len(level) - 1)
    peaks = np.maximum.reduceat(level, starts) if len(starts) else np.empty(0)
    return starts, ends, peaks


def events_loopless(np, level, threshold):
    """The same runs found another way (second formulation, to check the first): run labels by
    cumulative sums, starts and ends where the label changes, peaks by a masked reduceat."""
    above = level >= threshold
    if not above.any():
        return np.empty(0, np.int64), np.empty(0, np.int64), np.empty(0)
    prev = np.concatenate(([False], above[:-1]))
    starts = np.nonzero(above & ~prev)[0]
    nxt = np.concatenate((above[1:], [False]))
    ends = np.minimum(np.nonzero(above & ~nxt)[0] + 1, len(level) - 1)
    peaks = np.maximum.reduceat(np.where(above, level, -np.inf), starts)
    return starts, ends, peaks


def results_of(np, channels, find_events):
    mic, mire = channels
    length = min(len(mic["index"]), len(mire["index"]))
    seconds = float(max(length - 1, 1))
    results = {"octave": [bool((ch["octaves0"] == 0.0).any()) for ch in (mic, mire)]}
    p0 = 4e-10
    for name, ch in (("mic", mic), ("mire", mire)):
        level = ch["aFast"][:length]
        duration = ch["index"][:length]
        for dosimeter, threshold in enumerate((85.0, 85.0, 85.0)):
            s, e, pk = find_events(np, level, threshold)
            results[f"{name}{dosimeter}peaks"] = (s, e, duration[s], duration[e] - duration[s], pk)
            s, e, pk = find_events(np, level, 132.0)
            results[f"{name}{dosimeter}overloads"] = (s, e, duration[s], duration[e] - duration[s], pk)
        last = ch["last"]
        for k, dose in enumerate(last[:3]):
            leq = (5 / np.log10(2)) * np.log10((28800 / seconds) * (dose / 100)) + 85
            twa = (5 / np.log10(2)) * np.log10(dose / 100) + 85
            results[f"{name}dose{k}"] = (dose, dose / (seconds / 28800), leq, twa)
        exposure = last[3]
        laeq = 10 * np.log10(exposure / (p0 * (seconds / 3600)))
        results[f"{name}metric"] = (exposure, exposure / (seconds / 3600) * 8, laeq, laeq + 10 * np.log10(seconds))
    return results


def numpy_decode_and_results(np, path):
    """Fastest: a structured view of the mapped file; only the columns the results need leave it."""
    records = mapped_records(np, path)
    mire = records["channel"] == 1
    channels = []
    for mask in (~mire, mire):
        picked = np.flatnonzero(mask)
        if len(picked) == 0:
            raise ValueError("an enabled channel without records")
        first, last = records[picked[0]], records[picked[-1]]
        unwrapped = records["index"][picked].astype(np.int64)
        unwrapped += 65536 * np.cumsum(np.diff(unwrapped, prepend=unwrapped[0]) < -32768)
        channels.append({"index": unwrapped, "aFast": records["aFast"][picked].astype(np.float64),
                         "octaves0": first["octaves"],
                         "last": (float(last["doseOne"]), float(last["doseTwo"]), float(last["doseThree"]),
                                  float(last["exposure"]))})
    return results_of(np, channels, events)


def numpy_second_formulation(np, path):
    """Slower, other path: the file read whole, the channels copied out as full records, strided
    column views built by hand, events found with labels instead of edge differences."""
    raw = np.fromfile(path, dtype=np.uint8)
    count = (len(raw) - HEADER) // RECORD
    body = raw[HEADER:HEADER + count * RECORD].reshape(count, RECORD)
    is_mire = body[:, 0] == 1
    channels = []
    for mask in (~is_mire, is_mire):
        rows = np.ascontiguousarray(body[mask])
        index = rows[:, 1:3].copy().view("<u2").ravel().astype(np.int64)
        wraps = np.zeros(len(index), np.int64)
        wraps[1:] = np.cumsum(index[1:] + 32768 < index[:-1])
        index = index + 65536 * wraps
        afast = rows[:, 15:19].copy().view("<f4").ravel().astype(np.float64)
        octaves0 = rows[0, 47:159].copy().view("<f4")
        doses = rows[-1, 159:171].copy().view("<f4").astype(np.float64)
        exposure = rows[-1, 196:204].copy().view("<f8")[0]
        channels.append({"index": index, "aFast": afast, "octaves0": octaves0,
                         "last": (float(doses[0]), float(doses[1]), float(doses[2]), float(exposure))})
    return results_of(np, channels, events_loopless)


def same_results(np, a, b):
    if a.keys() != b.keys():
        return False
    for key in a:
        x, y = a[key], b[key]
        if key == "octave":
            if x != y:
                return False
            continue
        for u, v in zip(x, y):
            if not np.array_equal(np.asarray(u), np.asarray(v), equal_nan=True):
                return False
    return True


def pandas_frame(np, pd, path):
    _, mic, mire = read_channels(np, path)
    records = np.concatenate([mic, mire])
    frame = {"Channel": np.where(records["channel"] == 1, "MIRE", "MIC"), "Index": records["index"]}
    stamps = records["timestamp"].astype(np.int64)
    stamps = np.where(np.abs(stamps) < 99999999999, stamps * 1000, stamps)
    frame["Time"] = pd.to_datetime(stamps, unit="ms", utc=True).strftime("%H:%M:%S %d/%m/%Y")
    frame["Dosimeter One Peaks"] = records["peaksOne"]
    frame["Dosimeter Two Peaks"] = records["peaksTwo"]
    frame["Dosimeter Three Peaks"] = records["peaksThree"]
    frame["Overload Started At"] = records["overloadStartedAt"]
    frame["Overload Duration"] = records["overloadDuration"]
    index = records["index"].astype(np.int64)
    frame["Test Duration"] = [f"{s // 3600}:{s // 60 % 60:02d}:{s % 60:02d}.000000" for s in index.tolist()]
    for title, field in (("A Fast Level", "aFast"), ("A Slow Level", "aSlow"), ("A Impulse Level", "aImpulse"),
                         ("C Fast Level", "cFast"), ("C Slow Level", "cSlow"), ("C Impulse Level", "cImpulse"),
                         ("Z Fast Level", "zFast"), ("Z Slow Level", "zSlow"), ("Z Impulse Level", "zImpulse"),
                         ("Dosimeter One Dose", "doseOne"), ("Dosimeter Two Dose", "doseTwo"),
                         ("Dosimeter Three Dose", "doseThree"), ("Exposure", "exposure"), ("lAeq", "lAeq")):
        frame[title] = records[field].astype(np.float64)
    octaves = records["octaves"].astype(np.float64)
    for band in range(28):
        frame[f"Octave {band + 1}"] = octaves[:, band]
    return pd.DataFrame(frame)


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def python_job(job, folder, out):
    """One job in this (fresh) process: prints '<ms> <peak MiB>'."""
    import numpy as np  # noqa: imported before timing, as an analyst's session would have it
    log = os.path.join(folder, "TEST.LOG")
    if job == "numpy":
        start = time.perf_counter()
        numpy_decode_and_results(np, log)
        ms = (time.perf_counter() - start) * 1000
    elif job == "check":
        ok = same_results(np, numpy_decode_and_results(np, log), numpy_second_formulation(np, log))
        print("same" if ok else "DIFFERENT")
        return
    else:
        import pandas as pd
        frame = pandas_frame(np, pd, log)
        start = time.perf_counter()
        frame.to_csv(out, sep=";", index=False)
        ms = (time.perf_counter() - start) * 1000
    print(f"{ms:.3f} {peak_mib():.1f}")


def drop_from_cache(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def measure(ours, theirs, runs, cold=None):
    """Both sides in turn, run after run, so that both meet the same load on a shared machine.
    cold: a file dropped from the page cache before every run of either side."""
    samples = {0: ([], []), 1: ([], [])}
    for _ in range(runs):
        for side, command in enumerate((ours, theirs)):
            if cold:
                drop_from_cache(cold)
            text = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
            samples[side][0].append(float(text[0]))
            samples[side][1].append(float(text[1]))
    return [(statistics.median(samples[s][0]), max(samples[s][1])) for s in (0, 1)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    default_bench = os.path.join(here, "..", "..", "build", "default", "quorvel_app_desktop",
                                 "quorvel_kavel_processing_benchmark")
    parser.add_argument("--bench", default=default_bench)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--job", nargs=3, metavar=("KIND", "FOLDER", "OUT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.job:
        python_job(*args.job)
        return

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([args.bench, f"--write-logs={tmp}"], check=True)
        ours = lambda job: [args.bench, f"--fresh={job}"]  # noqa: E731
        theirs = lambda *job: [sys.executable, os.path.abspath(__file__), "--job", *job]  # noqa: E731
        rows = []
        for label in ("8h", "day"):
            folder = os.path.join(tmp, label)
            check = subprocess.run(theirs("check", folder, "-"), check=True, capture_output=True, text=True)
            if check.stdout.strip() != "same":
                sys.exit(f"the two numpy formulations disagree on the {label} test")
        for label in ("8h", "day"):
            folder = os.path.join(tmp, label)
            log = os.path.join(folder, "TEST.LOG")
            size = os.path.getsize(log) / 1e6
            for temperature, cold in (("warm", None), ("cold", log)):
                a, b = measure(ours(f"decode|{folder}"), theirs("numpy", folder, "-"), args.runs, cold)
                rows.append((f"decode + results, {label} {temperature} ({size:.0f} MB)", a, b))
        folder = os.path.join(tmp, "8h")
        a, b = measure(ours(f"csv|{folder}|{os.path.join(tmp, 'ours.csv')}"),
                       theirs("pandas", folder, os.path.join(tmp, "pandas.csv")), max(1, args.runs // 2))
        rows.append(("CSV export, 8h", a, b))

    print(f"{'job':40} {'ours ms':>9} {'peak MiB':>9} {'numpy/pandas ms':>16} {'peak MiB':>9} {'ours/theirs':>12}")
    for name, (ms, peak), (other_ms, other_peak) in rows:
        print(f"{name:40} {ms:9.1f} {peak:9.1f} {other_ms:16.1f} {other_peak:9.1f} {ms / other_ms:12.3f}")
    print(json.dumps({name: {"ours_ms": a[0], "ours_peak_MiB": a[1], "theirs_ms": b[0], "theirs_peak_MiB": b[1]}
                      for name, a, b in rows}))


if __name__ == "__main__":
    main()
