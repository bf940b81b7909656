#!/usr/bin/env python3
"""Audits what a conversion leaves out against what its verdict names: for every source and target,
the source's frames per stream (ffprobe's packets of the first video and the first audio stream),
the output's, and the frames remux-file's message names as lost (missing, damaged, not carried,
left out, cut short). The three must balance: source = output + named, frame for frame; where the
sound is re-encoded into another codec, by duration (the named frames at the source's frame length).

    scripts/audit-losses.py [--jobs N] [--damaged DIR] BUILD_DIR WORK_DIR SOURCE...

SOURCE is a file or a folder (every media file in it, one per name after its recipe digest), or
DAMAGED=ORIGINAL: a damaged file whose frames are counted in the original it was made from.
--damaged DIR makes damaged shapes of the sources into DIR first and audits them too: a cut at an
odd byte count (every container), one TS packet lost, part of a PS video PES lost, and an AVI whose
sound states twice its sample rate.

One line a conversion, per kind: "v src/out/named" and "a src/out/named", then "ok" or
"UNNAMED v=N a=M" (frames gone without a name; a negative number: more named than gone). An MVQ
output is read through our TS of it. The exit status tells nothing of the balance (read the table).

Allowed without a name (the README's rules): audio that the MP4, FLV, AVI and ASF writers leave out
ahead of the first picture, counted here from the source's times ("pre" beside the audio); AVI's
empty chunks and frames of silence that hold a gap's place make the output longer, never shorter.
"""
import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TARGETS = ["ts", "ps", "mp4", "flv", "avi", "asf", "mvq"]
MEDIA = (".ts", ".ps", ".mp4", ".flv", ".avi", ".asf", ".mvq", ".h264", ".vob", ".mpg")


def probe(path):
    """{kind: (codec, [ (pts, duration) ... ])} of the first video and the first audio stream."""
    try:
        run = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_entries",
                              "stream=index,codec_type,codec_name,sample_rate:"
                              "packet=stream_index,pts_time,dts_time,duration_time", path],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
        answer = json.loads(run.stdout.decode("utf-8", "replace") or "{}")
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return {}
    first = {}
    for s in answer.get("streams", []):
        kind = s.get("codec_type")
        if kind in ("video", "audio") and kind not in first:
            first[kind] = (s["index"], s.get("codec_name", "?"))
    out = {}
    for kind, (index, codec) in first.items():
        times = []
        for p in answer.get("packets", []):
            if p.get("stream_index") != index:
                continue
            t = p.get("pts_time", p.get("dts_time"))
            times.append((float(t) if t not in (None, "N/A") else None,
                          float(p.get("duration_time") or 0) if p.get("duration_time") not in (None, "N/A") else 0.0))
        out[kind] = (codec, times)
    return out


PART_SKIP = re.compile(r"more (video|audio) track\(s\)|more program\(s\)|written as they are|later than their time")
COUNT = re.compile(r"(\d+) (?:(video|audio) )?frame\(s\)")
CUT = re.compile(r"the (\d+) frame\(s\) it cuts short were left out")


def named_counts(stderr):
    """Frames the message names as not in the output: {video, audio, either}."""
    named = {"video": 0, "audio": 0, "either": 0}
    for line in stderr.splitlines():
        if not line.startswith("remux-file:"):
            continue
        m = CUT.search(line)
        if m:
            named["either"] += int(m.group(1))
            continue
        for part in line.split("; "):
            if PART_SKIP.search(part):
                continue
            for n, kind in COUNT.findall(part):
                # "1 frame(s) ... (damaged)": bytes left at the end, of no known kind.
                named[kind or "either"] += int(n)
    return named


def run(cmd):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, env=env)
        return r.returncode, r.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "timeout"


def span(times):
    """Length of a run of packets: the end of the last minus the start of the first."""
    timed = [(t, d) for t, d in times if t is not None]
    if not timed:
        return 0.0
    return max(t + d for t, d in timed) - min(t for t, d in timed)


