#!/usr/bin/env python3
"""Side-by-side timing of opening and exporting a long test: this program against the fastest numpy
formulation of the same work, in one run, on the same TEST.LOG files.

Run (after building the benchmarks), pinned to a core the machine's other work uses least:
    apt-get install -y python3-numpy python3-pandas      # for this comparison only, not the build
    taskset -c 7 /usr/bin/python3 quorvel_app_desktop/benchmarks/compare_with_numpy.py \
        [--bench build/default/quorvel_app_desktop/quorvel_kavel_processing_benchmark] [--runs 9] [--48h]
        [--lengths 8h,day,48h,7d] [--other <another build's quorvel_kavel_processing_benchmark>]

The benchmark executable writes the test folders (8 h, a whole day and with --48h two days, or the
--lengths asked for, 7d a week, two channels, from the benchmark's test fixture) in both log layouts: "turns", the channels taking turns
record by record as the instrument writes them, and "block", every mic record and then every mire
record as this program writes a saved cut. Each of our jobs runs in a fresh process, and each numpy or
pandas job in a fresh python process too (numpy and pandas already imported, not timed). All sides
take turns run by run; times are medians of the runs, peaks the largest resident set of any run
(getrusage ru_maxrss).

- decode + results: ours decodes the folder into the test model with every result (size rule,
  octave mode, threshold peaks and overloads of the six dosimeters, dosimeter and channel metrics).
  numpy, at its fastest: the mapped file seen as structured records (np.memmap, nothing copied),
  each channel a strided slice where its records stand evenly (every other record, or one block),
  levels compared in single precision (the thresholds are whole dB, exact there), one scan per
  distinct weighting and threshold of a channel, events as the blocks at or above the threshold
  split where a level equals it, peaks by one reduceat. Before any timing its results, and those of
  a second, slow and independent formulation (whole-file read, channels copied out by masks, levels
  in double, each event followed from its opening to its closing record), must equal the program's
  own (--results) on every log.
  Warm: the log in the page cache; cold: dropped from it (posix_fadvise DONTNEED) before every run
  of any side. Beside them the two physical bounds of reading the log: its bytes copied by read()
  into fresh memory (what our decode takes first), and every page of a mapping of it read once
  (what any reader of numpy's mapped records meets).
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


FIELD_OF_WEIGHTS = {}  # (frequency code, time code) -> record field, filled below
for _f, _fname in ((0, "z"), (1, "c"), (2, "a")):
    for _t, _tname in ((0, "Impulse"), (1, "Fast"), (2, "Slow")):
        FIELD_OF_WEIGHTS[(_f, _t)] = _fname + _tname
OVERLOAD_THRESHOLD = 132
CRITERION_SECONDS = 28800.0
LOG2 = 0.30102999566398114
P0_SQUARED = 2e-5 * 2e-5


def read_channels(np, path):
    raw = np.fromfile(path, dtype=np.uint8)
    header = raw[:HEADER]
    records = raw[HEADER:].view(record_dtype(np))
    mire = records["channel"] == 1
    return header, records[~mire], records[mire]


class Header:
    """What the results need from the 320-byte header: channels, duration, the six dosimeters."""

    def __init__(self, head):
        self.mic = bool(head[96] & 0x01)
        self.mire = bool(head[96] & 0x08)
        self.duration = int(head[62]) | int(head[63]) << 8
        self.dosimeters = []
        for d in range(6):
            at = 170 + 17 * d
            frequency, time_ = head[at + 11], head[at + 12]
            self.dosimeters.append({
                "field": FIELD_OF_WEIGHTS.get((frequency if frequency <= 2 else 2, time_ if time_ <= 2 else 1)),
                "criterion": int(head[at + 14]), "rate": int(head[at + 15]), "peak": int(head[at + 16])})


def unwrapped_seconds(header, last_indices, lengths):
    """The test's seconds as the program takes them: the header's 16-bit duration plus the laps that
    bring it nearest the last index; the shorter channel's length when the two differ."""
    secs = header.duration
    last = max(last_indices) if last_indices else -1
    while last - secs >= 32768:
        secs += 65536
    if header.mic and header.mire and lengths[0] != lengths[1]:
        secs = min(lengths)
    return float(secs)


