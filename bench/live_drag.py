#!/usr/bin/env python3
"""How well the window's picture follows a slider drag, as a user sees it.

For each picture and each window size (1920 x 1200 and 2560 x 1440 points by default), quiet
and with a batch export running: starts an X server of its own (Xvfb) and the window on the
picture at fit (a fresh settings file that opens the Basic tab, the CPU unless
TINTAVER_GPU_SOFTWARE is set in the environment), waits for its first clean render, and drags
the Input EV slider for --seconds (3 by default) with pointer events sent through the X
server's XTest extension --rate times a second (60 by default), evenly spread in time, while
it reads the middle of the viewer and the slider's row back from the X server --fps times a
second (60 by default; the rate it reached is reported). The drag runs from -4.5 EV to +4.5 EV
(300 points across the slider): at its step of 0.1 EV that is 90 looks, 30 a second, so that
the count measures the view and not the slider's step (a drag of 90 points passes only 27
looks, whatever the view could show). The batch export is the window's own: --batch-count
copies (40 by default) of the picture beside it in its folder, chosen on the contact sheet and
exported with --sheet-select and --sheet-export from the start (the sheet lists raws only: a
still's batch is of copies of --batch-raw, which also stands in for a raw picture when given).
Forty copies of the 3 MP test raw take longer to export than the wait for the batch, the drag
and the settling after it, so that the batch runs from before the press until after the
release. Once the screen has settled after the release it reports:

- grabs/s: the grabs a second the recorder reached while the button was held;
- first picture: the time from the window's start to the first grab in which the viewer
  shows a picture;
- pictures/s: the distinct pictures the viewer showed while the button was held, besides
  the one shown before the drag, a second of the hold; looks/s: the same of the slider's
  row, the looks the slider passed through as the window drew them;
- slider gap: the longest time the slider's row stood still while the button was held. The
  pointer's own steps set a floor under it: at 60 events a second a look lasts two events
  on average but three now and then (the pointer moves 1 or 2 points an event, a look
  spans about 3.3), and a grab lands up to one grab interval after the row changed, so a
  window that keeps up shows about 50-67 ms. The first rows measure that floor on a flat
  picture of 64 x 48 pixels, whose renders take next to nothing ("flat_64x48"; leave them
  out with --no-reference); a gap above theirs is time the slider waited on the window;
- clean after release: the time from the release to the first grab from which the
  viewer shows its final picture (the clean render of the last look, with the fade into
  it when one runs);
- frames/s: the frames the window drew while the button was held, from its log;
- the drafts (shown) and clean renders asked for (landed) during the drag, from the
  window's log; the window's peak resident memory (VmHWM); the batch's exports written
  by the press and by the release, and whether an export was rendering at the press and
  at the release ("3-7/10 **": one was at both; "." where none was: the batch had not
  begun, a frame of it being written, or it had ended); and the one-minute load average.

A drag that reached nothing (no render asked for while the button was held: a loaded machine
can hold a frame past the press) is made again, up to --tries times, instead of being
counted; a row whose drags all missed says so.

Usage: live_drag.py <tintaver-binary> [--seconds S] [--rate N] [--fps N] [--sizes WxH,...]
                    [--batch on|off|both] [--tries N] [--batch-raw RAW] [--batch-count N]
                    [--fade Instant|Smooth|Slow] [--keep DIR] picture ...
--fade sets the viewer's fade into the clean render (Smooth by default: a quarter of a second
whenever the draft it replaces was on screen 150 ms or more, which the clean after release
then includes).
With --keep, the pictures of each run are written as PNGs into DIR (one per picture shown), with the
window's log.
Needs Xvfb, xdotool, libX11 and libXtst.
"""
import argparse
import ctypes
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

# Where the window puts things (one pixel a point under Xvfb). The right panel keeps its
# width and its rows from the top at every window size: the Input EV knob at 0 EV lies
# 183 points left of the window's right edge, 559 below its top, on a track of about 332
# points for its 10 EV; the drag runs from 150 points left of 0 EV to 150 points right of
# it (-4.5 EV to +4.5 EV). The grabbed rectangle lies inside the picture at fit for 4:3 and
# 3:2 pictures, about the viewer's middle; the slider's row is grabbed beside it.
SIZES = [(1920, 1200), (2560, 1440)]
EV_SLIDER_FROM_RIGHT = 183
EV_SLIDER_Y = 559
DRAG_FROM = -150
DRAG_POINTS = 300
VIEW_SIZE = (700, 500)
SLIDER_ROW = (350, 26)  # from 350 points left of the window's right edge, centred on the row
STILLS = (".png", ".jpg", ".jpeg", ".tif", ".tiff")


