#!/usr/bin/env python3
"""Writes the text form tables conf/Morvane/s2tw.txt and tw2s.txt.

    python3 tools/make_textform_tables.py            (--check: compare, write nothing)

Source: OpenCC's dictionaries and configurations as Debian's opencc and
libopencc-data 1.1.6 install them in /usr/share/opencc/ (Apache-2.0), pinned
by SHA-256 below; `opencc_dict` of the same package writes them out as text.

OpenCC converts in several passes (see opencc_chain.py). Our converters make
one pass with one table, taking the longest key at each place. Each table
holds every key of every dictionary its configuration reads, with the value
the whole configuration gives that key as a text of its own. Two kinds of key
are added where passes interact: the spellings a later pass's phrase takes
before an earlier pass rewrote its characters (藉著, which tw2s first rewrites
to 藉着 and then converts as a phrase), and strings made of two overlapping
keys on which one pass over the table would part from the chain, until none
is left. Keys of one character that give themselves are left out.

The file format is described in converters/TextFormTable.md.
"""

import argparse
import filecmp
import itertools
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import opencc_chain  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONFIGS = {"s2tw.txt": "s2tw.json", "tw2s.txt": "tw2s.json"}
HASHES = {
    "s2tw.json": "67ce1f5aa3d6b21ebb523084b40e66f80bec27bb2dc6b540d44dac2e27f7194e",
    "tw2s.json": "fd3e758691a87c9246d081612021c7f9186ce7abe845cd4eff3e7326c300434d",
    "STPhrases.ocd2": "8d43128a3dded935997b7f4b7a34640dd7b8aa237ebcdb533dfdd14824898acb",
    "STCharacters.ocd2": "4c7398b4ceedf9b58b5ea77cdd911bc7807c50c7491111dc9b4073c68ad5a2bb",
    "TWVariants.ocd2": "390f07a1867ad56aa60a7af23b6e4b3acc96ea48d893c06ede3dffb1c576c2bc",
    "TSPhrases.ocd2": "edafc46f5c3eca61a754c78e47117e7c73995cacd6c99aadcb8a219d7ae3e53d",
    "TSCharacters.ocd2": "85291e0173e972bbca58c848fb90b3bb41c79674cb61a75645e01bd884ad5927",
    "TWVariantsRev.ocd2": "663471398c79400db4485df5e92b709ac174c5e393f4fe0e3d5b02034024d609",
    "TWVariantsRevPhrases.ocd2":
        "ea51dde3e45fdaf9349473ae19b3567fe5da59b01aeff2f4e9eae50c9baf2c24",
}
# The per-code table of GB-->BIG5: a phrase character BIG5 lacks is written as
# that table writes the key's character at the same place.
GBK2BIG5 = os.path.join(ROOT, "conf", "Morvane", "GBK2BIG5.txt")
WHITE_SQUARE = b"\xa1\xbc"


def dictionaries_of(node):
    return node.dictionaries if isinstance(node, opencc_chain.Group) else [node]


def preimages(chain):
    """Spellings of the later passes' phrases before the earlier passes'
    one-character rewrites."""
    found = set()
    for index, conversion in enumerate(chain.conversions[1:], 1):
        earlier = {}
        for before in chain.conversions[:index]:
            for dictionary in dictionaries_of(before):
                for key, value in dictionary.entries.items():
                    if len(key) == 1 and value != key:
                        earlier.setdefault(value, set()).add(key)
        for dictionary in dictionaries_of(conversion):
            for key in dictionary.entries:
                if len(key) < 2:
                    continue
                choices = [[ch] + sorted(earlier.get(ch, ())) for ch in key]
                for spelling in itertools.product(*choices):
                    found.add("".join(spelling))
    return found