def metrics_of(header, seconds, lasts):
    """Dosimeter and channel figures from each channel's last record (Python floats: the C library's
    log10, as the program's)."""
    dosimeters, metrics = [], []
    for c, last in enumerate(lasts):
        for k in range(3):
            if last is None:
                dosimeters.append(None)
                continue
            d = header.dosimeters[3 * c + k]
            dose = last["doses"][k]
            q = float(d["rate"])
            leq = (q / LOG2) * _log10((CRITERION_SECONDS / seconds) * (dose / 100.0)) + d["criterion"]
            twa = (q / LOG2) * _log10(dose / 100.0) + d["criterion"]
            dosimeters.append((dose, dose / (seconds / CRITERION_SECONDS), leq, twa, float(last["peaks"][k])))
        if last is None:
            metrics.append(None)
            continue
        e = last["exposure"]
        laeq = 10.0 * _log10(e / (P0_SQUARED * (seconds / 3600.0)))
        metrics.append((e, e / (seconds / 3600.0) * 8.0, laeq, laeq + 10.0 * _log10(seconds)))
    return dosimeters, metrics


def _log10(x):
    import math
    if x > 0:
        return math.log10(x)
    return float("-inf") if x == 0 else float("nan")


def last_record(np, rows, n):
    r = rows[n - 1]
    return {"doses": (float(r["doseOne"]), float(r["doseTwo"]), float(r["doseThree"])),
            "peaks": (int(r["peaksOne"]), int(r["peaksTwo"]), int(r["peaksThree"])),
            "exposure": float(r["exposure"])}


# ---- the fastest numpy formulation ----

def mapped_records(np, path):
    """The mapped file seen as structured records, nothing copied."""
    return np.memmap(path, dtype=record_dtype(np), mode="r", offset=HEADER)


def even_channels(np, records):
    """Each channel's records as a strided view where they stand evenly: channels taking turns
    (every other record) or one block after the other; a gather by position only for any other
    order. Returns (mic, mire, layout)."""
    n = len(records)
    channel = records["channel"]
    if n == 0:
        return records[:0], records[:0], "empty"
    first_mire = channel[0] == 1
    if n >= 2 and (channel[1] == 1) != first_mire:
        even, odd = channel[0::2] == 1, channel[1::2] == 1
        if (even.all() if first_mire else not even.any()) and (not odd.any() if first_mire else odd.all()):
            a, b = records[0::2], records[1::2]
            return (b, a, "turns") if first_mire else (a, b, "turns")
    is_mire = channel == 1
    flip = int(np.argmax(is_mire != first_mire))
    if flip == 0:  # one channel only
        return (records[:0], records, "block") if first_mire else (records, records[:0], "block")
    if (is_mire[flip:] != first_mire).all():
        a, b = records[:flip], records[flip:]
        return (b, a, "block") if first_mire else (a, b, "block")
    return records[~is_mire], records[is_mire], "gathered"


def fast_events(np, level, threshold):
    """The program's events in single precision: a run opens at a level at or above the threshold
    and closes at the first later level at or below it (reported there, or at the last record).
    Runs are the blocks at or above the threshold, split where a level equals it; a block's peak is
    its maximum, so one reduceat over the starts gives every peak. Levels are never NaN here (the
    check against the program would show it)."""
    n = len(level)
    thr = np.float32(threshold)
    above = level >= thr
    change = np.flatnonzero(above[1:] != above[:-1]) + 1
    if n and above[0]:
        change = np.concatenate(([0], change))
    if n and above[-1]:
        change = np.concatenate((change, [n]))
    starts, stops = change[0::2], change[1::2]
    ties = np.flatnonzero(level == thr)
    ends = np.minimum(stops, n - 1)
    if len(ties):
        starts, ends = split_at_ties(np, starts, stops, ties, n)
    peaks = np.maximum.reduceat(level, starts) if len(starts) else np.empty(0, np.float32)
    return starts, ends, peaks


