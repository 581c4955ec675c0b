"""What the netplay end-to-end scripts share: a baked tree written at test time, the children they
run with their output collected line by line, the hash trail those print under RUV_NET_TRACE, the
dedicated server of the game program on 127.0.0.1 port 0, and the failures gathered on the way.
Every wait is bounded."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TRACE = re.compile(r"^(?:server|net): tick (\d+) hash ([0-9a-f]{16})$", re.M)
SERVING = r"^server: Derezaz on 127\.0\.0\.1:(\d+) — the first player in is the admin$"


class Run:
    """One script's run: a temporary folder holding the baked tree (the play tree of
    `net_play_client tree`), the environment of its children and the failures found."""

    def __init__(self, vivivide, client, prefix):
        self.vivivide = vivivide
        self.failures = []
        self.top = tempfile.mkdtemp(prefix=prefix)
        subprocess.run([client, "tree", self.top], check=True, timeout=120)
        self.build = subprocess.run([client, "build", vivivide], check=True, capture_output=True, text=True,
                                    timeout=120).stdout.strip()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("RUV_")}
        self.env["RUV_NET_TRACE"] = "1"
        self.env["SDL_AUDIODRIVER"] = "dummy"
        self.procs = []

    def proc(self, label, args, env=None):
        """A child with the run's environment, or with `env` in its place."""
        p = Proc(self, label, args, env)
        self.procs.append(p)
        return p

    def fail(self, label, *procs):
        self.failures.append(label + "".join("\n--- %s (exit %s)\n%s" % (p.label, p.p.returncode, p.text()[-4000:])
                                             for p in procs))

    def serve(self, *extra, env=None):
        """The dedicated server of vn1's first level and its address, or Nones."""
        server = self.proc("server", [self.vivivide, "--serve", "127.0.0.1:0", "--game", "vn1", "--level", "vn1:0",
                                      *extra], env)
        found = server.wait_for(SERVING, 60)
        if not found:
            self.fail("the server did not start", server)
            server.kill()
            return None, None
        return server, "127.0.0.1:" + found.group(1)

    def end(self, passed):
        """Kills what still runs, removes the folder, reports and exits."""
        for p in self.procs:
            if p.p.poll() is None:
                p.kill()
        shutil.rmtree(self.top, ignore_errors=True)
        if self.failures:
            print("\n\n".join(self.failures))
            sys.exit(1)
        print(passed)


class Proc:
    """A child whose output lines are collected as they come."""

    def __init__(self, run, label, args, env=None):
        self.run = run
        self.label = label
        self.p = subprocess.Popen(args, cwd=run.top, env=run.env if env is None else env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.out, self.err = [], []
        self.threads = [threading.Thread(target=self.pump, args=(s, d), daemon=True)
                        for s, d in ((self.p.stdout, self.out), (self.p.stderr, self.err))]
        for t in self.threads:
            t.start()

    @staticmethod
    def pump(stream, lines):
        for line in stream:
            lines.append(line)

    def text(self):
        return "".join(self.out) + "".join(self.err)

    def wait_for(self, pattern, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            found = re.search(pattern, self.text(), re.M)
            if found:
                return found
            if self.p.poll() is not None:
                time.sleep(0.2)
                return re.search(pattern, self.text(), re.M)
            time.sleep(0.05)
        return None

    def finish(self, seconds):
        try:
            self.p.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            self.run.failures.append("%s did not finish within %d s" % (self.label, seconds))
        for t in self.threads:
            t.join(timeout=10)

    def kill(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGKILL)
        self.finish(30)

    def trail(self):
        return {int(t): h for t, h in TRACE.findall(self.text())}
