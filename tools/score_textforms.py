#!/usr/bin/env python3
"""Scores the text form conversions against the opencc command.

    python3 tools/score_textforms.py [--held-out] [--binary PATH]

Converts the corpora of make_textform_corpus.py (built first when missing)
with varnisk_textforms (bench/TextFormsRun.cpp; default: the release build's)
and with `opencc -c s2tw.json` / `tw2s.json`, and counts the Han characters
on which the two agree:

  to-traditional   the simplified corpus, UTF-8, every Han character
  GB-->BIG5        the simplified corpus written in GBK (characters GBK lacks
                   become ?), output read back from BIG5; counted where
                   OpenCC's character is Han and BIG5 holds it
  GB-->BIG5 per-code  the same with the per-character converter (type 0)
  to-simplified    the traditional corpus, UTF-8, every Han character
  BIG5-->GB        the traditional corpus as BIG5 holds it (characters BIG5
                   lacks become ?) through to-simplified; counted where
                   OpenCC's character is Han and GBK holds it

and checks the word list tests/textforms/data/ambiguous_words.txt both ways.
Without --held-out it reads the development corpora, with it the held-out
ones. Differences are listed with their context (--show N).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(ROOT, "tools", ".cache")
WORDS = os.path.join(ROOT, "tests", "textforms", "data", "ambiguous_words.txt")
HAN = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\U00020000-\U0003134f]")


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def corpus(name):
    path = os.path.join(CACHE, "textforms-%s.txt" % name)
    if not os.path.exists(path):
        run([sys.executable, os.path.join(ROOT, "tools", "make_textform_corpus.py"),
             "--only", name])
    with open(path, encoding="utf-8") as f:
        return f.read()


def opencc(config, text):
    return run(["opencc", "-c", config], input=text.encode("utf-8"),
               capture_output=True).stdout.decode("utf-8")


def varnisk(binary, mode, data):
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "in")
        target = os.path.join(scratch, "out")
        with open(source, "wb") as f:
            f.write(data)
        run([binary, mode, source, target])
        with open(target, "rb") as f:
            return f.read()


def holds(encoding, text):
    """The Han characters of text that the encoding can write (glibc iconv)."""
    chars = sorted(set(HAN.findall(text)))
    out = run(["iconv", "-c", "-f", "UTF-8", "-t", encoding],
              input="".join(ch + "\n" for ch in chars).encode("utf-8"),
              capture_output=True).stdout if chars else b""
    return {ch for ch, line in zip(chars, out.split(b"\n")) if line}


def through(encoding, text):
    """text as the encoding holds it: what it lacks becomes ?."""
    return text.encode(encoding, errors="replace").decode(encoding)


def compare(label, source, expected, got, counted, show):
    if len(expected) != len(got):
        sys.exit("%s: %d characters from OpenCC, %d from Varnisk" %
                 (label, len(expected), len(got)))
    total = differ = 0
    shown = []
    for i, ch in enumerate(expected):
        if not counted(source[i], ch):
            continue
        total += 1
        if got[i] != ch:
            differ += 1
            if len(shown) < show:
                around = [text[max(0, i - 6):i + 6].replace("\n", " ")
                          for text in (source, expected, got)]
                shown.append("    %s -> OpenCC %s, Varnisk %s" % tuple(around))
    share = 100.0 * (total - differ) / total if total else 100.0
    print("%-22s %9d Han characters, %6d differ: %.4f%% agree" % (label, total, differ, share))
    for line in shown:
        print(line)
    return differ


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--held-out", action="store_true", help="score the held-out corpora")
    parser.add_argument("--binary",
                        default=os.path.join(ROOT, "build", "release", "bench", "varnisk_textforms"))
    parser.add_argument("--show", type=int, default=10, help="differences to list per conversion")
    args = parser.parse_args()
    part = "held-out" if args.held_out else "dev"
    show = args.show

    simplified = corpus("simplified-" + part)
    expected = opencc("s2tw.json", simplified)
    got = varnisk(args.binary, "to-traditional", simplified.encode("utf-8")).decode("utf-8")
    compare("to-traditional", simplified, expected, got, lambda s, e: HAN.match(s), show)

    gbk_text = through("gbk", simplified)
    expected = opencc("s2tw.json", gbk_text)
    big5 = holds("CP950", expected)
    for mode, label in (("GB-->BIG5", "GB-->BIG5"), ("type:0", "GB-->BIG5 per-code")):
        out = varnisk(args.binary, mode, gbk_text.encode("gbk"))
        got = run(["iconv", "-f", "CP950", "-t", "UTF-8"], input=out,
                  capture_output=True).stdout.decode("utf-8")
        compare(label, gbk_text, expected, got, lambda s, e: HAN.match(e) and e in big5, show)

    traditional = corpus("traditional-" + part)
    expected = opencc("tw2s.json", traditional)
    got = varnisk(args.binary, "to-simplified", traditional.encode("utf-8")).decode("utf-8")
    compare("to-simplified", traditional, expected, got, lambda s, e: HAN.match(s), show)

    big5_text = through("cp950", traditional)
    expected = opencc("tw2s.json", big5_text)
    gbk = holds("GBK", expected)
    got = varnisk(args.binary, "to-simplified", big5_text.encode("utf-8")).decode("utf-8")
    compare("BIG5-->GB", big5_text, expected, got, lambda s, e: HAN.match(e) and e in gbk, show)

    words = [line.rstrip("\n").split("\t") for line in open(WORDS, encoding="utf-8")
             if line.strip() and not line.startswith("#")]
    forward = varnisk(args.binary, "to-traditional",
                      "".join(s + "\n" for s, _ in words).encode("utf-8")).decode("utf-8")
    backward = varnisk(args.binary, "to-simplified",
                       "".join(t + "\n" for _, t in words).encode("utf-8")).decode("utf-8")
    big5_words = varnisk(args.binary, "GB-->BIG5",
                         "".join(s + "\n" for s, _ in words).encode("gbk"))
    big5_words = big5_words.decode("cp950").split("\n")
    wrong = [(s, t, f, b, g) for (s, t), f, b, g in
             zip(words, forward.split("\n"), backward.split("\n"), big5_words)
             if f != t or b != s or g != t]
    print("word list: %d words, %d wrong in to-traditional, to-simplified or GB-->BIG5" %
          (len(words), len(wrong)))
    for item in wrong:
        print("    %s %s: to-traditional %s, to-simplified %s, GB-->BIG5 %s" % item)


if __name__ == "__main__":
    main()