def split_at_ties(np, starts, stops, ties, n):
    """Blocks holding a level equal to the threshold: inside an open run it closes the run, and the
    record after it opens the next one while the block lasts (a tie that opens a run stays in it)."""
    block = np.searchsorted(starts, ties, side="right") - 1
    new_starts, new_ends = [], []
    done = 0
    for b, first in zip(*np.unique(block, return_index=True)):
        new_starts.append(starts[done:b])
        new_ends.append(np.minimum(stops[done:b], n - 1))
        stop = int(stops[b])
        start, opened = int(starts[b]), True
        last = first + int(np.searchsorted(block[first:], b, side="right"))
        s_list, e_list = [], []
        for t in ties[first:last].tolist():
            if opened and t == start:
                continue
            if opened:
                s_list.append(start)
                e_list.append(t)
                opened = False
                if t + 1 < stop:
                    start, opened = t + 1, True
            else:
                start, opened = t, True
        if opened:
            s_list.append(start)
            e_list.append(min(stop, n - 1))
        new_starts.append(np.asarray(s_list, np.int64))
        new_ends.append(np.asarray(e_list, np.int64))
        done = b + 1
    new_starts.append(starts[done:])
    new_ends.append(np.minimum(stops[done:], n - 1))
    return np.concatenate(new_starts), np.concatenate(new_ends)


def index_wraps(np, index):
    """Where a channel's 16-bit index starts over (by sequence, over its whole list, as the program
    counts them): the positions that begin each new lap."""
    return np.flatnonzero(index[1:].astype(np.int32) + 32768 < index[:-1]) + 1


def seconds_at(np, index, wraps, positions):
    """Record times (s) at the given positions: the index plus 65536 for each lap before them."""
    laps = np.searchsorted(wraps, positions, side="right") if len(wraps) else 0
    return index[positions].astype(np.int64) + 65536 * laps


def numpy_fast(np, path):
    """Fastest: a structured view of the mapped file, each channel a strided slice, levels compared
    in single precision, one scan per distinct weighting and threshold of a channel."""
    with open(path, "rb") as f:
        header = Header(np.frombuffer(f.read(HEADER), np.uint8))
    records = mapped_records(np, path)
    mic, mire, layout = even_channels(np, records)
    channels = [(mic, header.mic), (mire, header.mire)]
    lengths = [len(mic), len(mire)]
    for rows, enabled in channels:
        if enabled and len(rows) == 0:
            raise ValueError("an enabled channel without records")
    n = min(lengths) if header.mic and header.mire else (lengths[0] if header.mic else lengths[1])
    results = {"peaks": [], "overloads": [], "layout": layout}
    lasts, last_indices, octave = [], [], []
    for c, (rows, enabled) in enumerate(channels):
        if not enabled:
            lasts.append(None)
            octave.append(False)
            continue
        index = rows["index"]
        wraps = index_wraps(np, index)
        scans = {}
        for kind, threshold_of in (("peaks", lambda d: d["peak"]), ("overloads", lambda d: OVERLOAD_THRESHOLD)):
            for k in range(3):
                d = header.dosimeters[3 * c + k]
                key = (d["field"], threshold_of(d))
                if key not in scans:
                    s, e, pk = fast_events(np, rows[d["field"]][:n], key[1])
                    times = seconds_at(np, index, wraps, np.concatenate((s, e)))
                    scans[key] = (s, e, times[:len(s)], times[len(s):] - times[:len(s)], pk)
                results[kind].append((3 * c + k, scans[key]))
        last_indices.append(int(index[-1]) + 65536 * len(wraps))
        lasts.append(last_record(np, rows, n))
        octave.append(bool((rows[0]["octaves"] == 0.0).any()))
    seconds = unwrapped_seconds(header, last_indices, lengths)
    results["dosimeters"], results["metrics"] = metrics_of(header, seconds, lasts)
    results["octaveEntire"] = octave
    results["length"] = n
    return results


# ---- a second formulation, slow and independent, for the check ----

