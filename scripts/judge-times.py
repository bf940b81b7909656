#!/usr/bin/env python3
"""Judges conversions against their sources by the times ffprobe reads, as the conversion tests do
(veltrane/tests/SourceTimes_test.cpp, CountingWriters_test.cpp, AvSync_test.cpp): per track (the
first video and the first audio track), every packet at its source's time, index by index, after
one shift, and the counts.

    scripts/judge-times.py [--jobs N] [--ffprobe PROGRAM] [--mkvmerge PROGRAM] TABLE RESULT

TABLE has one conversion a line, fields apart by tabs:

    <source name> <format> <exit status> <output> <references> <fallback>

<output> is the file ffprobe reads ("-" where the conversion wrote none; an MVQ is read through
our TS or AVI of it); <references> the files whose times the output must keep, apart by "|": the
source itself, or the file it was made from where ffprobe cannot read it or where an edit took
its decoding times, or several recordings one after the other (a join: each is judged with its
own shift, found from its first picture); "-" for none. <fallback> (or "-") is read where no
reference has a track: then only the packets are counted.

The rules:
- Video: presentation times, sorted, index by index against the source's. Where some packets
  state none (a program stream's PES that start no picture, an AVI's or ASF's), the times of the
  pictures as ffprobe decodes and shows them. A target that states decoding times only (AVI,
  ASF) is judged by those against the source's decoding times (made from the order of the
  pictures where the source's do not go forward: flvmux states the first ones as 0 alike). One
  shift a recording, from its first picture, holds for its sound too, so that what moves one
  track against the other shows.
- Sound: the same, packet by packet, where the output carries the source's codec (AVI's frames
  of silence ahead of sound that starts after the pictures passed over); sound re-encoded into
  another codec is judged by its start and its span, within a frame of each.
- Tolerance: 1 ms and the rounding of both time bases (at most 1 ms each: AVI counts frames, FLV
  and ASF milliseconds); AVI states the start of its sound in whole sound frames against whole
  pictures: half of both frames more there.
- Times read from a 33-bit clock are taken modulo 2^33 around the first picture's, so that a
  clock that wraps is judged as the one line of time it is.
- A TS output is read by mkvmerge too (unless --mkvmerge is "-"), which takes a stamp just below
  the wrap beside one just past it for 26 hours apart, where ffprobe takes them as neighbours: the
  length of the Matroska file it makes of the output must lie within a second (and a tenth of the
  length) of the source's, from the first packet's time to the end of the last (of each recording,
  for several).

RESULT gets one line a conversion, "<source> -> <format>: ok" or what is off, and a summary:
conversions judged, those not at their source times, those at their times that left a track out
and said so (a nonzero exit status; without one the missing track is a fault), and those without
an output (the target refused the source).
"""
import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction

WRAP = float(2 ** 33) / 90000
MS = 0.001


def run_json(cmd):
    try:
        run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
        return json.loads(run.stdout.decode("utf-8", "replace") or "{}")
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return None


def mkvmerge_length(mkvmerge, path):
    """The length in seconds of the Matroska file mkvmerge makes of `path`, or a text that says
    why there is none."""
    made = path + ".mkvmerge.mkv"
    try:
        run = subprocess.run([mkvmerge, "-q", "-o", made, path], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=300)
        if run.returncode not in (0, 1):  # 1: warnings only
            said = run.stdout.decode("utf-8", "replace").strip().splitlines()
            return "mkvmerge makes nothing of it (%s)" % (said[-1] if said else "exit %d" % run.returncode)
        answer = run_json([mkvmerge, "-J", made]) or {}
        ns = answer.get("container", {}).get("properties", {}).get("duration")
        return ns / 1e9 if ns is not None else "mkvmerge states no length of what it made"
    except (OSError, subprocess.TimeoutExpired) as e:
        return "mkvmerge did not run (%s)" % e
    finally:
        try:
            os.remove(made)
        except OSError:
            pass


