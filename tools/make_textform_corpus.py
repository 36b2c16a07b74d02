#!/usr/bin/env python3
"""Builds the corpora that measure the traditional and simplified text forms.

    python3 tools/make_textform_corpus.py            (all four into tools/.cache/)

Four files of UTF-8 text, one line of text a line, each line once:

  textforms-simplified-dev.txt       debian-edu-doc-zh-cn, libreoffice-help-zh-cn and
                                     bench/data/maint-guide.zh-cn.txt
  textforms-simplified-held-out.txt  manpages-zh (zh_CN), debian-reference-zh-cn,
                                     debian-faq-zh-cn
  textforms-traditional-dev.txt      libreoffice-help-zh-tw, maint-guide-zh-tw
  textforms-traditional-held-out.txt debian-reference-zh-tw and the zh_TW messages (msgstr)
                                     of the .mo catalogs installed on the machine

The development files are what the table generator's choices were weighed
on; the held-out files were read only to report the figures, never to choose.
Packages are fetched with `apt-get download` into tools/.cache/ (git-ignored).
"""

import argparse
import glob
import gzip
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_dev_corpus as corpus  # noqa: E402

ROOT = corpus.ROOT
CACHE = corpus.CACHE
HAN = corpus.HAN

PAGES = {
    "simplified-dev": {
        "debian-edu-doc-zh-cn": "usr/share/doc/debian-edu-doc-zh-cn/*.html",
        "libreoffice-help-zh-cn": "usr/share/libreoffice/help/zh-CN/**/*.html",
    },
    "simplified-held-out": {
        "debian-reference-zh-cn": "usr/share/debian-reference/*.zh-cn.html",
        "debian-faq-zh-cn": "usr/share/doc/debian/FAQ/zh-cn/*.html",
    },
    "traditional-dev": {
        "libreoffice-help-zh-tw": "usr/share/libreoffice/help/zh-TW/**/*.html",
        "maint-guide-zh-tw": "usr/share/doc/maint-guide-zh-tw/html/*.html",
    },
    "traditional-held-out": {
        "debian-reference-zh-tw": "usr/share/debian-reference/*.zh-tw.html",
    },
}
MAN_PAGES = {"simplified-held-out": "usr/share/man/zh_CN/man*/*.gz"}
CATALOGS = {"traditional-held-out": "/usr/share/locale/zh_TW/LC_MESSAGES/*.mo"}

ROFF_ESCAPE = re.compile(r"\\(f[BIRP1-4]|f\(..|f\[[^]]*\]|\(..|[-&|^/,e0 ])")


def man_lines(path):
    with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith((".", "'")):
                # Macros carry text after their name on .SH, .TP and the like.
                parts = line.split(None, 1)
                line = parts[1] if len(parts) == 2 and not line.startswith(".\\\"") else ""
            line = ROFF_ESCAPE.sub("", line)
            line = re.sub(r"\s+", " ", line).strip()
            if HAN.search(line):
                yield line


def catalog_lines(path):
    import gettext
    with open(path, "rb") as f:
        catalog = gettext.GNUTranslations(f)._catalog
    for key in sorted(catalog, key=str):
        if key == "":
            continue
        for line in catalog[key].splitlines():
            line = re.sub(r"\s+", " ", line).strip()
            if HAN.search(line):
                yield line


def build(name):
    out = []
    for package, pattern in PAGES.get(name, {}).items():
        folder = corpus.unpacked(package)
        for page in sorted(glob.glob(os.path.join(folder, pattern), recursive=True)):
            out.extend(corpus.lines_of(page))
    if name in MAN_PAGES:
        folder = corpus.unpacked("manpages-zh")
        for page in sorted(glob.glob(os.path.join(folder, MAN_PAGES[name]))):
            out.extend(man_lines(page))
    if name in CATALOGS:
        for path in sorted(glob.glob(CATALOGS[name])):
            out.extend(catalog_lines(path))
    if name == "simplified-dev":
        with open(os.path.join(ROOT, "bench", "data", "maint-guide.zh-cn.txt"),
                  encoding="utf-8") as f:
            out.extend(line.rstrip("\n") for line in f if HAN.search(line))
    return list(dict.fromkeys(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", choices=sorted(PAGES), help="build one corpus")
    args = parser.parse_args()
    for name in [args.only] if args.only else sorted(PAGES):
        lines = build(name)
        path = os.path.join(CACHE, "textforms-%s.txt" % name)
        os.makedirs(CACHE, exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        print("%s: %d lines, %d Han characters" %
              (path, len(lines), sum(len(HAN.findall(line)) for line in lines)))


if __name__ == "__main__":
    main()
