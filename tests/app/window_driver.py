"""What the window tests share: one deadline for the whole run, the failure report that stops the
program under test, xdotool calls and window screenshots (ImageMagick's import), and how far apart
and how bright pictures are."""
import io
import os
import queue
import subprocess
import sys
import threading
import time

from PIL import Image, ImageChops, ImageStat


def difference(a, b):
    """How far two pictures are apart: the sum over the channels of the mean absolute difference."""
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean)


def brightness(image):
    return max(ImageStat.Stat(image).mean)


def warm_shader_cache(program, top, env, level, seconds):
    """Mesa's llvmpipe compiles each shader variant at its first draw: under ThreadSanitizer on a
    loaded machine a netplay window's first frames then take longer than the server waits for a
    seat's input (30 s), and the seat is dropped at tick 0. The run's windows share a shader cache
    in its folder (MESA_SHADER_CACHE_DIR in `env`), which one offscreen picture of their level
    fills first. Nothing when the cache is off (MESA_SHADER_CACHE_DISABLE); otherwise None, or the
    failure's text."""
    if env.get("MESA_SHADER_CACHE_DISABLE", "").lower() in ("1", "true", "yes"):
        return None
    env["MESA_SHADER_CACHE_DIR"] = os.path.join(top, "shader-cache")
    picture = os.path.join(top, "shader-cache-warm.png")
    try:
        done = subprocess.run([program, "--level", level, "--screenshot", picture], cwd=top, env=env,
                              capture_output=True, text=True, timeout=seconds)
    except subprocess.TimeoutExpired:
        return "the offscreen picture that fills the shader cache took over %d s" % seconds
    if done.returncode != 0:
        return "the offscreen picture that fills the shader cache: exit %d\n%s" % (done.returncode,
                                                                                 (done.stdout + done.stderr)[-3000:])
    return None


class Driver:
    def __init__(self, case, default_seconds):
        self.case = case
        self.deadline = time.monotonic() + float(os.environ.get("RUV_WINDOW_TEST_SECONDS", default_seconds))
        self.readers = {}  # id of a followed program's line list -> the thread that fills it

    def left(self):
        return max(self.deadline - time.monotonic(), 0.1)

    def fail(self, message, proc=None, lines=None):
        print("FAIL (%s): %s" % (self.case, message))
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        if lines is not None:
            # The program has ended: its last lines (a sanitizer's report, say) are still on their way.
            reader = self.readers.get(id(lines))
            if reader is not None:
                reader.join(timeout=10)
            print("--- program output\n" + "".join(lines))
        sys.exit(1)

    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=self.left())
        if r.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(args), r.stderr))
        return r.stdout.strip()

    def screenshot(self, window):
        png = subprocess.run(["import", "-window", window, "png:-"], capture_output=True, timeout=self.left(),
                             check=True).stdout
        return Image.open(io.BytesIO(png)).convert("RGB")

    def window_showing(self, name, shows, what, proc, lines):
        """The first visible window whose name matches `name`, focused, and its first picture for which
        `shows` holds; `what` is the failure when none comes in time."""
        window = self.xdotool("search", "--sync", "--onlyvisible", "--name", name).split()[0]
        self.xdotool("windowfocus", "--sync", window)
        picture = self.screenshot(window)
        while not shows(picture):
            if self.left() <= 0.1:
                self.fail(what, proc, lines)
            picture = self.screenshot(window)
        return window, picture

    def follow(self, proc):
        """The program's output lines as they arrive, and a wait for the next line with a prefix."""
        lines = []
        arrivals = queue.Queue()

        def reader():
            for line in proc.stdout:
                lines.append(line)
                arrivals.put(line)

        thread = threading.Thread(target=reader, daemon=True)
        thread.start()
        self.readers[id(lines)] = thread

        def wait_line(prefix):
            while True:
                try:
                    line = arrivals.get(timeout=self.left())
                except queue.Empty:
                    self.fail("no line starting %r" % prefix, proc, lines)
                if line.startswith(prefix):
                    return line

        return lines, wait_line
