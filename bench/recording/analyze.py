#!/usr/bin/env python3
"""Reads a recording of zarkon-bench-scene or zarkon-bench-sync back and prints
what reached the file: distinct source frames per second, a frozen start,
flash-to-beep offsets, and the tracks' durations. Standard library + ffmpeg/ffprobe.

  analyze.py scene FILE [--scene-log LOG] [--launch-ns NS] [--json OUT]
  analyze.py sync FILE [--json OUT]
  analyze.py summary DIR     (the table run.sh prints from the files it left in DIR)

The block layout (origin, block size, bit count) must match BlockCode.h and the two programs.
"""
import argparse
import bisect
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

DISPLAY_WIDTH = 1920
ORIGIN_X, ORIGIN_Y, BLOCK = 32, 32, 40
SCENE_BITS, SYNC_BITS = 16, 20
FLASH_PATCH = (900, 32, 60, 80)  # x, y, w, h in display pixels: right of the sync code, inside the flash
CROP_W, CROP_H = 976, 128         # display pixels read from the top-left corner
FIRST_BEEP_MS, BEEP_PERIOD_MS, BEEP_LENGTH_MS = 500, 1000, 100
BEEP_LENGTH_TOLERANCE_MS = 5  # a tone this far from a beep's length is not a whole beep (whole ones: 99.9 ms)


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    video = next((s for s in info["streams"] if s["codec_type"] == "video"), None)
    audio = next((s for s in info["streams"] if s["codec_type"] == "audio"), None)
    return info, video, audio


def fnum(value, default=None):
    try:
        return float(value)
    except (TypeError, ValueError):
        return default


