#!/usr/bin/env python3
"""Cuts the short paragraphs that the detection tests read from Chinese texts
installed on a Debian 12 system, and writes them as UTF-8 records.

    python3 tests/detect/data/make_paragraphs.py tests/detect/data

development.txt comes from the Debian New Maintainers' Guide (bench/data) and
the Chinese manual pages (/usr/share/man/zh_CN, zh_TW); heldout1.txt from the
message catalogs (/usr/share/locale/zh_CN, zh_TW); heldout2.txt from Vim's
and Qt's translations (/usr/share/vim, /usr/share/qt6/translations). No two
share a source, so a rule tuned on the first is checked on text it never saw.

Each paragraph is cut to a size drawn between 100 and 400 bytes in its legacy
encoding (GBK for zh_CN text, code page 950 for zh_TW text), at a character
boundary, and keeps only characters that encoding holds. A record is a line
"<script> <bytes>" (script cn or tw, bytes of the UTF-8 text that follows),
the text, and a line feed.
"""
import glob
import gettext
import gzip
import os
import random
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
LEGACY = {"cn": "gbk", "tw": "cp950"}


def man_text(path):
    with gzip.open(path, "rb") as f:
        source = f.read()
    rendered = subprocess.run(
        ["groff", "-Tutf8", "-mandoc", "-P-c", "-P-b", "-P-u"],
        input=source, capture_output=True, env=dict(os.environ, MANWIDTH="200")).stdout
    return rendered.decode("utf-8", "replace")


def catalog_text(path):
    with open(path, "rb") as f:
        catalog = gettext.GNUTranslations(f)._catalog
    return "\n".join(v for k, v in sorted(catalog.items(), key=lambda kv: str(kv[0])) if k)


def qm_text(path):
    """The translations of a Qt .qm file: each is tag 3, a 32-bit length and
    UTF-16BE text."""
    with open(path, "rb") as f:
        data = f.read()
    found = []
    at = 0
    while True:
        at = data.find(b"\x03", at)
        if at < 0 or at + 5 > len(data):
            break
        length = int.from_bytes(data[at + 1:at + 5], "big")
        if 0 < length < 4096 and length % 2 == 0 and at + 5 + length <= len(data):
            try:
                text = data[at + 5:at + 5 + length].decode("utf-16-be")
            except UnicodeDecodeError:
                text = ""
            if any(0x4E00 <= ord(c) <= 0x9FFF for c in text) and text.isprintable():
                found.append(text)
                at += 5 + length
                continue
        at += 1
    return "\n".join(found)


def held(text, script):
    """The characters of text its legacy encoding holds, blank runs squeezed."""
    out = []
    for c in text:
        if c in "\ufffd\x00":
            continue
        try:
            c.encode(LEGACY[script])
        except UnicodeEncodeError:
            continue
        out.append(c)
    lines = [" ".join(line.split()) for line in "".join(out).split("\n")]
    return "\n".join(line for line in lines if line)


def paragraphs(text, script, rng, want):
    """Up to want paragraphs from random places of text, each with at least a
    tenth of its characters Chinese."""
    found = []
    tries = 0
    while len(found) < want and tries < want * 20 and len(text) > 200:
        tries += 1
        size = rng.randint(100, 400)
        start = rng.randrange(0, len(text) - 50)
        # Begin at a line start, as an excerpt would.
        line = text.rfind("\n", 0, start)
        start = line + 1 if line >= 0 else 0
        piece = []
        used = 0
        for c in text[start:]:
            n = len(c.encode(LEGACY[script]))
            if used + n > size:
                break
            piece.append(c)
            used += n
        paragraph = "".join(piece)
        chinese = sum(1 for c in paragraph if ord(c) >= 0x2E80)
        if used >= 100 and chinese * 10 >= len(paragraph):
            found.append(paragraph)
    return found


def write(path, records):
    with open(path, "wb") as f:
        for script, text in records:
            data = text.encode("utf-8")
            f.write(b"%s %d\n" % (script.encode(), len(data)) + data + b"\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__)
    rng = random.Random(20)
    development = []
    for script, name in (("cn", "zh-cn"), ("tw", "zh-tw")):
        with open(os.path.join(ROOT, "bench", "data", "maint-guide.%s.txt" % name),
                  encoding="utf-8") as f:
            guide = held(f.read(), script)
        development += [(script, p) for p in paragraphs(guide, script, rng, 120)]
        pages = sorted(glob.glob("/usr/share/man/zh_%s/man*/*.gz" % script.upper()))
        for page in pages:
            text = held(man_text(page), script)
            development += [(script, p) for p in paragraphs(text, script, rng, 4)]
    heldout = []
    for script in ("cn", "tw"):
        for catalog in sorted(glob.glob("/usr/share/locale/zh_%s/LC_MESSAGES/*.mo" %
                                        script.upper())):
            text = held(catalog_text(catalog), script)
            heldout += [(script, p) for p in paragraphs(text, script, rng, 3)]
    heldout2 = []
    for script, lang in (("cn", "zh_CN"), ("tw", "zh_TW")):
        sources = [catalog_text(p) for p in sorted(glob.glob(
            "/usr/share/vim/vim90/lang/%s.UTF-8/LC_MESSAGES/*.mo" % lang))]
        sources += [open(p, encoding="utf-8", errors="replace").read() for p in sorted(glob.glob(
            "/usr/share/vim/vim90/lang/menu_%s.utf-8.vim" % lang.lower()))]
        sources += [qm_text(p) for p in sorted(glob.glob(
            "/usr/share/qt6/translations/*_%s.qm" % lang))]
        for text in sources:
            heldout2 += [(script, p) for p in paragraphs(held(text, script), script, rng, 12)]
    write(os.path.join(out, "development.txt"), development)
    write(os.path.join(out, "heldout1.txt"), heldout)
    write(os.path.join(out, "heldout2.txt"), heldout2)
    for name, records in (("development", development), ("heldout1", heldout),
                          ("heldout2", heldout2)):
        counts = {s: sum(1 for r in records if r[0] == s) for s in LEGACY}
        print("%s: %d paragraphs (%s)" % (name, len(records), counts))


if __name__ == "__main__":
    main()
