#!/usr/bin/env python3
"""Scores "GB-->拼音" against pinyin-pro and the npm package pinyin, per Han character.

    python3 tools/score_pinyin.py [--varnisk build/release/cli/varnisk]
    python3 tools/score_pinyin.py --corpus FILE [--show 40]

Without --corpus it scores the four corpora of make_dev_corpus.py (technical
and everyday, development and held-out; each is built when missing) and the
word list tools/data/pinyin_words.tsv, and prints one table. With --corpus it
scores that file alone and lists the most frequent differences.

A corpus is converted to GBK (characters GBK lacks become "?" and are not
scored), converted by the varnisk command line with the tables of
conf/Morvane/, and every Han character's reading is compared with the ones the
two npm packages give in its sentence (tone numbers, v for u-umlaut, neutral
tone 5, no tone sandhi). Two figures per corpus:
  - agreement with pinyin-pro on every Han character;
  - agreement on the characters where pinyin-pro and pinyin give the same
    reading: where two independent programs agree, a difference is most often
    ours to fix.
The packages are installed at pinned versions into tools/.node/ (git-ignored)
and their code is checked by SHA-256. They are the yardstick only: nothing in
the tables comes from them. Their readings are cached in tools/.cache/.

The word list holds everyday words with their standard readings, gathered
from sources other than these packages (see its header); a word is right when
every syllable is.
"""

import argparse
import collections
import hashlib
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(ROOT, "tools")
CACHE = os.path.join(TOOLS, ".cache")
WORDS = os.path.join(TOOLS, "data", "pinyin_words.tsv")
CONF = os.path.join(ROOT, "conf", "Morvane")
NEUTRAL_WORDS = os.path.join(TOOLS, "data", "neutral_words.tsv")
NAMES = os.path.join(TOOLS, "data", "pinyin_names.tsv")
# name: (npm spec, folder under tools/.node, file checked, its SHA-256, script)
REFERENCES = {
    "pinyin-pro": ("pinyin-pro@3.29.5", "pinyin-pro", "pinyin-pro/dist/index.js",
                   "a488173470768ace074c3c4fffbb880e83523b3aa9598a8147c930e7f2d5c7dc",
                   "pinyin_pro_reference.js"),
    "pinyin": ("pinyin@4.0.0", "pinyin", "pinyin/lib/cjs/pinyin.js",
               "aa38d4e0de1a327fda4d85b8d59a28452c20b906c55e20432ff1de5cc58abb4e",
               "pinyin_npm_reference.js"),
}
# (label, make_dev_corpus.py arguments, file)
CORPORA = [
    ("technical, development", [], "dev-corpus.txt"),
    ("technical, held-out", ["--held-out"], "held-out-corpus.txt"),
    ("everyday, development", ["--everyday"], "dev-everyday-corpus.txt"),
    ("everyday, held-out", ["--everyday", "--held-out"], "held-out-everyday-corpus.txt"),
]
# The independent check (--reserved): scored only when asked, so that nobody
# tunes on it by looking at it while working.
RESERVED = [
    ("technical, reserved", ["--reserved"], "reserved-corpus.txt"),
    ("everyday, reserved", ["--reserved", "--everyday"], "reserved-everyday-corpus.txt"),
]
HAN = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
READING = re.compile(rb"[a-z]+[1-5]")


def install(name):
    spec, folder, checked, digest, _ = REFERENCES[name]
    modules = os.path.join(TOOLS, ".node", folder, "node_modules")
    path = os.path.join(modules, checked)
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(modules), exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", os.path.dirname(modules), "--no-save",
                        "--no-audit", "--no-fund", "--ignore-scripts", spec], check=True)
    with open(path, "rb") as f:
        found = hashlib.sha256(f.read()).hexdigest()
    if found != digest:
        sys.exit("%s: sha256 %s, expected %s" % (path, found, digest))


