"""What the scripts that run the built game program share: its standard error without the
configuration's first-run note, whether a run without a display got as far as the window, takes
as JSON lines and the replay check's summary, checks that collect each failure with the program's
output, and the ending that reports them."""
import json
import re
import sys

failures = []


def errors(result):
    return "".join(line for line in result.stderr.splitlines(True)
                   if not line.startswith("config: wrote defaults baseline "))


def windowless(result):
    """The run got as far as the window, which cannot open without a display."""
    err = errors(result)
    return (result.returncode == 1 and re.search(r"(^|\n)error: cannot create event loop: [^\n]+\n\Z", err)
            is not None and err.count("error: ") == 1)


def take_rows(path):
    with open(path) as f:
        return [json.loads(line) for line in f]


def write_take_rows(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write(json.dumps(row) + "\n")


def replay_summary(result):
    """The text after "replay-check: " in the program's output, or None."""
    found = re.search(r"^replay-check: (.*)$", result.stdout, re.M)
    return found.group(1) if found else None


def check(label, condition, result=None):
    if not condition:
        detail = "" if result is None else " exit %d\n--- stdout\n%s\n--- stderr\n%s" % (
            result.returncode, result.stdout[-2500:], result.stderr[-2500:])
        failures.append(label + ":" + detail)


def finish(passed="ok"):
    if failures:
        print("\n\n".join(failures))
        sys.exit(1)
    print(passed)
