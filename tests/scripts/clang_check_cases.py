"""scripts/clang_check.py over small trees written at test time, each a compile_commands.json and
its sources (a unity batch is a file that includes its sources, as CMake writes them): a tree that
lacks a batch it names is an error (exit 2); a source clang refuses only on its own, as a later
tree (the fuzz preset's) compiles it, fails the check (exit 1); a source that one batch compiles
and another program compiles on its own under other defines is checked under those too; a source
the build generates is left out of a tree that is not built.

usage: clang_check_cases.py <clang_check.py> <clang++>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

script, clang = sys.argv[1:3]
top = tempfile.mkdtemp(prefix="clang-check-")
failures = []
SOURCES = {
    "gives.cpp": "#include <vector>\nint gives() { return static_cast<int>(std::vector<int>{1}.size()); }\n",
    "needs.cpp": "int needs() { return static_cast<int>(std::vector<int>{1, 2}.size()); }\n",
    "picky.cpp": "#ifdef RUV_PICKY\n#error picky\n#endif\nint picky() { return 0; }\n",
}


def tree(name, units):
    """A tree whose units are (file, defines): a file named Unity/... is a batch of the sources
    listed after its name, "Unity/batch.cxx:gives.cpp,needs.cpp"; "missing/..." a file not written."""
    root = os.path.join(top, name)
    os.makedirs(os.path.join(root, "Unity"), exist_ok=True)
    entries = []
    for unit, defines in units:
        path = os.path.join(root, unit.split(":")[0])
        if ":" in unit:
            with open(path, "w") as f:
                f.writelines('#include "%s"\n' % os.path.join(top, s) for s in unit.split(":")[1].split(","))
        elif not unit.startswith("missing/"):
            path = os.path.join(top, unit)
        args = [clang, "-std=c++20", "-Werror", *("-D" + d for d in defines), "-c", path, "-o", path + ".o"]
        entries.append({"directory": root, "file": path, "arguments": args})
    with open(os.path.join(root, "compile_commands.json"), "w") as f:
        json.dump(entries, f)
    return root


for name, text in SOURCES.items():
    with open(os.path.join(top, name), "w") as f:
        f.write(text)

batched = tree("batched", [("Unity/unity_0_cxx.cxx:gives.cpp,needs.cpp", []), ("picky.cpp", [])])
CASES = [
    # label, trees, exit, a line of the output
    ("one tree whose batch gives a source its include", [batched], 0, "accepts all 2 translation units"),
    ("a tree that lacks a unity batch", [tree("lacking", [("Unity/unity_9_cxx.cxx", []), ("picky.cpp", [])])], 2,
     "unity_9_cxx.cxx: the unity batch cannot be read"),
    ("a later tree compiling that source on its own", [batched, tree("alone", [("needs.cpp", ["RUV_FUZZ"])])], 1,
     "error: %s refuses %s" % (os.path.basename(clang), os.path.join(top, "needs.cpp"))),
    ("a batched source compiled on its own under other defines",
     [tree("defines", [("Unity/unity_0_cxx.cxx:picky.cpp,gives.cpp", []), ("picky.cpp", ["RUV_PICKY"])])], 1,
     "error: %s refuses %s" % (os.path.basename(clang), os.path.join(top, "picky.cpp"))),
    ("a generated source not yet written", [tree("generated", [("missing/shader_sources.cpp", []), ("picky.cpp", [])])],
     0, "(1 generated left out)"),
]
for label, trees, code, line in CASES:
    done = subprocess.run([sys.executable, script, *trees, "-j", "2"], capture_output=True, text=True, timeout=300)
    text = done.stdout + done.stderr
    if done.returncode != code or line not in text:
        failures.append("%s: exit %d (want %d), want a line with %r\n%s" % (label, done.returncode, code, line, text))

shutil.rmtree(top, ignore_errors=True)
if failures:
    print("\n\n".join(failures))
    sys.exit(1)
print("clang check: all cases passed")