def reference(name, utf8_path, text, mode=()):
    """The package's reading of every Han character of the text, cached by text."""
    key = hashlib.sha256((REFERENCES[name][0] + "\0" + " ".join(mode) + "\0" + text)
                         .encode()).hexdigest()[:24]
    cached = os.path.join(CACHE, "readings", "%s-%s.txt" % (name, key))
    if not os.path.exists(cached):
        install(name)
        out = subprocess.run(["node", os.path.join(TOOLS, REFERENCES[name][4]), utf8_path] +
                             list(mode), check=True, capture_output=True).stdout
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        with open(cached + ".part", "wb") as f:
            f.write(out)
        os.replace(cached + ".part", cached)
    with open(cached, encoding="utf-8") as f:
        return [r for line in f.read().split("\n") for r in line.split()]


def ours(varnisk, gbk_path, work, options=()):
    out = os.path.join(work, "pinyin.txt")
    subprocess.run([varnisk, "convert", "GB-->拼音", gbk_path, "-o", out, "--conf",
                    CONF] + list(options), check=True,
                   stdout=subprocess.DEVNULL)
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


def readings_of(varnisk, lines, names=False):
    """(ours, pinyin-pro's, pinyin's) reading of every Han character of the lines;
    with names, each line is a name, read so by Varnisk and pinyin-pro."""
    text = "\n".join(lines)
    with tempfile.TemporaryDirectory() as work:
        gbk_path = os.path.join(work, "corpus.gbk")
        utf8_path = os.path.join(work, "corpus.txt")
        with open(gbk_path, "wb") as f:
            f.write(text.encode("gbk"))
        with open(utf8_path, "w", encoding="utf-8") as f:
            f.write(text)
        mine = align(lines, ours(varnisk, gbk_path, work, ["--names"] if names else []))
        pro = reference("pinyin-pro", utf8_path, text, ["surname"] if names else [])
        npm = reference("pinyin", utf8_path, text)
    count = sum(len(HAN.findall(line)) for line in lines)
    if not len(mine) == len(pro) == len(npm) == count:
        sys.exit("counts differ: ours %d, pinyin-pro %d, pinyin %d, characters %d" %
                 (len(mine), len(pro), len(npm), count))
    return mine, pro, npm


def gbk_lines(path):
    with open(path, encoding="utf-8") as f:
        return ["".join(ch if ch.encode("gbk", "ignore") else "?" for ch in line)
                for line in f.read().splitlines()]


def same_but_neutral(a, b):
    """Ours neutral where the peer writes a full tone on the same letters: the
    dictionary's neutral tone (shi2 hou5), which the peers mostly do not write."""
    return a == b or (a.endswith("5") and a[:-1] == b[:-1])


def score_corpus(varnisk, path, show):
    lines = gbk_lines(path)
    mine, pro, npm = readings_of(varnisk, lines)
    both = [(a, b) for a, b, c in zip(mine, pro, npm) if b == c]
    result = (len(mine), sum(a == b for a, b in zip(mine, pro)), len(both),
              sum(a == b for a, b in both), sum(same_but_neutral(a, b) for a, b in both))
    if show:
        chars = [(line, i) for line in lines for i, ch in enumerate(line) if HAN.match(ch)]
        differences = collections.Counter()
        examples = {}
        for (line, i), a, b, c in zip(chars, mine, pro, npm):
            if a != b:
                key = (line[i], a, b, c)
                differences[key] += 1
                examples.setdefault(key, line[max(0, i - 4):i + 5])
        print("Most frequent differences (ours, pinyin-pro, pinyin; * where the two agree):")
        for (ch, a, b, c), n in differences.most_common(show):
            print("%6d %s %s  ours %-7s pinyin-pro %-7s pinyin %-7s e.g. %s" %
                  (n, "*" if b == c else " ", ch, a, b, c, examples[(ch, a, b, c)]))
    return result


def read_words(path):
    """(word, standard reading, source) of each line of the word list."""
    words = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            word, reading, source = line.rstrip("\n").split("\t")
            syllables = reading.split()
            if len(syllables) != len(word) or not all(HAN.match(ch) for ch in word):
                sys.exit("%s: bad line %r" % (path, line))
            words.append((word, syllables, source))
    return words