def numpy_second_formulation(np, path):
    """The file read whole, each channel copied out by a mask, levels widened to double, and every
    dosimeter's events followed from opening to closing record by searches (no edges, no reduceat)."""
    raw = np.fromfile(path, dtype=np.uint8)
    header = Header(raw[:HEADER])
    count = (len(raw) - HEADER) // RECORD
    body = raw[HEADER:HEADER + count * RECORD].reshape(count, RECORD)
    is_mire = body[:, 0] == 1
    rows_of = [np.ascontiguousarray(body[~is_mire]), np.ascontiguousarray(body[is_mire])]
    lengths = [len(r) for r in rows_of]
    n = min(lengths) if header.mic and header.mire else (lengths[0] if header.mic else lengths[1])
    offsets = {name: at for name, at in (("aSlow", 11), ("aFast", 15), ("aImpulse", 19), ("cSlow", 23),
                                         ("cFast", 27), ("cImpulse", 31), ("zSlow", 35), ("zFast", 39),
                                         ("zImpulse", 43))}
    results = {"peaks": [], "overloads": []}
    lasts, last_indices, octave = [], [], []
    for c, enabled in enumerate((header.mic, header.mire)):
        rows = rows_of[c]
        if not enabled:
            lasts.append(None)
            octave.append(False)
            continue
        raw_index = rows[:, 1:3].copy().view("<u2").ravel().astype(np.int64)
        laps = np.zeros(len(raw_index), np.int64)
        laps[1:] = np.cumsum(raw_index[1:] + 32768 < raw_index[:-1])
        index = raw_index + 65536 * laps
        last_indices.append(int(index[-1]))
        for kind, threshold_of in (("peaks", lambda d: d["peak"]), ("overloads", lambda d: OVERLOAD_THRESHOLD)):
            for k in range(3):
                d = header.dosimeters[3 * c + k]
                at = offsets[d["field"]]
                level = rows[:n, at:at + 4].copy().view("<f4").ravel().astype(np.float64)
                results[kind].append((3 * c + k, followed_events(np, level, float(threshold_of(d)), index)))
        last = rows[n - 1]
        lasts.append({"doses": tuple(float(v) for v in last[159:171].copy().view("<f4")),
                      "peaks": tuple(int(v) for v in last[171:183].copy().view("<u4")),
                      "exposure": float(last[196:204].copy().view("<f8")[0])})
        octave.append(bool((rows[0, 47:159].copy().view("<f4") == 0.0).any()))
    seconds = unwrapped_seconds(header, last_indices, lengths)
    results["dosimeters"], results["metrics"] = metrics_of(header, seconds, lasts)
    results["octaveEntire"] = octave
    results["length"] = n
    return results


def followed_events(np, level, threshold, index):
    n = len(level)
    opens = np.flatnonzero(level >= threshold)
    closes = np.flatnonzero(level <= threshold)
    starts, ends, peaks = [], [], []
    at = 0
    while True:
        k = np.searchsorted(opens, at)
        if k == len(opens):
            break
        s = int(opens[k])
        j = np.searchsorted(closes, s + 1)
        e = int(closes[j]) if j < len(closes) else n - 1
        stop = e if j < len(closes) else n
        starts.append(s)
        ends.append(e)
        peaks.append(level[s:stop].max())
        at = stop + 1 if j < len(closes) else n
    s, e = np.asarray(starts, np.int64), np.asarray(ends, np.int64)
    return s, e, index[s], index[e] - index[s], np.asarray(peaks)


# ---- the check ----

def as_program(np, results):
    """A formulation's results in the program's JSON form (lists, program order)."""
    out = {}
    for kind in ("peaks", "overloads"):
        rows = []
        for dosimeter, (s, e, t, d, pk) in results[kind]:
            for row in zip(s.tolist(), e.tolist(), t.tolist(), d.tolist(), np.asarray(pk, np.float64).tolist()):
                rows.append([dosimeter, *row])
        out[kind] = rows
    out["dosimeters"] = [list(d) if d else None for d in results["dosimeters"]]
    out["metrics"] = [list(m) if m else None for m in results["metrics"]]
    out["octaveEntire"] = results["octaveEntire"]
    out["length"] = results["length"]
    return out


