#!/usr/bin/env python3
"""Scores "GB-->拼音" against pinyin-pro, per Han character.

    python3 tools/score_pinyin.py [--varnisk build/release/cli/varnisk] [--corpus FILE]

The corpus (default: tools/.cache/dev-corpus.txt, built by make_dev_corpus.py
when missing) is converted to GBK (characters GBK lacks become "?" and are not
scored), converted by the varnisk command line with the tables of
conf/Morvane/, and every Han character's reading is compared with the one
pinyin-pro gives in its sentence (tone numbers, v for u-umlaut, neutral tone 5,
no tone sandhi). pinyin-pro is installed at a pinned version into
tools/.node/pinyin-pro/ (git-ignored). It is the yardstick only: nothing in the
tables comes from it. Prints the agreement and the most frequent differences.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(ROOT, "tools")
PINYIN_PRO = "pinyin-pro@3.29.5"
PINYIN_PRO_FOLDER = os.path.join(TOOLS, ".node", "pinyin-pro")
HAN = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
READING = re.compile(rb"[a-z]+[1-5]")


def install_pinyin_pro():
    if not os.path.isdir(os.path.join(PINYIN_PRO_FOLDER, "node_modules", "pinyin-pro")):
        os.makedirs(PINYIN_PRO_FOLDER, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", PINYIN_PRO_FOLDER, "--no-save",
                        "--no-audit", "--no-fund", "--ignore-scripts", PINYIN_PRO], check=True)


def ours(varnisk, gbk_path, work):
    out = os.path.join(work, "pinyin.txt")
    subprocess.run([varnisk, "convert", "GB-->拼音", gbk_path, "-o", out, "--conf",
                    os.path.join(ROOT, "conf", "Morvane")], check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


def align(lines, output):
    """Our reading of every Han character, walking input and output together."""
    readings = []
    at = 0
    for line in lines:
        for ch in line + "\n":
            raw = ch.encode("gbk")
            if HAN.match(ch):
                m = READING.match(output, at)
                if m:
                    readings.append(m.group().decode())
                    at = m.end()
                elif output.startswith(raw, at):
                    readings.append("(none)")
                    at += len(raw)
                else:
                    sys.exit("cannot align output at byte %d" % at)
            else:
                if not output.startswith(raw, at):
                    sys.exit("cannot align output at byte %d" % at)
                at += len(raw)
    return readings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--varnisk", default=os.path.join(ROOT, "build", "release", "cli", "varnisk"))
    parser.add_argument("--corpus", default=os.path.join(TOOLS, ".cache", "dev-corpus.txt"))
    parser.add_argument("--show", type=int, default=40, help="differences to list")
    args = parser.parse_args()
    if not os.path.exists(args.corpus):
        subprocess.run([sys.executable, os.path.join(TOOLS, "make_dev_corpus.py"), "--out",
                        args.corpus], check=True)
    install_pinyin_pro()
    with open(args.corpus, encoding="utf-8") as f:
        lines = ["".join(ch if ch.encode("gbk", "ignore") else "?" for ch in line)
                 for line in f.read().splitlines()]
    with tempfile.TemporaryDirectory() as work:
        gbk_path = os.path.join(work, "corpus.gbk")
        utf8_path = os.path.join(work, "corpus.txt")
        with open(gbk_path, "wb") as f:
            f.write("\n".join(lines).encode("gbk"))
        with open(utf8_path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        output = ours(args.varnisk, gbk_path, work)
        theirs_text = subprocess.run(["node", os.path.join(TOOLS, "pinyin_pro_reference.js"),
                                      utf8_path], check=True, capture_output=True).stdout.decode()
    mine = align(lines[:-1] + [lines[-1]], output)
    theirs = [r for line in theirs_text.split("\n") for r in line.split()]
    chars = [(line, i) for line in lines for i, ch in enumerate(line) if HAN.match(ch)]
    if len(mine) != len(theirs) or len(mine) != len(chars):
        sys.exit("counts differ: ours %d, pinyin-pro %d, characters %d" %
                 (len(mine), len(theirs), len(chars)))
    agree = sum(a == b for a, b in zip(mine, theirs))
    print("Han characters: %d, agreement with pinyin-pro: %.2f%%" % (len(mine), 100.0 * agree / len(mine)))
    differences = collections.Counter()
    examples = {}
    for (line, i), a, b in zip(chars, mine, theirs):
        if a != b:
            key = (line[i], a, b)
            differences[key] += 1
            examples.setdefault(key, line[max(0, i - 4):i + 5])
    for (ch, a, b), n in differences.most_common(args.show):
        print("%6d  %s  ours %-8s pinyin-pro %-8s e.g. %s" % (n, ch, a, b, examples[(ch, a, b)]))


if __name__ == "__main__":
    main()
