"""OpenCC's dictionaries and the way a configuration chains them, in Python.

Used by make_textform_tables.py to derive our one-pass tables and by
score_textforms.py to explain where the tables and the chain part ways. The
`opencc` command stays the reference every figure is measured against.

A configuration cuts a text into segments with its segmentation dictionary
(at each place the longest key found there, else one character, the
characters of no key joined into one segment), then runs each segment through
each conversion of its chain in turn. A conversion rewrites a segment from
left to right, at each place with the longest key of the first dictionary of
its group that has a key there, else leaves the character as it is.
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile

OPENCC_DATA = "/usr/share/opencc"


class Dictionary:
    def __init__(self, entries):
        self.entries = entries  # key -> first value
        self.longest = max((len(key) for key in entries), default=0)

    def match(self, text, at, end):
        """(length, value) of the longest key at text[at:end], or None."""
        for length in range(min(self.longest, end - at), 0, -1):
            value = self.entries.get(text[at:at + length])
            if value is not None:
                return length, value
        return None


class Group:
    def __init__(self, dictionaries):
        self.dictionaries = dictionaries
        self.longest = max(d.longest for d in dictionaries)

    def match(self, text, at, end):
        for dictionary in self.dictionaries:
            found = dictionary.match(text, at, end)
            if found is not None:
                return found
        return None


def check_hash(path, expected):
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    if digest != expected:
        sys.exit("%s: sha256 %s, expected %s" % (path, digest, expected))


def read_ocd2(name, hashes):
    """The entries of /usr/share/opencc/NAME, each key with its first value,
    written out as text by OpenCC's own opencc_dict."""
    path = os.path.join(OPENCC_DATA, name)
    check_hash(path, hashes[name])
    with tempfile.TemporaryDirectory() as scratch:
        text = os.path.join(scratch, "dict.txt")
        subprocess.run(["opencc_dict", "-i", path, "-o", text, "-f", "ocd2", "-t", "text"],
                       check=True, stdout=subprocess.DEVNULL)
        entries = {}
        with open(text, encoding="utf-8") as f:
            for line in f:
                key, _, values = line.rstrip("\n").partition("\t")
                entries[key] = values.split(" ")[0]
    return Dictionary(entries)


class Chain:
    """One configuration: its segmentation and its conversions."""

    def __init__(self, config, hashes):
        path = os.path.join(OPENCC_DATA, config)
        check_hash(path, hashes[config])
        with open(path, encoding="utf-8") as f:
            spec = json.load(f)
        self.cache = {}
        self.dictionaries = {}  # file name -> Dictionary, in the order met
        self.segmentation = self.load(spec["segmentation"]["dict"], hashes)
        self.conversions = [self.load(step["dict"], hashes) for step in spec["conversion_chain"]]

    def load(self, node, hashes):
        if node["type"] == "group":
            return Group([self.load(child, hashes) for child in node["dicts"]])
        name = node["file"]
        if name not in self.dictionaries:
            self.dictionaries[name] = read_ocd2(name, hashes)
        return self.dictionaries[name]

    def segments(self, text):
        out = []
        run = 0
        at = 0
        while at < len(text):
            found = self.segmentation.match(text, at, len(text))
            if found is None:
                at += 1
                continue
            if run < at:
                out.append(text[run:at])
            out.append(text[at:at + found[0]])
            at += found[0]
            run = at
        if run < len(text):
            out.append(text[run:])
        return out

    @staticmethod
    def rewrite(dictionary, segment):
        out = []
        at = 0
        while at < len(segment):
            found = dictionary.match(segment, at, len(segment))
            if found is None:
                out.append(segment[at])
                at += 1
            else:
                out.append(found[1])
                at += found[0]
        return "".join(out)

    def convert_segment(self, segment):
        for conversion in self.conversions:
            segment = self.rewrite(conversion, segment)
        return segment

    def convert(self, text):
        return "".join(self.convert_segment(segment) for segment in self.segments(text))

    def keys(self):
        """Every key of every dictionary the configuration reads."""
        found = set()
        for dictionary in self.dictionaries.values():
            found.update(dictionary.entries)
        return found


def longest_match(table, longest, text):
    """text rewritten by one pass of a table, as our converters do it: at each
    place the longest key, else the character unchanged."""
    out = []
    at = 0
    end = len(text)
    while at < end:
        for length in range(min(longest, end - at), 0, -1):
            value = table.get(text[at:at + length])
            if value is not None:
                out.append(value)
                at += length
                break
        else:
            out.append(text[at])
            at += 1
    return "".join(out)
