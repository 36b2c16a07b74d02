#!/usr/bin/env python3
"""Runs the examples of the user documentation against the built varnisk.

An example a reader may copy is a fenced block whose info string is
`console`: each line starting with "$ " is a command (a line ending in "\\"
goes on on the next), and the lines up to the next command are what it
prints, standard output and standard error together, as a terminal shows
them. A line "..." stands for any number of lines. Blocks marked `sh`, and
indented ones, are shown only: they need root, the network, the packages
installed or a machine of their own. Of those, every long option given to
varnisk must still be one that `varnisk --help` lists.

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
    """Yields (line number, info string, [lines]) for each code block of a Markdown
    file; an indented block's info string is empty."""
    fence = None
    indented = []
    previous = ""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if fence is None:
                m = re.match(r"^(\s*)(```+)\s*(\S*)\s*$", line)
                if m:
                    if indented:
                        yield indented_start, "", indented
                        indented = []
                    fence, indent, info, start, body = (
                        m.group(2), len(m.group(1)), m.group(3), number, [])
                elif line.startswith("    ") and (indented or not previous.strip()):
                    if not indented:
                        indented_start = number
                    indented.append(line[4:])
                elif indented and line.strip():
                    yield indented_start, "", indented
                    indented = []
            elif line.strip() == fence:
                yield start, info, body
                fence = None
            else:
                body.append(line[indent:] if line[:indent].isspace() else line)
            previous = line
    if fence is not None:
        raise SystemExit(f"{path}:{start}: a code block without its closing fence")
    if indented:
        yield indented_start, "", indented


def shown_options(body):
    """The long options a shown-only block gives to varnisk: on a line that starts
    with varnisk (or continues its synopsis with "["), or in a piece of a shell
    line that runs it."""
    found = set()
    for line in body:
        text = line.strip()
        if text.startswith(("varnisk ", "[")):
            pieces = [text]
        else:
            pieces = [p.strip().strip("'\"") for p in re.split(r"[|;&]+", text)]
            pieces = [p for p in pieces if re.match(r"(\S*/)?varnisk ", p)]
        for piece in pieces:
            found.update(re.findall(r"(?<![\w-])--[a-z][a-z-]*", piece))
    return found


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
    known = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*",
                           subprocess.run([varnisk, "--help"], capture_output=True,
                                          text=True, check=True).stdout))
    failures = []
    for name in sys.argv[3:]:
        path = os.path.join(source_dir, name)
        found = 0
        for start, info, body in blocks(path):
            where = f"{name}:{start}"
            if info != "console":
                for option in sorted(shown_options(body) - known):
                    failures.append(f"{where}: varnisk is shown with {option}, which --help lacks")
                continue
            found += 1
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