def score_words(varnisk, path, show, names=False):
    words = read_words(path)
    mine, pro, _ = readings_of(varnisk, [word for word, _, _ in words], names)
    right_ours = right_pro = 0
    at = 0
    wrong = []
    for word, standard, _ in words:
        a = mine[at:at + len(word)]
        b = pro[at:at + len(word)]
        at += len(word)
        right_ours += a == standard
        right_pro += b == standard
        if a != standard or b != standard:
            wrong.append((word, " ".join(standard), " ".join(a), " ".join(b)))
    if show:
        print("Words either gets wrong (standard, ours, pinyin-pro):")
        for item in wrong:
            print("  %s  %-24s %-24s %s" % item)
    return len(words), right_ours, right_pro


def score_lists(varnisk, show):
    """The neutral-tone words read alone, and the names read as names (pinyin-pro
    in its surname mode), per split."""
    print("%-30s %6s %16s %16s" % ("list", "items", "Varnisk right", "pinyin-pro right"))
    for label, path, names in (("neutral-tone words", NEUTRAL_WORDS, False),
                               ("names", NAMES, True)):
        by_split = collections.defaultdict(list)
        with open(path, encoding="utf-8") as f:
            for line in f:
                if not line.startswith("#") and line.strip():
                    word, reading, split = line.rstrip("\n").split("\t")[:3]
                    by_split[split].append((word, reading, split))
        for split in ("development", "held-out"):
            with tempfile.NamedTemporaryFile("w", suffix=".tsv", encoding="utf-8") as f:
                f.write("".join("%s\t%s\t-\n" % item[:2] for item in by_split[split]))
                f.flush()
                n, right_ours, right_pro = score_words(varnisk, f.name, show, names)
            print("%-30s %6d %9d %5.1f%% %9d %5.1f%%" %
                  ("%s, %s" % (label, split), n, right_ours, 100.0 * right_ours / n, right_pro,
                   100.0 * right_pro / n))


def main():
    global CONF
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--conf", default=CONF, help="the tables (default: %(default)s)")
    parser.add_argument("--varnisk", default=os.path.join(ROOT, "build", "release", "cli", "varnisk"))
    parser.add_argument("--corpus", help="score this UTF-8 file alone")
    parser.add_argument("--words", default=WORDS, help="the word list (default: %(default)s)")
    parser.add_argument("--show", type=int, default=40, help="differences to list with --corpus")
    parser.add_argument("--show-words", action="store_true", help="list the words missed")
    parser.add_argument("--reserved", action="store_true",
                        help="score the reserved corpora of the independent check too")
    parser.add_argument("--lists", action="store_true",
                        help="score only the neutral-tone words and the names (the lists of "
                             "make_reading_lists.py), development and held-out")
    args = parser.parse_args()
    CONF = args.conf
    if args.lists:
        score_lists(args.varnisk, args.show_words)
        return
    if args.corpus:
        n, pro, both, agree, neutral = score_corpus(args.varnisk, args.corpus, args.show)
        print("Han characters: %d, agreement with pinyin-pro: %.2f%%, with the readings "
              "pinyin-pro and pinyin agree on (%.1f%% of them): %.2f%% (%.2f%% counting the "
              "dictionary's neutral tones on the same letters)" %
              (n, 100.0 * pro / n, 100.0 * both / n, 100.0 * agree / both,
               100.0 * neutral / both))
        return
    print("%-24s %10s %12s %22s %10s" % ("corpus", "Han chars", "pinyin-pro",
                                          "pinyin-pro = pinyin", "+neutral"))
    for label, options, name in CORPORA + (RESERVED if args.reserved else []):
        path = os.path.join(CACHE, name)
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(TOOLS, "make_dev_corpus.py")] + options,
                           check=True)
        n, pro, both, agree, neutral = score_corpus(args.varnisk, path, 0)
        print("%-24s %10d %11.2f%% %12.2f%% of %d %9.2f%%" %
              (label, n, 100.0 * pro / n, 100.0 * agree / both, both, 100.0 * neutral / both))
    n, right_ours, right_pro = score_words(args.varnisk, args.words, args.show_words)
    print("word list: %d words, right: Varnisk %d, pinyin-pro %d" % (n, right_ours, right_pro))


if __name__ == "__main__":
    main()