def edit_list_lead(ffprobe, path, answer, video):
    """The ticks by which ffprobe shows an MP4's or MOV's video track earlier than its edit list
    places it, or 0. Where a video track's edit starts presentation at a media time before its
    first picture's composition time (VLC's MP4 starts it at 0, its pictures' composition offsets
    all positive), ffmpeg moves the whole track earlier by the gap, so that the first picture
    plays at the edit's start ("Offset DTS by N to make first pts zero"), and the sound stays
    where its edits put it. VLC, GStreamer, mkvmerge and the file's own edit lists show that
    picture at its composition time: read without ffmpeg's edit list index (its option
    advanced_editlist 0), the track starts there."""
    if "mov" not in answer.get("format", {}).get("format_name", "").split(","):
        return 0
    stated = run_json([ffprobe, "-v", "error", "-advanced_editlist", "0", "-of", "json", "-show_entries",
                       "stream=index,start_pts", path]) or {}
    start = {s.get("index"): s.get("start_pts") for s in answer.get("streams", [])}
    for s in stated.get("streams", []):
        if s.get("index") == video and isinstance(s.get("start_pts"), int) and isinstance(start.get(video), int):
            return max(0, s["start_pts"] - start[video])
    return 0


def probe(ffprobe, path, shown, reference):
    """ffprobe's streams and packets of `path`, or None where it cannot read it. Where some
    pictures' packets state no presentation time (a program stream's PES that start no picture,
    an AVI or ASF, which state decoding times only), the times of the pictures as ffprobe decodes
    and shows them come too ("shown"). A reference's MP4 video track is read where its edit list
    places it (edit_list_lead); an output is read as ffprobe reads it."""
    if path in ("", "-"):
        return None
    answer = run_json([ffprobe, "-v", "error", "-threads", "1", "-of", "json", "-show_entries",
                       "format=format_name:stream=index,codec_type,codec_name,time_base,start_pts:"
                       "packet=stream_index,pts,dts,duration",
                       path])
    if not answer:
        return answer
    video = next((s.get("index") for s in answer.get("streams", []) if s.get("codec_type") == "video"), None)
    lead = edit_list_lead(ffprobe, path, answer, video) if reference and video is not None else 0
    if lead:
        for k in answer.get("packets", []):
            if k.get("stream_index") == video:
                for key in ("pts", "dts"):
                    if isinstance(k.get(key), int):
                        k[key] += lead
    if shown and video is not None and any(k.get("stream_index") == video and k.get("pts") is None
                                 for k in answer.get("packets", [])):
        frames = run_json([ffprobe, "-v", "error", "-threads", "1", "-of", "json", "-select_streams", "v:0",
                           "-show_entries", "frame=best_effort_timestamp", path]) or {}
        answer["shown"] = [f.get("best_effort_timestamp") + lead if isinstance(f.get("best_effort_timestamp"), int)
                           else f.get("best_effort_timestamp") for f in frames.get("frames", [])]
    return answer


