#!/usr/bin/env python3
"""Writes the two lists that score the readings of neutral tones and names.

    python3 tools/make_reading_lists.py      (--check: compare, write nothing)

tools/data/neutral_words.tsv: common words that CC-CEDICT (hanzi 3.2.0) reads
with a neutral tone. A word is taken when it is two to four GBK Han
characters, its entries that are no proper noun or variant agree on one
reading, that reading holds a syllable in tone 5 other than the erhua r, and
the Leiden word counts place it among the NEUTRAL_WORDS most frequent such
words. Words that the issue tracker quoted while asking for the feature are
left out (QUOTED).

tools/data/pinyin_names.tsv: personal names that are no dictionary word.
CC-CEDICT's entries of persons (a gloss that begins with the name in pinyin
and gives a year, two to four characters, the surname and the given name
each capitalised: Ou1 yang2 Xiu1 /Ouyang Xiu (1007-1072).../) give a
surname and a given name with their readings; each name of the list joins
the surname of one person to the given name of the next (in the order of
their hashes), so that no tool can know the whole name, and is left out
when CC-CEDICT has the result as a word.

Both lists are split by a hash of the word into development (changes may be
chosen looking at it) and held-out (only ever scored). The sources are those
of make_phrase_tables.py; nothing is asked of any pinyin program.
"""

import argparse
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_phrase_tables as tables  # noqa: E402

DATA = os.path.join(tables.ROOT, "tools", "data")
NEUTRAL = os.path.join(DATA, "neutral_words.tsv")
NAMES = os.path.join(DATA, "pinyin_names.tsv")
NEUTRAL_WORDS = 300
QUOTED = set("孩子 喜欢 衣服 休息 朋友 先生 部分 一个 不是 一天 银行 行长".split())
YEARS = re.compile(r"\((c\. ?|born |died )?\d{1,4}(\s*BC)?\??\s*([-–]|\))")


def split_of(word):
    return "held-out" if hashlib.sha256(word.encode()).digest()[0] % 2 else "development"


def neutral_words():
    words = tables.cedict_words()
    counts = tables.word_counts()
    chosen = []
    for word, entries in words.items():
        if not 2 <= len(word) <= 4 or word in QUOTED:
            continue
        readings = set(reading for reading, _ in tables.common_readings(entries))
        if len(readings) != 1:
            continue
        reading = readings.pop()
        if "r5" in reading or not any(s.endswith("5") for s in reading):
            continue
        if any(e[0] for e in entries):
            continue  # also a proper noun
        chosen.append((counts.get(word, 0), word, " ".join(reading)))
    chosen.sort(key=lambda item: (-item[0], item[1]))
    return [(word, reading) for _, word, reading in chosen[:NEUTRAL_WORDS]]


def persons():
    """(name, syllables, length of the surname) of CC-CEDICT's persons."""
    found = {}
    entry = re.compile(r"^(\S+) (\S+) \[([^\]]*)\] /(.*)/$")
    for line in tables.read_source("cedict_ts.u8.js").splitlines():
        m = entry.match(line)
        if not m or not YEARS.search(m.group(4)):
            continue
        name, raw = m.group(2), m.group(3).split()
        if not 2 <= len(name) <= 4 or len(raw) != len(name) or tables.gbk(name) is None:
            continue
        if not all(tables.is_han(ch) for ch in name):
            continue
        capitals = [i for i, s in enumerate(raw) if s[:1].isupper()]
        syllables = [tables.numbered_cedict(s.lower()) for s in raw]
        if len(capitals) != 2 or capitals[0] != 0 or capitals[1] not in (1, 2):
            continue
        if None in syllables or len(name) - capitals[1] < 1:
            continue
        # A person's gloss begins with the name as written in pinyin (Ouyang
        # Xiu); a dynasty or an alliance with its years does not.
        spelled = " ".join("".join(s[:-1] for s in part).capitalize() for part in
                           (syllables[:capitals[1]], syllables[capitals[1]:]))
        gloss = m.group(4).replace("ü", "v").replace("u:", "v")
        if not gloss.startswith(spelled):
            continue
        found.setdefault(name, (name, syllables, capitals[1]))
    return sorted(found.values())


def names():
    words = tables.cedict_words()
    people = persons()
    lists = []
    for part in ("development", "held-out"):
        group = [p for p in people if split_of(p[0]) == part]
        group.sort(key=lambda p: hashlib.sha256(p[0].encode()).hexdigest())
        for (name, syllables, k), (other, other_syllables, j) in zip(group, group[1:] + group[:1]):
            joined = name[:k] + other[j:]
            if joined in words or joined == name:
                continue
            reading = syllables[:k] + other_syllables[j:]
            lists.append((joined, " ".join(reading), part, "%s + %s" % (name, other)))
    return lists


def render():
    neutral = ["# Common words CC-CEDICT reads with a neutral tone (tools/make_reading_lists.py).",
               "# word TAB reading TAB development or held-out"]
    neutral += ["%s\t%s\t%s" % (word, reading, split_of(word)) for word, reading in neutral_words()]
    named = ["# Names no dictionary holds: a person's surname and another's given name",
             "# (tools/make_reading_lists.py). name TAB reading TAB split TAB the two persons"]
    named += ["\t".join(item) for item in names()]
    return {NEUTRAL: "\n".join(neutral) + "\n", NAMES: "\n".join(named) + "\n"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail unless the lists are what the sources give")
    args = parser.parse_args()
    tables.install_hanzi()
    stale = []
    for path, text in render().items():
        if args.check:
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    stale.append(os.path.basename(path))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        sys.exit("differ from their sources: " + ", ".join(stale))


if __name__ == "__main__":
    main()