def same_as_program(ours, theirs):
    """Events and peaks exactly; figures derived with log10 to 1e-12 (the same formulas)."""
    import math
    for key in ("peaks", "overloads", "octaveEntire", "length"):
        if ours[key] != theirs[key]:
            return f"{key} differ"
    for key in ("dosimeters", "metrics"):
        for a, b in zip(ours[key], theirs[key]):
            if b is None:
                continue
            for x, y in zip(a, b):
                if not (x == y or math.isclose(x, y, rel_tol=1e-12) or (math.isnan(x) and math.isnan(y))):
                    return f"{key} differ: {a} against {b}"
    return None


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
    """One job in this (fresh) process: prints '<ms> <peak MiB> <cpu ms>'."""
    import numpy as np  # noqa: imported before timing, as an analyst's session would have it
    log = os.path.join(folder, "TEST.LOG")
    cpu = 0.0
    if job == "numpy":
        start, cpu_start = time.perf_counter(), time.process_time()
        numpy_fast(np, log)
        ms = (time.perf_counter() - start) * 1000
        cpu = (time.process_time() - cpu_start) * 1000
    elif job == "check":
        # out: the program's results (JSON) of this folder
        with open(out) as f:
            program = json.load(f)
        fast = numpy_fast(np, log)
        for name, results in (("fastest", fast), ("second", numpy_second_formulation(np, log))):
            problem = same_as_program(program, as_program(np, results))
            if problem:
                print(f"DIFFERENT: the {name} numpy formulation: {problem}")
                return
        print(f"same {fast['layout']}")
        return
    else:
        import pandas as pd
        frame = pandas_frame(np, pd, log)
        start = time.perf_counter()
        frame.to_csv(out, sep=";", index=False)
        ms = (time.perf_counter() - start) * 1000
    print(f"{ms:.3f} {peak_mib():.1f} {cpu:.3f}")


