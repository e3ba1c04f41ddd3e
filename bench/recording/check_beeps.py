#!/usr/bin/env python3
"""Checks zarkon-bench-sync's audio clock without any recorder: reads the sink's
monitor in 5 ms fragments through libpulse-simple (ctypes), places each beep's
first sample on CLOCK_MONOTONIC by the record latency the server reports, and
prints how far that is from the instant the sync program meant.

  check_beeps.py SECONDS [SOURCE [SYNC ARGS...]]   (starts zarkon-bench-sync itself)

SOURCE defaults to nullsink.monitor; for the pipe source of the slow-microphone case:
  check_beeps.py 8 slowmic --fifo FIFO --audio-delay 1.8
"""
import ctypes
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 6
    monitor = sys.argv[2] if len(sys.argv) > 2 else "nullsink.monitor"
    sync_bin = os.environ.get("ZR_BENCH_SYNC", os.path.join(here, "../../build/bench/bin/zarkon-bench-sync"))
    pa = ctypes.CDLL("libpulse-simple.so.0")
    pa.pa_simple_new.restype = ctypes.c_void_p
    pa.pa_simple_get_latency.restype = ctypes.c_uint64
    pa.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    pa.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
    rate, chunk = 48000, 240
    sample_format = SampleSpec(3, rate, 1)  # PA_SAMPLE_S16LE, mono
    attr = BufferAttr(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, chunk * 2)
    err = ctypes.c_int(0)
    stream = pa.pa_simple_new(None, b"check-beeps", 2, monitor.encode(), b"check", ctypes.byref(sample_format), None,
                              ctypes.byref(attr), ctypes.byref(err))
    if not stream:
        sys.exit(f"check_beeps: cannot record {monitor}: error {err.value}")
    sync = subprocess.Popen([sync_bin, "--seconds", str(seconds + 1)] + sys.argv[3:], stdout=subprocess.PIPE,
                            text=True)
    origin_ns = int(sync.stdout.readline().split()[1])
    buf = (ctypes.c_int16 * chunk)()
    end = time.monotonic() + seconds
    quiet, errors = 0, []
    while time.monotonic() < end:
        pa.pa_simple_read(stream, buf, chunk * 2, ctypes.byref(err))
        now_ns = time.monotonic_ns()
        latency_ns = pa.pa_simple_get_latency(stream, ctypes.byref(err)) * 1000
        for j, x in enumerate(buf):
            if abs(x) > 4000:
                if quiet > rate // 4:
                    captured_ns = now_ns - latency_ns - (chunk - j) * 1_000_000_000 // rate
                    since_ms = (captured_ns - origin_ns) / 1e6
                    k = round((since_ms - 500) / 1000)
                    error_ms = since_ms - (500 + 1000 * k)
                    # While the stream still drains its start-up backlog the latency figure is coarse.
                    settled = latency_ns < 50_000_000
                    if settled:
                        errors.append(error_ms)
                    print(f"beep {k}: heard {error_ms:+.1f} ms from its instant (latency {latency_ns / 1e6:.1f} ms)"
                          + ("" if settled else ", start-up backlog: left out"))
                quiet = 0
            else:
                quiet += 1
    sync.wait()
    if errors:
        print(f"mean {sum(errors) / len(errors):+.1f} ms over {len(errors)} beeps")


if __name__ == "__main__":
    main()