def layout(window):
    """The slider's knob at 0 EV, the viewer's grabbed rectangle and the slider's row."""
    w, h = window
    view = (w // 2 - 350, h // 2 - 240, *VIEW_SIZE)
    row = (w - SLIDER_ROW[0], EV_SLIDER_Y - SLIDER_ROW[1] // 2, *SLIDER_ROW)
    return w - EV_SLIDER_FROM_RIGHT, view, row


def shows_picture(data):
    """Whether a grab shows a picture rather than the viewer's plain fill: many colours."""
    return len({data[i:i + 3] for i in range(0, len(data), 4 * 97)}) > 32


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ]


class Screen:
    """An X server's root window, read back one rectangle at a time."""

    def __init__(self, display):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            sys.exit(f"cannot open display {display}")
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, w, h):
        """The rectangle as 32-bit pixels (blue, green, red, pad), row after row."""
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, ctypes.c_ulong(0xFFFFFFFF), 2)
        if not image:
            sys.exit("XGetImage failed")
        im = image.contents
        data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        if im.bytes_per_line != 4 * w:
            data = b"".join(data[r * im.bytes_per_line:r * im.bytes_per_line + 4 * w] for r in range(h))
        self.x11.XFree(im.data)
        self.x11.XFree(image)
        return data

    def close(self):
        self.x11.XCloseDisplay(self.display)


class Pointer:
    """The X server's pointer, moved and pressed through its XTest extension on a connection
    of its own: one event costs a request, not a process as an xdotool call does."""

    def __init__(self, display):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11, self.xtst = x11, xtst
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            sys.exit(f"cannot open display {display}")

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def write_png(path, data, w, h):
    rows = bytearray()
    for r in range(h):
        line = data[r * 4 * w:(r + 1) * 4 * w]
        rows.append(0)
        rgb = bytearray(3 * w)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows += rgb

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


class Recorder(threading.Thread):
    """Grabs the viewer's rectangle and the slider's row `fps` times a second: (seconds,
    digest) pairs of each."""

    def __init__(self, display, fps, keep, view, row, window):
        super().__init__(daemon=True)
        self.view = view
        self.row = row
        self.window = window
        self.first_picture = None
        self.screen = Screen(display)
        self.display_name = display
        self.period = 1.0 / fps
        self.keep = keep
        self.grabs = []
        self.rows = []
        self.pixels = {}
        self.stopped = threading.Event()

    def run(self):
        next_at = time.monotonic()
        while not self.stopped.is_set():
            t = time.monotonic()
            data = self.screen.grab(*self.view)
            digest = hashlib.blake2b(data, digest_size=8).hexdigest()
            if self.first_picture is None and shows_picture(data):
                self.first_picture = t
            if self.keep and digest not in self.pixels:
                self.pixels[digest] = data
            self.grabs.append((t, digest))
            row = hashlib.blake2b(self.screen.grab(*self.row), digest_size=8).hexdigest()
            self.rows.append((t, row))
            next_at += self.period
            time.sleep(max(0.0, next_at - time.monotonic()))
        self.screen.close()

    def screen_copy(self):
        """The whole window, read on a connection of its own."""
        screen = Screen(self.display_name)
        data = screen.grab(0, 0, *self.window)
        screen.close()
        return data

    def changes_since(self, t0):
        """Seconds since the last change of the picture, counted from `t0` when none."""
        last = t0
        for (_, a), (t, b) in zip(self.grabs, self.grabs[1:]):
            if a != b:
                last = max(last, t)
        return time.monotonic() - last


def start_server():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "2560x1440x24", "-nolisten", "tcp",
                               "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(read, 1)
        if not c:
            sys.exit("Xvfb did not start")
        number += c
    os.close(read)
    return server, ":" + number.decode().strip()


def wait_for(predicate, seconds, what):
    give_up = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > give_up:
            raise RuntimeError(f"gave up waiting for {what}")
        time.sleep(0.05)


