#!/usr/bin/env python3
"""Coverage of conf/Morvane/splittable.txt.

    python3 tools/score_components.py [--corpus tools/.cache/dev-corpus.txt]

Counts the GBK Han characters that cjk-decomp decomposes (it gives them a
line with components) and the share of them that the table gives an entry,
and lists the characters left without one, most frequent in the corpus first.
"""

import argparse
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_phrase_tables as tables  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", default=os.path.join(tables.ROOT, "tools", ".cache", "dev-corpus.txt"))
    parser.add_argument("--show", type=int, default=30)
    args = parser.parse_args()
    tables.install_hanzi()
    decomp = tables.decompositions()
    han = tables.gbk_han()
    entries = set()
    with open(os.path.join(tables.ROOT, "conf", "Morvane", "splittable.txt"), "rb") as f:
        for line in f.read().split(b"\n"):
            if line:
                entries.add(line.split(b"\t", 1)[0].decode("gbk"))
    any_parts = [ch for ch in han if any(parts for _, parts in decomp.get(ch, []))]
    several = [ch for ch in han if any(len(parts) > 1 or kind.startswith(tuple(tables.REPEATS))
                                       for kind, parts in decomp.get(ch, []))]
    print("GBK Han characters: %d; with an entry: %d (%.1f%%)" %
          (len(han), len(entries), 100.0 * len(entries) / len(han)))
    for name, chars in (("decomposed by cjk-decomp (any component)", any_parts),
                        ("split into two or more by cjk-decomp", several)):
        covered = sum(ch in entries for ch in chars)
        print("%s: %d; with an entry: %d (%.1f%%)" %
              (name, len(chars), covered, 100.0 * covered / len(chars)))
    counts = collections.Counter()
    if os.path.exists(args.corpus):
        with open(args.corpus, encoding="utf-8") as f:
            counts.update(ch for ch in f.read() if tables.is_han(ch))
    missing = sorted((ch for ch in han if ch not in entries), key=lambda ch: (-counts[ch], ch))
    print("most frequent characters without an entry (count in the corpus, cjk-decomp's line):")
    for ch in missing[:args.show]:
        lines = " ".join("%s(%s)" % (kind, ",".join(parts)) for kind, parts in decomp.get(ch, []))
        print("  %s %6d  %s" % (ch, counts[ch], lines or "-"))


if __name__ == "__main__":
    main()
