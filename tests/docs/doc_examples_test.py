#!/usr/bin/env python3
"""Runs the examples of the user documentation against the built varnisk.

An example a reader may copy is a fenced block whose info string is
`console`: each line starting with "$ " is a command (a line ending in "\\"
goes on on the next), and the lines up to the next command are what it
prints, standard output and standard error together, as a terminal shows
them. A line "..." stands for any number of lines. Blocks marked `sh` are
shown only: they need root, the network, the packages installed or a
machine of their own.

Each block runs in a scratch folder of its own holding the files the
examples name (FILES below) and a copy of samples/, with the varnisk under
test first on PATH, finding its tables as it finds them for a user. Every command must
exit with status 0 (an example about failure shows its status with
`|| echo "exit status $?"`).

doc_examples_test.py VARNISK SOURCE_DIR MARKDOWN...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# The files the examples work on, as a user's would be: GBK unless named.
FILES = {
    "notes.txt": "以后我们在银行见面。\n",
    "old.txt": "头发和以后\n",
    "in.txt": "银行，绿色\n",
    "broken.txt": "我们".encode("gbk") + b"\x81\n" + "老板\n".encode("gbk"),
    "archive/2019/letter.txt": "以后的头发\n",
    "archive/2019/list.txt": "皇后\n老板\n",
    "archive/2020/report.txt": "软件和程序\n",
}


def blocks(path):
    """Yields (line number, [lines]) for each console block of a Markdown file."""
    fence = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if fence is None:
                m = re.match(r"^(\s*)(```+)\s*console\s*$", line)
                if m:
                    fence, indent, start, body = m.group(2), len(m.group(1)), number, []
            elif line.strip() == fence:
                yield start, body
                fence = None
            else:
                body.append(line[indent:] if line[:indent].isspace() else line)
    if fence is not None:
        raise SystemExit(f"{path}:{start}: a console block without its closing fence")


def steps(body):
    """Splits a block into (command, expected output lines)."""
    result = []
    lines = iter(body)
    for line in lines:
        if line.startswith("$ "):
            command = line[2:]
            while command.endswith("\\"):
                command = command[:-1] + "\n" + next(lines)
            result.append((command, []))
        elif not result:
            raise ValueError(f"output before any command: {line!r}")
        else:
            result[-1][1].append(line)
    return result


def matches(expected, actual):
    """Whether the lines actual are expected, each "..." standing for any lines."""
    pattern = "".join(
        r"(?:.*\n)*?" if line == "..." else re.escape(line + "\n") for line in expected
    )
    return re.fullmatch(pattern, actual) is not None


def make_files(folder, source_dir):
    for name, text in FILES.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("gbk"))
    shutil.copytree(os.path.join(source_dir, "samples"), os.path.join(folder, "samples"))


def run_block(varnisk, source_dir, where, body):
    failures = []
    with tempfile.TemporaryDirectory(prefix="varnisk-doc-") as scratch:
        bin_dir = os.path.join(scratch, ".bin")
        work = os.path.join(scratch, "work")
        os.makedirs(bin_dir)
        os.makedirs(work)
        os.symlink(varnisk, os.path.join(bin_dir, "varnisk"))
        make_files(work, source_dir)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VARNISK_")}
        env.update(
            PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            LANG="C.UTF-8",
            LC_ALL="C.UTF-8",
            HOME=scratch,
        )
        for command, expected in steps(body):
            done = subprocess.run(
                ["bash", "-o", "pipefail", "-c", command],
                cwd=work,
                env=env,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                timeout=60,
            )
            actual = done.stdout.decode("utf-8", errors="backslashreplace")
            if done.returncode != 0:
                failures.append(f"{where}: `{command}` exited with {done.returncode}:\n{actual}")
            elif not matches(expected, actual):
                shown = "".join(line + "\n" for line in expected)
                failures.append(
                    f"{where}: `{command}` printed\n{actual}-- where the text shows\n{shown}"
                )
    return failures


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    varnisk = os.path.realpath(sys.argv[1])
    source_dir = os.path.realpath(sys.argv[2])
    failures = []
    for name in sys.argv[3:]:
        path = os.path.join(source_dir, name)
        found = 0
        for start, body in blocks(path):
            found += 1
            where = f"{name}:{start}"
            try:
                failures += run_block(varnisk, source_dir, where, body)
            except ValueError as fault:
                failures.append(f"{where}: {fault}")
        if found == 0:
            failures.append(f"{name}: no console example found: has the marking changed?")
        print(f"{name}: {found} examples")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
