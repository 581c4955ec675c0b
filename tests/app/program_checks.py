"""What the scripts that run the built game program share: its standard error without the
configuration's first-run note, whether a run without a display got as far as the window, checks
that collect each failure with the program's output, and the ending that reports them."""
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