def close_overlaps(chain, table, segmenting):
    """Adds the strings of two overlapping keys, one of them not a phrase of
    the segmentation, that one pass over the table converts otherwise than the
    chain; repeats until there are none. Two phrases of the segmentation
    overlap in one pass as they do in the chain."""
    while True:
        longest = max(len(key) for key in table)
        multi = sorted(key for key in table if len(key) > 1)
        by_first = {}
        for key in multi:
            by_first.setdefault(key[0], []).append(key)
        added = {}
        for first in multi:
            for overlap in range(1, len(first)):
                for second in by_first.get(first[len(first) - overlap], ()):
                    if len(second) <= overlap or second[:overlap] != first[len(first) - overlap:]:
                        continue
                    if first in segmenting and second in segmenting:
                        continue
                    joined = first + second[overlap:]
                    if joined in table or joined in added:
                        continue
                    value = chain.convert(joined)
                    if opencc_chain.longest_match(table, longest, joined) != value:
                        added[joined] = value
        if not added:
            return table
        table.update(added)


def build_table(config):
    chain = opencc_chain.Chain(config, HASHES)
    keys = chain.keys() | preimages(chain)
    table = {}
    for key in sorted(keys):
        value = chain.convert(key)
        if len(key) > 1 or value != key:
            table[key] = value
    segmenting = set(dictionaries_of(chain.segmentation)[0].entries)
    return close_overlaps(chain, table, segmenting)


def cp950(characters):
    """CP950 bytes of each character as glibc iconv writes them (the encoder
    GBK2BIG5.txt was made with), None where it has none."""
    ordered = sorted(characters)
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "in.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write("".join(ch + "\n" for ch in ordered))
        result = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", "CP950", source],
                                capture_output=True)
    lines = result.stdout.split(b"\n")
    if len(lines) != len(ordered) + 1:
        sys.exit("iconv CP950: unexpected output")
    return {ch: (line or None) for ch, line in zip(ordered, lines)}


def per_code_big5():
    """GBK character -> BIG5 bytes, from GBK2BIG5.txt (a count, then one entry
    for each lead 0x81-0xFE and trail 0x40-0xFE)."""
    with open(GBK2BIG5, encoding="ascii") as f:
        lines = f.read().split()
    entries = [int(line, 16) for line in lines[1:int(lines[0]) + 1]]
    if len(entries) != 126 * 191:
        sys.exit("%s: not a table of the GBK grid" % GBK2BIG5)
    table = {}
    position = 0
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            try:
                ch = bytes([lead, trail]).decode("gbk")
            except UnicodeDecodeError:
                ch = None
            if ch is not None and len(ch) == 1:
                table.setdefault(ch, entries[position].to_bytes(2, "big"))
            position += 1
    return table


def big5_forms(table):
    """The BIG5 bytes of each phrase's value, in hexadecimal."""
    encoded = cp950({ch for key, value in table.items() if len(key) > 1 for ch in value})
    fallback = per_code_big5()
    forms = {}
    for key, value in table.items():
        if len(key) < 2:
            continue
        out = bytearray()
        for index, ch in enumerate(value):
            code = encoded[ch]
            if code is None:
                source = key[index] if len(key) == len(value) else None
                code = fallback.get(source, WHITE_SQUARE)
            out += code
        forms[key] = out.hex().upper()
    return forms


def write_table(path, table, big5):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for key in sorted(table):
            line = key + "\t" + table[key]
            if key in big5:
                line += "\t" + big5[key]
            f.write(line + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "conf", "Morvane"),
                        help="folder to write the tables into (default: conf/Morvane)")
    parser.add_argument("--check", action="store_true",
                        help="only compare with the files in --out; exit 1 when any differs")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        for name, config in CONFIGS.items():
            table = build_table(config)
            big5 = big5_forms(table) if name == "s2tw.txt" else {}
            made = os.path.join(scratch if args.check else args.out, name)
            write_table(made, table, big5)
            print("%s: %d keys, the longest %d characters" %
                  (name, len(table), max(len(key) for key in table)))
            if args.check and not filecmp.cmp(made, os.path.join(args.out, name), shallow=False):
                sys.exit("%s differs from what the generator makes now; regenerate with: "
                         "python3 tools/make_textform_tables.py" % name)


if __name__ == "__main__":
    main()