def drop_from_cache(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def measure(commands, runs, cold=None):
    """Every command in turn, run after run, so that all meet the same load on a shared machine.
    cold: a file dropped from the page cache before every run of any of them. Returns (median ms,
    largest peak MiB, median processor ms) of each."""
    samples = [([], [], []) for _ in commands]
    for _ in range(runs):
        for side, command in enumerate(commands):
            if cold:
                drop_from_cache(cold)
            text = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
            samples[side][0].append(float(text[0]))
            samples[side][1].append(float(text[1]))
            samples[side][2].append(float(text[2]) if len(text) > 2 else float("nan"))
    return [(statistics.median(ms), max(peak), statistics.median(cpu)) for ms, peak, cpu in samples]


LAYOUTS = {"turns": "channels taking turns (the instrument's)", "block": "mic block, then mire block (this program's)"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    default_bench = os.path.join(here, "..", "..", "build", "default", "quorvel_app_desktop",
                                 "quorvel_kavel_processing_benchmark")
    parser.add_argument("--bench", default=default_bench)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--48h", dest="long", action="store_true", help="also the 48 h logs")
    parser.add_argument("--lengths", help="the logs to measure, of 8h, day, 48h, 7d (default: 8h,day)")
    parser.add_argument("--other", help="another build's benchmark executable: its decode beside ours")
    parser.add_argument("--job", nargs=3, metavar=("KIND", "FOLDER", "OUT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.job:
        python_job(*args.job)
        return

    lengths = args.lengths.split(",") if args.lengths else ["8h", "day"] + (["48h"] if args.long else [])
    args.long = "48h" in lengths
    with tempfile.TemporaryDirectory() as tmp:
        extra = "".join("," + label for label in lengths if label in ("48h", "7d"))
        subprocess.run([args.bench, f"--write-logs={tmp}" + extra], check=True)
        ours = lambda *job: [args.bench, "--fresh=" + "|".join(job)]  # noqa: E731
        theirs = lambda *job: [sys.executable, os.path.abspath(__file__), "--job", *job]  # noqa: E731
        # Both numpy formulations must give the program's results on every log before any timing.
        for layout in LAYOUTS:
            for label in lengths:
                folder = os.path.join(tmp, f"{layout}-{label}")
                program = os.path.join(tmp, f"{layout}-{label}.json")
                with open(program, "w") as f:
                    subprocess.run([args.bench, f"--results={folder}"], check=True, stdout=f)
                check = subprocess.run(theirs("check", folder, program), check=True, capture_output=True, text=True)
                if check.stdout.split()[:2] != ["same", layout]:
                    sys.exit(f"{layout}-{label}: {check.stdout.strip()}")
        rows = []
        for layout in LAYOUTS:
            for label in lengths:
                folder = os.path.join(tmp, f"{layout}-{label}")
                log = os.path.join(folder, "TEST.LOG")
                size = os.path.getsize(log) / 1e6
                for temperature, cold in (("warm", None), ("cold", log)):
                    commands = [ours("decode", folder), theirs("numpy", folder, "-"), ours("readcopy", log),
                                ours("mapread", log)]
                    if args.other:
                        commands.append([args.other, "--fresh=decode|" + folder])
                    figures = measure(commands, args.runs, cold)
                    if not args.other:
                        figures.append((float("nan"), float("nan"), float("nan")))
                    rows.append((layout, f"{label} {temperature} ({size:.0f} MB)", *figures))
        folder = os.path.join(tmp, "turns-8h")
        csv = measure([ours("csv", folder, os.path.join(tmp, "ours.csv")),
                       theirs("pandas", folder, os.path.join(tmp, "pandas.csv"))], max(1, args.runs // 2))

    print("decode + results: this program against the fastest numpy formulation (strided slices of the")
    print("mapped log, single-precision levels, one scan per distinct threshold), medians of fresh processes;")
    print("read() and map: the physical bounds, the log's bytes copied by read() / its mapped pages read once.")
    print("layouts: " + "; ".join(f"{k} = {v}" for k, v in LAYOUTS.items()))
    print("cpu: the processor time of the same timed work (user and system), beside the wall time on a shared")
    print("machine; a cold run's wait for the disk is wall time only.")
    print(f"{'layout':6} {'log':22} {'ours ms':>8} {'MiB':>6} {'numpy ms':>9} {'MiB':>6} {'ours/numpy':>10}"
          f" {'cpu ours/numpy':>14} {'read() ms':>9} {'map ms':>7} {'ours/read()':>11} {'ours/map':>8}"
          f" {'other ms':>8} {'MiB':>6} {'other/numpy':>11}")
    for layout, name, (ms, peak, cpu), (np_ms, np_peak, np_cpu), (read_ms, _, _), (map_ms, _, _), \
            (other_ms, other_peak, _) in rows:
        print(f"{layout:6} {name:22} {ms:8.1f} {peak:6.1f} {np_ms:9.1f} {np_peak:6.1f} {ms / np_ms:10.3f}"
              f" {cpu / np_cpu:14.3f} {read_ms:9.1f} {map_ms:7.1f} {ms / read_ms:11.2f} {ms / map_ms:8.2f}"
              f" {other_ms:8.1f} {other_peak:6.1f} {other_ms / np_ms:11.3f}")
    (ms, peak, _), (pd_ms, pd_peak, _) = csv
    print(f"CSV export, 8h (turns): ours {ms:.1f} ms {peak:.1f} MiB, pandas to_csv {pd_ms:.1f} ms {pd_peak:.1f} MiB,"
          f" ours/pandas {ms / pd_ms:.3f}")
    print(json.dumps({f"{layout} {name}": {"ours_ms": a[0], "ours_peak_MiB": a[1], "ours_cpu_ms": a[2],
                                           "numpy_ms": b[0], "numpy_peak_MiB": b[1], "numpy_cpu_ms": b[2],
                                           "read_ms": c[0], "map_ms": d[0], "other_ms": e[0], "other_peak_MiB": e[1]}
                      for layout, name, a, b, c, d, e in rows}))


if __name__ == "__main__":
    main()