def xdotool(display, *words):
    subprocess.run(["xdotool", *map(str, words)], env={**os.environ, "DISPLAY": display}, check=True,
                   stdout=subprocess.PIPE)


def peak_memory(pid):
    """The process's peak resident memory in bytes (VmHWM), 0 when it cannot be read."""
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def exporting(pid):
    """Whether the window runs an export now: a thread of its own named "export-render"."""
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            if open(f"/proc/{pid}/task/{task}/comm").read().strip() == "export-render":
                return True
    except OSError:
        pass
    return False


def drag_once(binary, picture, window_size, batch, count, seconds, rate, fps, fade, keep):
    """`batch`: None, or the raw picture whose `count` copies make the batch export."""
    scratch = tempfile.mkdtemp(prefix="live_drag_")
    server, display = start_server()
    log_path = os.path.join(scratch, "window.log")
    settings = os.path.join(scratch, "settings.json")
    with open(settings, "w") as f:
        fade_member = f', "fade": "{fade}"' if fade else ""
        f.write('{"window_size": [%d, %d], "sidebar": {"tab": "Basic"}%s}\n' % (*window_size, fade_member))
    env = {**os.environ, "DISPLAY": display, "TINTAVER_SETTINGS": settings, "NO_COLOR": "1",
           "TINTAVER_LOG": "info,tintaver::app=debug", "HOME": scratch}
    slider_x, view, row = layout(window_size)
    # The picture in a folder of its own; with the batch, `count` copies beside it that the
    # window exports from its start.
    folder = os.path.join(scratch, "pictures")
    os.makedirs(folder)
    stem, ext = os.path.splitext(os.path.basename(picture))
    opened = os.path.join(folder, "a_" + stem + ext)
    os.symlink(picture, opened)
    args = [binary, "--open", opened]
    if batch:
        # The contact sheet lists raw pictures only: the opened picture is its first entry
        # when it is a raw, else not one of them.
        batch_stem, batch_ext = os.path.splitext(os.path.basename(batch))
        for i in range(count):
            os.symlink(batch, os.path.join(folder, f"b{i:03d}_{batch_stem}{batch_ext}"))
        first = 0 if picture.lower().endswith(STILLS) else 1
        args += ["--sheet-select", ",".join(str(i) for i in range(first, first + count)), "--sheet-export"]
    exported = lambda: len(os.listdir(os.path.join(folder, "tvr_exported"))) if os.path.isdir(
        os.path.join(folder, "tvr_exported")) else 0
    app = None
    recorder = Recorder(display, fps, keep, view, row, window_size)
    recorder.start()
    try:
        with open(log_path, "w") as log_file:
            started = time.monotonic()
            app = subprocess.Popen(args, env=env, stdout=log_file, stderr=subprocess.STDOUT, cwd=scratch)
        log = lambda: open(log_path, errors="replace").read()
        clean = re.compile(r"^debug clean ", re.M)
        wait_for(lambda: clean.search(log()), 600, "the first clean render")
        # Shown once the viewer has not changed for three seconds; with the batch, once the
        # clean render landed, so that the drag falls while the batch runs.
        if batch:
            wait_for(lambda: re.search(r"^debug frame +\d+ ms", log(), re.M), 600, "the first clean render to land")
            # The batch begins once the contact sheet has identified every picture.
            wait_for(lambda: exporting(app.pid), 600, "the batch export to begin")
        else:
            wait_for(lambda: recorder.changes_since(started) > 3.0, 600, "the first picture to settle")
        out = subprocess.run(["xdotool", "search", "--sync", "--name", "Tintaver"], env=env, check=True,
                             stdout=subprocess.PIPE, text=True).stdout.split()
        window = out[0]
        xdotool(display, "windowfocus", "--sync", window)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, check=True,
                                  stdout=subprocess.PIPE, text=True).stdout
        origin = [int(re.search(rf"^{axis}=(-?\d+)", geometry, re.M).group(1)) for axis in "XY"]
        # A first click, on the viewer's top edge above the picture, where it changes
        # nothing: the window takes the pointer from then on.
        xdotool(display, "mousemove", "--window", window, window_size[0] // 2, 60, "mousedown", "1", "sleep",
                "0.3", "mouseup", "1", "sleep", "1")
        xdotool(display, "mousemove", "--window", window, slider_x + DRAG_FROM, EV_SLIDER_Y)
        time.sleep(0.2 if batch else 1)
        if keep:
            os.makedirs(keep, exist_ok=True)
            write_png(os.path.join(keep, f"{stem}_{window_size[0]}_window.png"), recorder.screen_copy(),
                      *window_size)
        lines_before = len(log().splitlines())
        exported_at_press = exported()
        exporting_at_press = exporting(app.pid)
        # The press sets the slider to the drag's first look; its picture is the one shown
        # before the drag.
        pointer = Pointer(display)
        pointer.button(True)
        time.sleep(1)
        down = time.monotonic()
        steps = max(1, round(seconds * rate))
        for i in range(1, steps + 1):
            # Evenly spread over the drag, at fixed times from the press.
            wait = down + i / rate - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            pointer.move(origin[0] + slider_x + DRAG_FROM + round(DRAG_POINTS * i / steps),
                         origin[1] + EV_SLIDER_Y)
        pointer.button(False)
        up = time.monotonic()
        pointer.close()
        lines_at_release = len(log().splitlines())
        exported_at_release = exported()
        exporting_at_release = exporting(app.pid)
        # Settled: three seconds without a change after the release (ten minutes at most).
        wait_for(lambda: recorder.changes_since(up) > 3.0, 600, "the picture to settle")
        recorder.stopped.set()
        recorder.join()
        during = log().splitlines()[lines_before:lines_at_release]
        peak = peak_memory(app.pid)
    finally:
        # The recorder lets go of the X server before it ends: a connection the server
        # drops ends the whole process, with no word of what failed.
        recorder.stopped.set()
        recorder.join()
        if app:
            app.terminate()
            app.wait()
        server.terminate()
        server.wait()
    grabs = recorder.grabs
    before = [d for t, d in grabs if t < down][-1]
    held = [d for t, d in grabs if down <= t <= up]
    shown = []
    for d in held:
        if d != before and d not in shown:
            shown.append(d)
    row_before = [d for t, d in recorder.rows if t < down][-1]
    rows_held = [(t, d) for t, d in recorder.rows if down <= t <= up]
    looks = len({d for _, d in rows_held} - {row_before})
    # The longest the slider's row stood still while held: from each change to the next.
    still, since, last = 0.0, down, row_before
    for t, d in rows_held + [(up, None)]:
        if d != last:
            still = max(still, t - since)
            since, last = t, d
    final = grabs[-1][1]
    settled_at = None
    for t, d in grabs:
        if d != final:
            settled_at = None
        elif settled_at is None:
            settled_at = t
    if keep:
        os.makedirs(keep, exist_ok=True)
        name = f"{stem}_{window_size[0]}{'_batch' if batch else ''}"
        for i, d in enumerate([before] + shown + ([final] if final not in shown else [])):
            write_png(os.path.join(keep, f"{name}_{i:02d}.png"), recorder.pixels[d], *VIEW_SIZE)
        shutil.copy(log_path, os.path.join(keep, f"{name}.log"))
    shutil.rmtree(scratch, ignore_errors=True)
    return {
        "first_picture": recorder.first_picture - started if recorder.first_picture else None,
        "held": up - down,
        "grabs": len(held) / (up - down),
        "pictures": len(shown),
        "looks": looks,
        "slider_gap": still,
        "frames": sum(1 for line in during if re.match(r"debug frame \d+$", line)),
        "clean_after_release": max(0.0, settled_at - up),
        "drafts": sum(1 for line in during if line.startswith("debug context")),
        "drafts_shown": sum(1 for line in during if line.startswith("debug context") and "SHOWN" in line),
        "cleans": sum(1 for line in during if clean.match(line)),
        "landed": sum(1 for line in during if re.match(r"debug frame +\d+ ms", line)),
        "peak": peak,
        "exported": (exported_at_press, exported_at_release),
        "exporting": (exporting_at_press, exporting_at_release),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("pictures", nargs="+")
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--rate", type=float, default=60.0, help="pointer events a second")
    parser.add_argument("--fps", type=float, default=60.0, help="grabs a second")
    parser.add_argument("--sizes", default=",".join(f"{w}x{h}" for w, h in SIZES))
    parser.add_argument("--batch", choices=["on", "off", "both"], default="both")
    parser.add_argument("--tries", type=int, default=4)
    parser.add_argument("--batch-raw", help="the raw picture whose copies make the batch (the contact sheet lists "
                                            "raws only: a still needs one; by default a raw's batch is of itself)")
    parser.add_argument("--batch-count", type=int, default=40, help="the pictures of the batch export")
    parser.add_argument("--fade", choices=["Instant", "Smooth", "Slow"],
                        help="the viewer's fade into a clean render (the window's default, Smooth, when not given)")
    parser.add_argument("--keep")
    parser.add_argument("--no-reference", action="store_true",
                        help="leave out the rows of the flat picture that measure the drag's own floor")
    args = parser.parse_args()
    binary = os.path.realpath(args.binary)
    sizes = [tuple(int(v) for v in size.split("x")) for size in args.sizes.split(",")]
    batches = {"on": [True], "off": [False], "both": [False, True]}[args.batch]
    device = "device (software)" if os.environ.get("TINTAVER_GPU_SOFTWARE") else "CPU"
    print(f"{args.seconds:g} s drag of Input EV at fit from {DRAG_FROM / 33.2:+.1f} EV to "
          f"{(DRAG_FROM + DRAG_POINTS) / 33.2:+.1f} EV, {args.rate:g} pointer events a second, "
          f"{args.fps:g} grabs a second asked, fade {args.fade or 'Smooth'}, {device}, {os.cpu_count()} CPUs")
    print(f"{'picture':<20} {'window':>9} {'batch':>13} {'grabs/s':>7} {'first picture':>13} {'pictures/s':>10} "
          f"{'looks/s':>7} {'slider gap':>10} {'clean after release':>19} {'frames/s':>8} {'drafts (shown)':>14} "
          f"{'cleans (landed)':>15} {'peak memory':>11}  load")
    reference = None if args.no_reference else tempfile.mkdtemp(prefix="tintaver-drag-reference-")
    if reference:
        flat = os.path.join(reference, "flat_64x48.png")
        write_png(flat, bytes([110, 118, 124, 255]) * (64 * 48), 64, 48)
    rows = ([(flat, [False])] if reference else []) + [(picture, batches) for picture in args.pictures]
    for picture, picture_batches in rows:
        for size in sizes:
            for batch in picture_batches:
                r = None
                path = os.path.realpath(picture)
                source = None
                if batch:
                    source = os.path.realpath(args.batch_raw) if args.batch_raw else (
                        path if not path.lower().endswith(STILLS) else None)
                    if source is None:
                        print(f"{os.path.basename(picture)}: no batch without --batch-raw", flush=True)
                        continue
                for _ in range(args.tries):
                    r = drag_once(binary, path, size, source, args.batch_count, args.seconds, args.rate, args.fps,
                                  args.fade, args.keep)
                    if r["cleans"] or r["drafts"]:
                        break
                    # No render was asked for while the button was held: the window
                    # missed the press. The drag is made again, not counted.
                    print(f"{os.path.basename(picture)} at {size[0]}x{size[1]}: the drag reached nothing; again",
                          flush=True)
                    r = None
                load = open("/proc/loadavg").read().split()[0]
                window = f"{size[0]}x{size[1]}"
                name = os.path.basename(picture)
                if r is None:
                    print(f"{name:<20} {window:>9}   no drag of {args.tries} reached the window  {load}", flush=True)
                    continue
                marks = "".join("*" if on else "." for on in r["exporting"])
                run = f"{r['exported'][0]}-{r['exported'][1]}/{args.batch_count} {marks}" if batch else "none"
                first = f"{r['first_picture']:.2f} s" if r["first_picture"] is not None else "none"
                held = r["held"]
                print(f"{name:<20} {window:>9} {run:>13} {r['grabs']:>7.1f} {first:>13} "
                      f"{r['pictures'] / held:>10.1f} {r['looks'] / held:>7.1f} {1000 * r['slider_gap']:>7.0f} ms "
                      f"{r['clean_after_release']:>17.2f} s {r['frames'] / held:>8.1f} {r['drafts']:>8} "
                      f"({r['drafts_shown']:>3}) {r['cleans']:>9} ({r['landed']:>3}) {r['peak'] / 1e9:>8.2f} GB  "
                      f"{load}", flush=True)
    if reference:
        shutil.rmtree(reference, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