class Track:
    def __init__(self, codec, tb):
        self.codec = codec
        self.tb = tb              # seconds a tick
        self.pts = []             # per packet, file order; None where none
        self.dts = []
        self.durations = []
        self.shown = None         # the pictures' times as decoded and shown, where packets lack them

    @property
    def count(self):
        return len(self.pts)

    def presented(self):
        return any(t is not None for t in self.pts)

    def rebuild_decoding(self):
        """Decoding times from the order of the pictures, where the stated ones do not go forward
        (a muxer that keeps no time below 0 states the first pictures' alike): the presentation
        times sorted, moved back as far as the picture that waits longest for its turn needs."""
        dts = self.dts
        if all(t is not None for t in dts) and all(b > a for a, b in zip(dts, dts[1:])):
            return
        if any(t is None for t in self.pts):
            return
        order = sorted(self.pts)
        delay = max(o - p for o, p in zip(order, self.pts))
        self.dts = [o - delay for o in order]

    def times(self, decoding):
        """Sorted times: presentation (PTS, else DTS; the pictures shown where packets lack
        some and every packet was shown), or decoding (DTS, else PTS)."""
        if not decoding and self.shown is not None and len(self.shown) == self.count:
            return sorted(self.shown)
        first, second = (self.dts, self.pts) if decoding else (self.pts, self.dts)
        got = [a if a is not None else b for a, b in zip(first, second)]
        return sorted(t for t in got if t is not None)

    def frame(self):
        """The usual packet duration (median)."""
        d = sorted(x for x in self.durations if x)
        return d[len(d) // 2] if d else 0.0

    def fold(self, center):
        def f(t):
            return None if t is None else t - WRAP * round((t - center) / WRAP)
        self.pts = [f(t) for t in self.pts]
        self.dts = [f(t) for t in self.dts]
        if self.shown is not None:
            self.shown = [f(t) for t in self.shown]


def tracks(answer):
    """The first video and the first audio track of a probe, each None where there is none."""
    if not answer:
        return None, None
    found = {}
    by_index = {}
    for s in answer.get("streams", []):
        kind = s.get("codec_type")
        if kind in ("video", "audio") and kind not in found:
            tb = s.get("time_base", "1/90000")
            try:
                tb = float(Fraction(tb))
            except (ValueError, ZeroDivisionError):
                tb = 1 / 90000
            found[kind] = Track(s.get("codec_name", "?"), tb)
            by_index[s.get("index")] = found[kind]
    for k in answer.get("packets", []):
        t = by_index.get(k.get("stream_index"))
        if t is None:
            continue

        def ticks(key):
            v = k.get(key)
            return None if v is None or v == "N/A" else int(v) * t.tb
        t.pts.append(ticks("pts"))
        t.dts.append(ticks("dts"))
        t.durations.append(ticks("duration") or 0.0)
    video, audio = found.get("video"), found.get("audio")
    if video is not None and "shown" in answer:
        # A picture the decoder can place no time on (the last, whose PES stated none) is shown
        # one picture after the one before it.
        shown = [None if t is None or t == "N/A" else int(t) * video.tb for t in answer["shown"]]
        steps = sorted(b - a for a, b in zip(shown, shown[1:]) if a is not None and b is not None)
        step = steps[len(steps) // 2] if steps else 0.0
        for i in range(1, len(shown)):
            if shown[i] is None and shown[i - 1] is not None:
                shown[i] = shown[i - 1] + step
        video.shown = [t for t in shown if t is not None]
    # One line of time for a 33-bit clock that wraps, around the first picture's.
    first = None
    for t in (video, audio):
        if t is not None and first is None:
            first = next((a if a is not None else b for a, b in zip(t.pts, t.dts)
                          if a is not None or b is not None), None)
    if first is not None:
        for t in (video, audio):
            if t is not None:
                t.fold(first)
    return video, audio


def rounding(*tbs):
    return MS + sum(min(tb, MS) for tb in tbs)


def index_by_index(got, want_parts, shifts, tolerance):
    """`got` (sorted) against the parts of the reference one after the other, each moved by its
    shift. Answers (compared, off, worst seconds, worst index)."""
    off = compared = 0
    worst, worst_at = 0.0, 0
    i = 0
    for part, shift in zip(want_parts, shifts):
        for w in part:
            if i >= len(got):
                return compared, off, worst, worst_at
            d = abs(got[i] - shift - w)
            compared += 1
            if d > tolerance:
                off += 1
            if d > worst:
                worst, worst_at = d, i
            i += 1
    return compared, off, worst, worst_at


def shifts_of(got, want_parts):
    """Each recording's shift, from its first time, where the parts lie one after the other."""
    shifts, at = [], 0
    for part in want_parts:
        if at < len(got) and part:
            shifts.append(got[at] - part[0])
        at += len(part)
    return shifts


def length_of(video, audio):
    """From the first packet's time to the end of the last, of either track; 0 for none."""
    first, end = None, None
    for t in (video, audio):
        if t is None:
            continue
        times = t.times(False)
        if not times:
            continue
        first = times[0] if first is None else min(first, times[0])
        last = times[-1] + t.frame()
        end = last if end is None else max(end, last)
    return 0.0 if first is None else end - first


# Verdicts of a conversion.
OK, OFF, LEFT_OUT, NONE = "ok", "off", "left out", "none"
# What mkvmerge's reading adds to a verdict.
MKV_FAR = "mkvmerge far"


def judge(row, probes, lengths):
    name, fmt, status, output, refs, fallback = row
    label = "%s -> %s" % (name, fmt)
    tail = "" if status == "0" else " (exit %s)" % status
    if output == "-":
        return label + ": no output" + tail, NONE, False
    if fmt == "mvq" and output.endswith(".mvq"):
        return label + ": neither our TS nor our AVI of the MVQ could be made to read it" + tail, OFF, False
    out_v, out_a = tracks(probes.get(output))
    if out_v is None and out_a is None:
        return label + ": output unreadable by ffprobe" + tail, OFF, False
    parts = [tracks(probes.get(r)) for r in refs]
    counts_only = False
    if all(v is None and a is None for v, a in parts):
        parts = [tracks(probes.get(fallback))] if fallback != "-" else []
        counts_only = True
        if not parts or parts[0] == (None, None):
            return label + ": no readable source to judge by" + tail, NONE, False
    ref_v = [v for v, _ in parts if v is not None]
    ref_a = [a for _, a in parts if a is not None]
    faults, left_out = [], []
    mkv_far = False
    length = lengths.get(output)
    want = sum(length_of(v, a) for v, a in parts)
    if length is not None and want > 0:  # (a bare stream states no times)
        if isinstance(length, str):
            faults.append(length)
            mkv_far = True
        elif abs(length - want) > max(1.0, want / 10):
            faults.append("mkvmerge makes %.1f s of it, source %.1f s" % (length, want))
            mkv_far = True

    def counted(kind, got, want):
        if got != want:
            faults.append("%d %s, source %d" % (got, kind, want))

    def missing(kind, want):
        # A track the conversion left out and said so (its exit status) is named apart.
        (left_out if status != "0" else faults).append("no %s (source %d)" % (kind, want))

    if counts_only:
        for kind, out, ref in (("pictures", out_v, ref_v), ("sound packets", out_a, ref_a)):
            want = sum(t.count for t in ref)
            if want and out is None:
                missing(kind, want)
            elif out is not None and not (fmt == "avi" and out is out_a and out.count > want):
                counted(kind, out.count, want)  # (AVI's sound may follow frames of silence)
        verdict = OFF if faults else LEFT_OUT if left_out else OK
        return "%s: %s (counts only)%s" % (label, "; ".join(faults + left_out) or "ok", tail), verdict, mkv_far

    shifts = []
    # AVI and ASF state one time a picture, in decoding order: judged by the source's decoding times.
    decoding = out_v is not None and (fmt in ("avi", "asf") or not out_v.presented())
    if ref_v:
        want_count = sum(t.count for t in ref_v)
        if out_v is None:
            missing("pictures", want_count)
        else:
            if decoding:
                for t in ref_v:
                    t.rebuild_decoding()
            want_parts = [t.times(decoding) for t in ref_v]
            got = out_v.times(decoding)
            counted("pictures", out_v.count, want_count)
            shifts = shifts_of(got, want_parts)
            tolerance = rounding(out_v.tb, max(t.tb for t in ref_v))
            compared, off, worst, worst_at = index_by_index(got, want_parts, shifts, tolerance)
            if off:
                faults.append("%d of %d pictures off (worst %.1f ms at #%d%s)" % (
                    off, compared, worst * 1000, worst_at, ", decoding times" if decoding else ""))
    if ref_a:
        want_count = sum(t.count for t in ref_a)
        if out_a is None:
            missing("sound", want_count)
        else:
            want_parts = [t.times(False) for t in ref_a]
            got = out_a.times(False)
            carried = out_a.codec == ref_a[0].codec
            tolerance = rounding(out_a.tb, max(t.tb for t in ref_a))
            if fmt == "avi" and out_v is not None:
                # AVI starts every stream at the file's start, in whole units of each (pictures,
                # sound frames): sound that starts later follows frames of silence.
                tolerance += (out_v.frame() + out_a.frame()) / 2
                if carried and len(got) > want_count:
                    got = got[len(got) - want_count:]
            if not shifts:  # no pictures: the sound's own start
                shifts = shifts_of(got, want_parts)
            if not carried:
                # Another codec's frames: the start and the span, within a frame of each.
                frames = max(out_a.frame(), ref_a[0].frame())
                if got and want_parts[0]:
                    start = got[0] - shifts[0] - want_parts[0][0]
                    if abs(start) > tolerance + frames:
                        faults.append("%s sound starts %.1f ms off" % (out_a.codec, start * 1000))
                span = (got[-1] + out_a.frame()) - got[0] if got else 0.0
                want_span = sum((p[-1] + t.frame()) - p[0] for p, t in zip(want_parts, ref_a) if p)
                if abs(span - want_span) > tolerance + 2 * frames:
                    faults.append("%s sound spans %.3f s, source %.3f s" % (out_a.codec, span, want_span))
            else:
                counted("sound frames", len(got), want_count)
                compared, off, worst, worst_at = index_by_index(got, want_parts, shifts, tolerance)
                if off:
                    faults.append("%d of %d sound frames off (worst %.1f ms at #%d)" % (
                        off, compared, worst * 1000, worst_at))
    verdict = OFF if faults else LEFT_OUT if left_out else OK
    return "%s: %s%s" % (label, "; ".join(faults + left_out) or "ok", tail), verdict, mkv_far


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--ffprobe", default="ffprobe")
    parser.add_argument("--mkvmerge", default="mkvmerge", help='"-": TS outputs not read by mkvmerge')
    parser.add_argument("table")
    parser.add_argument("result")
    args = parser.parse_args()
    rows = []
    with open(args.table, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 6:
                continue
            name, fmt, status, output, refs, fallback = fields
            rows.append((name, fmt, status, output, refs.split("|"), fallback))
    # One ffprobe a file: the sources are read once for all their conversions.
    # The pictures' shown times are wanted of the references and of outputs that state
    # presentation times, not of AVI and ASF outputs (judged by their decoding times).
    shown = {}
    references = set()
    for name, fmt, status, output, refs, fallback in rows:
        for p in refs + [fallback]:
            shown[p] = True
            references.add(p)
        shown[output] = shown.get(output, False) or fmt not in ("avi", "asf")
    paths = sorted(p for p in shown if p not in ("", "-"))
    ts_outputs = [] if args.mkvmerge == "-" else sorted(
        {output for name, fmt, status, output, refs, fallback in rows if fmt == "ts" and output != "-"})
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        probes = dict(zip(paths, pool.map(lambda p: probe(args.ffprobe, p, shown[p], p in references), paths)))
        lengths = dict(zip(ts_outputs, pool.map(lambda p: mkvmerge_length(args.mkvmerge, p), ts_outputs)))
    verdicts = {OK: 0, OFF: 0, LEFT_OUT: 0, NONE: 0}
    lines = []
    far = 0
    for row in sorted(rows, key=lambda r: (r[0], r[1])):
        line, verdict, mkv_far = judge(row, probes, lengths)
        lines.append(line)
        verdicts[verdict] += 1
        far += 1 if mkv_far else 0
    judged = verdicts[OK] + verdicts[OFF] + verdicts[LEFT_OUT]
    summary = "judged %d conversions, %d not at their source times" % (judged, verdicts[OFF])
    if ts_outputs:
        summary += " (%d of %d TS outputs far from the source's length in mkvmerge)" % (far, len(ts_outputs))
    if verdicts[LEFT_OUT]:
        summary += "; %d at their times but for a track left out and named (exit status)" % verdicts[LEFT_OUT]
    if verdicts[NONE]:
        summary += "; %d without an output to judge" % verdicts[NONE]
    with open(args.result, "w", encoding="utf-8") as f:
        f.write("\n".join(lines + [summary]) + "\n")
    print(summary, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