def audit(tool, work, src, fmt, src_probe):
    base = os.path.basename(src)
    out = os.path.join(work, base + "." + fmt)
    if os.path.exists(out):
        os.remove(out)
    rc, err = run([tool, src, out, fmt])
    named = named_counts(err)
    read = out
    extra = ""
    if fmt == "mvq" and os.path.exists(out):
        read = out + ".ts"
        rc2, err2 = run([tool, out, read, "ts"])
        if rc2 == 1:
            # Video TS does not carry (MJPEG): read back through our AVI.
            read = out + ".avi"
            rc2, err2 = run([tool, out, read, "avi"])
        if rc2 != 0:
            extra = " (read back: exit %d)" % rc2
    got = probe(read) if os.path.exists(read) else {}
    cells = []
    unnamed = {}
    either = named["either"]
    for kind in ("video", "audio"):
        if kind not in src_probe:
            continue
        scodec, stimes = src_probe[kind]
        ocodec, otimes = got.get(kind, ("-", []))
        pre = 0
        if kind == "audio" and fmt in ("mp4", "flv", "avi", "asf") and "video" in src_probe:
            first = min((t for t, _ in src_probe["video"][1] if t is not None), default=None)
            if first is not None:
                pre = sum(1 for t, d in stimes if t is not None and t + d <= first + 0.0005)
        n = named[kind]
        # MP4 names all MPEG audio "mp3" (one object type).
        same = ocodec == scodec or {ocodec, scodec} <= {"mp2", "mp3"}
        if ocodec == "-" or same or not otimes:
            gone = len(stimes) - len(otimes) - n
            if fmt == "avi" and gone < 0:
                # Empty chunks and frames of silence hold the places of gaps.
                gone = min(0, max(0, len(stimes) - len(otimes)) - n)
            cell = "%s %d/%d/%d" % (kind[0], len(stimes), len(otimes), n)
        else:
            # Re-encoded: compare by duration, in frames of the source.
            frame = (span(stimes) / len(stimes)) if stimes else 0.0
            ofr = (span(otimes) / len(otimes)) if otimes else 0.0
            lost = (span(stimes) - span(otimes)) / frame if frame > 0 else 0.0
            # Up to one frame of either codec at each end is the encoder's.
            slack = 1 + (ofr / frame if frame > 0 else 0)
            lost_frames = lost - n
            gone = round(lost_frames) if abs(lost_frames) > slack else 0
            cell = "%s %d/%s:%.2fs/%d" % (kind[0], len(stimes), ocodec, span(otimes), n)
        if pre:
            cell += " pre %d" % pre
            if gone > 0:
                gone = max(0, gone - pre)
        if gone > 0 and either > 0:
            took = min(gone, either)
            gone -= took
            either -= took
        cells.append(cell)
        if gone != 0:
            unnamed[kind[0]] = gone
    short = {k: n for k, n in unnamed.items() if n > 0}
    over = {k: -n for k, n in unnamed.items() if n < 0}
    verdict = "ok"
    if short:
        verdict = "UNNAMED " + " ".join("%s=%d" % kv for kv in short.items())
    elif over:
        verdict = "overnamed " + " ".join("%s=%d" % kv for kv in over.items())
    if rc == 1 and not os.path.exists(out):
        # Refused or failed: nothing written, the reason said.
        said = [l for l in err.splitlines() if l.startswith("remux-file:")]
        verdict = "refused: " + (said[-1][len("remux-file: "):][:90] if said else "(no reason)")
        cells = []
    return "%s -> %s: exit %d | %s | %s%s" % (base, fmt, rc, " | ".join(cells), verdict, extra)


def make_damaged(sources, folder, references):
    """Damaged shapes of the sources; answers their paths."""
    os.makedirs(folder, exist_ok=True)
    made = []

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        made.append(path)

    seen = set()
    for src in sources:
        ext = os.path.splitext(src)[1]
        data = open(src, "rb").read()
        stem = re.sub(r"^(derived|outputs)-[0-9a-f]+-", "", os.path.basename(src))
        if ext in (".ts", ".ps", ".flv", ".avi", ".asf", ".mvq", ".mp4") and ext not in seen:
            seen.add(ext)
            write("cut-" + stem, data[: int(len(data) * 0.61) | 1])
        if ext == ".ts" and "lostpkt" not in seen and len(data) > 188 * 100:
            seen.add("lostpkt")
            at = (len(data) // 188 * 2 // 5) * 188
            write("lostpkt-" + stem, data[:at] + data[at + 188:])
            references[made[-1]] = src
        if ext == ".ps" and "lostpes" not in seen:
            seen.add("lostpes")
            at = data.find(b"\x00\x00\x01\xe0", len(data) * 2 // 5)
            if at > 0:
                write("lostpart-" + stem, data[: at + 200] + data[at + 1200:])
                references[made[-1]] = src
        if ext == ".avi" and "rate" not in seen:
            fmt = data.find(b"strf", data.find(b"auds"))
            if fmt > 0:
                seen.add("rate")
                rate = int.from_bytes(data[fmt + 12: fmt + 16], "little")
                patched = bytearray(data)
                patched[fmt + 12: fmt + 16] = (rate * 2).to_bytes(4, "little")
                write("rate2x-" + stem, bytes(patched))
    return made


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--damaged")
    ap.add_argument("--targets", default=",".join(TARGETS))
    ap.add_argument("build")
    ap.add_argument("work")
    ap.add_argument("sources", nargs="+")
    args = ap.parse_args()
    tool = os.path.join(args.build, "bin", "remux-file")
    os.makedirs(args.work, exist_ok=True)
    files, names, references = [], set(), {}
    for s in args.sources:
        listed = [os.path.join(s, n) for n in sorted(os.listdir(s))] if os.path.isdir(s) else [s]
        for f in listed:
            if "=" in f:
                # DAMAGED=ORIGINAL: frames counted from the original recording, which
                # ffprobe reads whole (a damaged one it reads short or split).
                f, ref = f.split("=", 1)
                references[f] = ref
            name = re.sub(r"^(derived|outputs)-[0-9a-f]+-", "", os.path.basename(f))
            if f.endswith(MEDIA) and name not in names:
                names.add(name)
                files.append(f)
    if args.damaged:
        files += make_damaged(files, args.damaged, references)
    def probe_source(f):
        f = references.get(f, f)
        # ffprobe reads no MVQ: its frames are counted through our TS of it.
        if not f.endswith(".mvq"):
            return probe(f)
        ts = os.path.join(args.work, os.path.basename(f) + ".source.ts")
        run([tool, f, ts, "ts"])
        return probe(ts)

    probes = {}
    with ThreadPoolExecutor(args.jobs) as pool:
        for f, p in zip(files, pool.map(probe_source, files)):
            probes[f] = p
        jobs = [(f, t) for f in files for t in args.targets.split(",")]
        lines = pool.map(lambda job: audit(tool, args.work, job[0], job[1], probes[job[0]]), jobs)
        bad = over = 0
        for line in lines:
            print(line, flush=True)
            bad += "UNNAMED" in line
            over += "overnamed" in line
    print("audited %d conversions, %d with frames gone unnamed, %d naming more than went" % (len(jobs), bad, over))


if __name__ == "__main__":
    main()