def decode_video_corner(path, video):
    """Yields (pts_s, gray bytes, width, height, scale) for every decoded frame's top-left corner."""
    scale = video["width"] / DISPLAY_WIDTH
    cw = min(video["width"], int(round(CROP_W * scale)) // 2 * 2)
    ch = min(video["height"], int(round(CROP_H * scale)) // 2 * 2)
    with tempfile.TemporaryFile(mode="w+") as err:
        proc = subprocess.Popen(
            ["ffmpeg", "-v", "info", "-nostats", "-copyts", "-i", path, "-map", "0:v:0",
             "-vf", f"crop={cw}:{ch}:0:0,format=gray,showinfo", "-fps_mode", "passthrough",
             "-f", "rawvideo", "pipe:1"], stdout=subprocess.PIPE, stderr=err)
        frames = []
        size = cw * ch
        while True:
            data = proc.stdout.read(size)
            if len(data) < size:
                break
            frames.append(data)
        proc.wait()
        err.seek(0)
        log = err.read()
        # pts_time is printed with six digits only: use the integer pts and the time base.
        base = re.search(r"config in time_base: (\d+)/(\d+)", log)
        unit = int(base.group(1)) / int(base.group(2)) if base else 0
        pts = [int(m.group(1)) * unit for m in re.finditer(r"\] n:\s*\d+ pts:\s*(-?\d+) pts_time:", log)]
    if len(pts) != len(frames):
        sys.exit(f"analyze: {len(frames)} frames but {len(pts)} time stamps from ffmpeg")
    return [(p, f, cw, ch, scale) for p, f in zip(pts, frames)]


def patch_mean(frame, cw, scale, x, y, w, h):
    x0, y0 = int(x * scale), int(y * scale)
    x1, y1 = max(x0 + 1, int((x + w) * scale)), max(y0 + 1, int((y + h) * scale))
    total = 0
    for row in range(y0, y1):
        total += sum(frame[row * cw + x0: row * cw + x1])
    return total / ((x1 - x0) * (y1 - y0))


def read_code(frame, cw, scale, bits):
    """The number in the blocks, or None when any bit and its complement are not clearly apart."""
    value = 0
    inset = BLOCK // 4
    for i in range(bits):
        x = ORIGIN_X + i * BLOCK + inset
        top = patch_mean(frame, cw, scale, x, ORIGIN_Y + inset, BLOCK - 2 * inset, BLOCK - 2 * inset)
        bottom = patch_mean(frame, cw, scale, x, ORIGIN_Y + BLOCK + inset, BLOCK - 2 * inset, BLOCK - 2 * inset)
        if abs(top - bottom) < 64:
            return None
        value = value << 1 | (top > bottom)
    return value


def decode_audio(path, audio):
    """(first pts in s, sample rate, mono int16 samples) of the first audio track."""
    rate = int(audio["sample_rate"])
    with tempfile.TemporaryFile(mode="w+") as err:
        proc = subprocess.run(
            ["ffmpeg", "-v", "info", "-nostats", "-copyts", "-i", path, "-map", "0:a:0",
             "-af", "ashowinfo,aformat=sample_fmts=s16:channel_layouts=mono", "-f", "s16le", "pipe:1"],
            stdout=subprocess.PIPE, stderr=err)
        err.seek(0)
        # Decoded audio frames are stamped in 1/sample rate.
        m = re.search(r"\] n:\s*\d+ pts:\s*(-?\d+) .* rate:(\d+)", err.read())
    samples = struct.unpack(f"<{len(proc.stdout) // 2}h", proc.stdout[: len(proc.stdout) // 2 * 2])
    return (int(m.group(1)) / int(m.group(2)) if m else 0.0), rate, samples


def track_figures(info, video, audio):
    out = {"container_duration_s": fnum(info["format"].get("duration"))}
    for name, s in (("video", video), ("audio", audio)):
        if s:
            out[f"{name}_start_s"] = fnum(s.get("start_time"), 0.0)
            out[f"{name}_duration_s"] = fnum(s.get("duration"))
    if video:
        out["video_codec"] = f'{video.get("codec_name")} {video.get("profile")} level {video.get("level")}'
        out["video_size"] = f'{video["width"]}x{video["height"]}'
        out["video_frames"] = int(video.get("nb_frames") or 0)
    if audio:
        out["audio_codec"] = f'{audio.get("codec_name")} {audio.get("sample_rate")} Hz {audio.get("channels")} ch'
    if video and audio and out.get("video_duration_s") is not None and out.get("audio_duration_s") is not None:
        v_end = out["video_start_s"] + out["video_duration_s"]
        a_end = out["audio_start_s"] + out["audio_duration_s"]
        out["duration_difference_ms"] = round(1000 * (out["audio_duration_s"] - out["video_duration_s"]), 1)
        out["start_difference_ms"] = round(1000 * (out["audio_start_s"] - out["video_start_s"]), 1)
        out["end_difference_ms"] = round(1000 * (a_end - v_end), 1)
    return out


def analyze_scene(args):
    info, video, audio = ffprobe(args.file)
    if not video:
        sys.exit("analyze: no video track")
    result = track_figures(info, video, audio)
    frames = [(p, read_code(f, cw, s, SCENE_BITS)) for p, f, cw, ch, s in decode_video_corner(args.file, video)]
    valid = [(p, c) for p, c in frames if c is not None]
    result["decoded_frames"] = len(frames)
    result["unreadable_frames"] = len(frames) - len(valid)
    if len(valid) < 2:
        return result
    first_pts, last_pts = valid[0][0], valid[-1][0]
    frame_s = (last_pts - first_pts) / (len(frames) - 1) if len(frames) > 1 else 0
    span = last_pts - first_pts + frame_s
    distinct = len({c for _, c in valid})
    result["distinct_source_frames"] = distinct
    result["distinct_per_s"] = round(distinct / span, 2)
    result["frames_per_s"] = round(len(frames) / span, 2)
    result["repeated_frames"] = sum(1 for a, b in zip(valid, valid[1:]) if a[1] == b[1])
    result["backwards_steps"] = sum(1 for a, b in zip(valid, valid[1:]) if b[1] < a[1])
    # How long each picture stays: the first one (a frozen start) and the longest anywhere.
    holds = []
    start = valid[0]
    for p, c in valid[1:]:
        if c != start[1]:
            holds.append((p - start[0], start[0]))
            start = (p, c)
    if len(holds) > 1:
        # The steady rate, leaving out a frozen start.
        after = holds[0][1] + holds[0][0]
        later = {c for p, c in valid if p >= after}
        result["distinct_per_s_after_first"] = round(len(later) / (last_pts + frame_s - after), 2)
    result["nominal_frame_ms"] = round(1000 * frame_s, 1)
    result["first_picture_held_ms"] = round(1000 * holds[0][0], 1) if holds else None
    if holds:
        longest = max(holds)
        result["longest_hold_ms"] = round(1000 * longest[0], 1)
        result["longest_hold_at_s"] = round(longest[1] - first_pts, 2)
    result["first_counter"] = valid[0][1]

    if args.scene_log:
        shown = {}
        with open(args.scene_log) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    shown[int(parts[0])] = int(parts[2])
        c0 = valid[0][1]
        if args.launch_ns and c0 in shown:
            # The first grab happened while counter c0 was on screen: between its showing and the next one's.
            result["first_frame_after_launch_ms"] = round((shown[c0] - args.launch_ns) / 1e6, 1)
            if c0 + 1 in shown:
                result["first_frame_after_launch_ms_upper"] = round((shown[c0 + 1] - args.launch_ns) / 1e6, 1)
        if args.started_ns and args.first_encoded_ns:
            result["start_log_to_first_encoded_ms"] = round((args.first_encoded_ns - args.started_ns) / 1e6, 1)
        if args.started_ns and c0 + 1 in shown:
            result["first_frame_after_start_log_ms"] = round((shown[c0] - args.started_ns) / 1e6, 1)
            result["first_frame_after_start_log_ms_upper"] = round((shown[c0 + 1] - args.started_ns) / 1e6, 1)
        counters = sorted(shown)
        if counters:
            seconds = (shown[counters[-1]] - shown[counters[0]]) / 1e9
            result["scene_rate_hz"] = round((len(counters) - 1) / seconds, 2) if seconds > 0 else None
    return result


def beep_onsets(samples, rate):
    """Sample indexes where a beep starts: a tone of the beep's length after at least 50 ms of
    quiet inside the file. A shorter tone is a beep cut (by the start of the file or of the
    sound, or by the end of the file), a longer one beeps run together: neither tells where a
    beep began. Returns the onsets, the peak and how many tones were left out."""
    if not samples:
        return [], 0, 0
    peak = max(max(samples), -min(samples))
    if peak < 1000:
        return [], peak, 0
    threshold = peak * 0.3
    quiet_needed = int(0.05 * rate)
    tone_ended = int(0.01 * rate)
    onsets, left_out = [], 0
    quiet, start, last_loud = 0, None, 0
    for i, x in enumerate(samples):
        if x > threshold or -x > threshold:
            if start is None and quiet >= quiet_needed:
                start = i
            last_loud = i
            quiet = 0
        else:
            quiet += 1
            if quiet == tone_ended and start is not None:
                if abs((last_loud + 1 - start) / rate * 1000 - BEEP_LENGTH_MS) <= BEEP_LENGTH_TOLERANCE_MS:
                    onsets.append(start)
                else:
                    left_out += 1
                start = None
    return onsets, peak, left_out + (start is not None)


def witness_lateness(sync_out):
    """{beep: seconds the sink played it after its time} from the sync program's witness lines.

    Each tone the witness heard is numbered by about when it played (its own clock, good to
    tens of ms); how late it was is taken from the monitor's sample count, whose origin the
    median over the beeps of one witness stream fixes (most beeps play on time). A stream
    opened again after a server restart counts from a new origin. A tone that is not a whole
    beep (the sync program's older witness lines carry no length) places nothing."""
    origin_ns, heard = None, {}
    for line in open(sync_out):
        if line.startswith("origin_monotonic_ns "):
            origin_ns = int(line.split()[1])
        elif line.startswith("witness_onset "):
            fields = line.split()
            epoch = int(fields[4]) if len(fields) > 4 else 0
            if len(fields) > 5 and abs(float(fields[5]) - BEEP_LENGTH_MS) > BEEP_LENGTH_TOLERANCE_MS:
                continue
            heard.setdefault(epoch, {})[int(fields[3])] = float(fields[2])
    if origin_ns is None:
        return {}
    lateness = {}
    for onsets in heard.values():
        by_beep = {}
        for played_ns, t in onsets.items():
            k = round(((played_ns - origin_ns) / 1e6 - FIRST_BEEP_MS) / BEEP_PERIOD_MS)
            by_beep.setdefault(k, t)
        rest = sorted(t - (FIRST_BEEP_MS + k * BEEP_PERIOD_MS) / 1000 for k, t in by_beep.items())
        origin = rest[len(rest) // 2]
        for k, t in by_beep.items():
            lateness[k] = t - (FIRST_BEEP_MS + k * BEEP_PERIOD_MS) / 1000 - origin
    return lateness


def analyze_sync(args):
    info, video, audio = ffprobe(args.file)
    if not video or not audio:
        sys.exit("analyze: the sync recording needs a video and an audio track")
    result = track_figures(info, video, audio)
    frames = []
    for p, f, cw, ch, s in decode_video_corner(args.file, video):
        code = read_code(f, cw, s, SYNC_BITS)
        white = patch_mean(f, cw, s, *FLASH_PATCH) > 128
        frames.append((p, code, white))
    timeline = [(p, c) for p, c, _ in frames if c is not None]
    result["decoded_frames"] = len(frames)
    result["unreadable_frames"] = len(frames) - len(timeline)
    if timeline:
        p0, c0 = timeline[0]
        p1 = next((p for p, c in timeline if c != c0), None)
        result["first_picture_held_ms"] = round(1000 * (p1 - p0), 1) if p1 is not None else None
        if args.sync_out and args.launch_ns:
            origin = dict(line.split() for line in open(args.sync_out) if line.startswith("origin_"))
            if "origin_realtime_ns" in origin:
                # The first frame's time code is when it was grabbed (within the 2 ms redraw).
                result["first_frame_after_launch_ms"] = round(
                    (int(origin["origin_realtime_ns"]) + c0 * 1e6 - args.launch_ns) / 1e6, 1)
    # Keep the code increasing so that source time maps to file time monotonically.
    clean = []
    for p, c in timeline:
        if not clean or (c > clean[-1][1] and p > clean[-1][0]):
            clean.append((p, c))
    if len(clean) < 2:
        return result
    codes = [c for _, c in clean]

    def video_time_of(source_ms):
        i = bisect.bisect_right(codes, source_ms) - 1
        if i < 0 or i + 1 >= len(clean):
            return None
        (p0, c0), (p1, c1) = clean[i], clean[i + 1]
        if c1 - c0 > 100:
            return None  # the picture froze over this instant: its grab time is unknown
        return p0 + (source_ms - c0) / (c1 - c0) * (p1 - p0)

    def source_ms_at(file_s):
        pts = [p for p, _ in clean]
        i = max(0, min(len(clean) - 2, bisect.bisect_right(pts, file_s) - 1))
        (p0, c0), (p1, c1) = clean[i], clean[i + 1]
        return c0 + (file_s - p0) / (p1 - p0) * (c1 - c0)

    played_late = witness_lateness(args.sync_out) if args.sync_out else {}
    audio_start, rate, samples = decode_audio(args.file, audio)
    onsets, peak, left_out = beep_onsets(samples, rate)
    result["audio_peak"] = peak
    result["tones_left_out"] = left_out
    beeps = []
    # Beeps are one period apart in the audio itself; number them from the video's
    # time code where the two agree most (a frozen picture misleads single readings).
    times = [audio_start + index / rate for index in onsets]
    steps = [round((a - times[0]) * 1000 / BEEP_PERIOD_MS) for a in times]
    guesses = sorted(round((source_ms_at(a) - FIRST_BEEP_MS) / BEEP_PERIOD_MS) - s for a, s in zip(times, steps))
    base = guesses[len(guesses) // 2] if guesses else 0
    for a, step in zip(times, steps):
        k = base + step
        source_ms = FIRST_BEEP_MS + k * BEEP_PERIOD_MS
        v = video_time_of(source_ms)
        if v is None:
            beeps.append({"beep": k, "audio_s": round(a, 4), "video_s": None, "offset_ms": None,
                          "flash_offset_ms": None})
            continue
        flash = next((p for p, _, w in frames if w and p >= v - 0.5), None)
        # A beep the server played late is in every recording late by as much: measured against
        # where the sink's monitor heard it, not where the sync program meant it.
        late_s = played_late.get(k, 0.0)
        beep = {"beep": k, "audio_s": round(a, 4), "video_s": round(v, 4),
                "offset_ms": round(1000 * (a - v - late_s), 1),
                "flash_offset_ms": round(1000 * (a - flash - late_s), 1) if flash is not None else None}
        if k in played_late:
            beep["played_late_ms"] = round(1000 * late_s, 1)
        beeps.append(beep)
    result["beeps"] = beeps
    result["beeps_unplaced"] = sum(1 for b in beeps if b["offset_ms"] is None)
    beeps_placed = [b for b in beeps if b["offset_ms"] is not None]
    if beeps_placed:
        first = beeps_placed[0]
        later = min(beeps_placed, key=lambda b: abs(b["video_s"] - first["video_s"] - 60))
        result["offset_start_ms"] = first["offset_ms"]
        result["offset_start_flash_ms"] = first["flash_offset_ms"]
        result["offset_later_ms"] = later["offset_ms"]
        result["offset_later_flash_ms"] = later["flash_offset_ms"]
        result["offset_later_at_s"] = round(later["video_s"] - first["video_s"], 1)
        result["offset_max_abs_ms"] = max(abs(b["offset_ms"]) for b in beeps_placed)
    return result


def print_result(result):
    for key, value in result.items():
        if key == "beeps":
            for b in value:
                if b["offset_ms"] is None:
                    print(f"  beep {b['beep']:3d}: audio {b['audio_s']:8.3f} s  the picture was frozen at its instant")
                    continue
                print(f"  beep {b['beep']:3d}: audio {b['audio_s']:8.3f} s  video {b['video_s']:8.3f} s  "
                      f"offset {b['offset_ms']:7.1f} ms  (from the flash frame: {b['flash_offset_ms']} ms)")
        else:
            print(f"{key}: {value}")


def load_time_v(path):
    """user+sys seconds, peak RSS in MB and the exit status from /usr/bin/time -v."""
    figures = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().rpartition(": ")
            if key == "User time (seconds)":
                figures["user_s"] = float(value)
            elif key == "System time (seconds)":
                figures["sys_s"] = float(value)
            elif key == "Maximum resident set size (kbytes)":
                figures["peak_mb"] = round(int(value) / 1024, 1)
            elif key == "Elapsed (wall clock) time (h:mm:ss or m:ss)":
                parts = [float(x) for x in value.split(":")]
                figures["wall_s"] = sum(x * 60 ** i for i, x in enumerate(reversed(parts)))
    return figures


def summary(args):
    rows = []
    for name in sorted(os.listdir(args.dir)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(args.dir, name)) as f:
            rows.append((name[:-5], json.load(f)))
    cases = {}
    for name, data in rows:
        case, _, recorder = name.rpartition(".")
        cases.setdefault(case, {})[recorder] = data
    fields = [("cpu_per_recorded_s", "CPU s per recorded s"), ("peak_mb", "peak MB"),
              ("distinct_per_s", "distinct source frames/s"),
              ("distinct_per_s_after_first", "  the same after the first picture"), ("frames_per_s", "frames/s in file"),
              ("scene_rate_hz", "scene ran at Hz"),
              ("psnr_y_db", "luma PSNR dB"), ("psnr_y_smooth_db", "  smooth parts (plasma) dB"),
              ("psnr_y_noise_db", "  noise tiles dB"), ("psnr_uv_db", "chroma PSNR dB"), ("first_picture_held_ms", "first picture held ms"), ("longest_hold_ms", "longest hold ms"),
              ("offset_start_ms", "flash-to-beep at start ms"), ("offset_later_ms", "flash-to-beep later ms"),
              ("offset_later_at_s", "  later = s after the first beep"), ("offset_max_abs_ms", "max |offset| ms"),
              ("duration_difference_ms", "audio - video duration ms"), ("start_difference_ms", "audio - video start ms"),
              ("first_frame_after_launch_ms", "first frame after launch ms"),
              ("first_frame_after_start_log_ms", "first frame after start log ms"),
              ("start_log_to_first_encoded_ms", "start log to first encoded ms"),
              ("stop_s", "SIGINT to exit s"), ("load_average", "load average at start"),
              ("other_cpu_on_recorder_cores_s_per_s", "others' CPU on its cores s/s"), ("video_codec", "video"), ("encoder", "x264 settings"), ("recorded_s", "recorded s")]
    for case, recorders in cases.items():
        print(f"\n== {case}")
        names = sorted(recorders)
        print(f"{'':34s}" + "".join(f"  {n:>24s}" for n in names) + ("             zarkon/ffmpeg" if
                                                                 {"zarkon", "ffmpeg"} <= set(names) else ""))
        for key, label in fields:
            values = [recorders[n].get(key) for n in names]
            uppers = [recorders[n].get(key + "_upper") for n in names]
            values = [f"{v}..{u}" if u is not None else v for v, u in zip(values, uppers)]
            if all(v is None for v in values):
                continue
            line = f"{label:34s}" + "".join(f"  {str(v):>24s}" for v in values)
            z, f = recorders.get("zarkon", {}).get(key), recorders.get("ffmpeg", {}).get(key)
            z = None if recorders.get("zarkon", {}).get(key + "_upper") is not None else z
            if isinstance(z, (int, float)) and isinstance(f, (int, float)) and f and key in (
                    "cpu_per_recorded_s", "peak_mb", "distinct_per_s", "distinct_per_s_after_first"):
                line += f"  {z / f:24.2f}"
            elif isinstance(z, (int, float)) and isinstance(f, (int, float)) and key.startswith("psnr_"):
                line += f"  {z - f:+21.2f} dB"
            print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("scene")
    p.add_argument("file")
    p.add_argument("--scene-log")
    p.add_argument("--launch-ns", type=int, help="CLOCK_REALTIME ns when the recorder was started")
    p.add_argument("--started-ns", type=int, help="CLOCK_REALTIME ns of the recorder's own start line")
    p.add_argument("--first-encoded-ns", type=int, help="CLOCK_REALTIME ns of the recorder's first-frame line")
    p.add_argument("--time-v", help="/usr/bin/time -v output of the recorder")
    p.add_argument("--stop-s", type=float, help="seconds from SIGINT to the recorder's exit")
    p.add_argument("--json")
    p.add_argument("--busy", nargs=2, help="busy CPU seconds of the recorder's cores before and after (files)")
    p.add_argument("--encoder", help="the encoder settings the recorder used, as text")
    p.add_argument("--load", help="load average when the recording started")
    p.add_argument("--psnr", nargs=2, metavar=("PROGRAM", "RATE"),
                   help="zarkon-bench-psnr and the scene's rate: adds PSNR against the exact source frames")
    p = sub.add_parser("sync")
    p.add_argument("file")
    p.add_argument("--time-v")
    p.add_argument("--stop-s", type=float)
    p.add_argument("--json")
    p.add_argument("--busy", nargs=2)
    p.add_argument("--load")
    p.add_argument("--encoder")
    p.add_argument("--sync-out", help="standard output of zarkon-bench-sync (its clock origin; the witness's beeps)")
    p.add_argument("--launch-ns", type=int, help="CLOCK_REALTIME ns when the recorder was started")
    p = sub.add_parser("summary")
    p.add_argument("dir")
    args = parser.parse_args()
    if args.command == "summary":
        summary(args)
        return
    result = analyze_scene(args) if args.command == "scene" else analyze_sync(args)
    if getattr(args, "psnr", None):
        out = subprocess.run([args.psnr[0], args.file, "--rate", args.psnr[1]], capture_output=True, text=True).stdout
        for line in out.splitlines():
            key, _, value = line.partition(": ")
            result[key] = fnum(value, value)
    if args.time_v:
        t = load_time_v(args.time_v)
        result.update(t)
        recorded = result.get("video_duration_s") or result.get("container_duration_s")
        result["recorded_s"] = recorded
        if recorded and "user_s" in t:
            result["cpu_per_recorded_s"] = round((t["user_s"] + t["sys_s"]) / recorded, 3)
    if args.stop_s is not None:
        result["stop_s"] = args.stop_s
    if args.load:
        result["load_average"] = args.load
    if args.encoder:
        result["encoder"] = args.encoder
    if args.busy and "user_s" in result:
        busy = [float(open(f).read()) for f in args.busy]
        others = busy[1] - busy[0] - result["user_s"] - result["sys_s"]
        result["other_cpu_on_recorder_cores_s_per_s"] = round(max(0.0, others) / result["wall_s"], 2)
    print_result(result)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
