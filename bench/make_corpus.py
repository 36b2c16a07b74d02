#!/usr/bin/env python3
"""Regenerates bench/data/maint-guide.zh-cn.txt, the benchmark corpus.

The text is the Simplified Chinese translation of the Debian New Maintainers'
Guide, as shipped in the Debian package maint-guide-zh-cn (GPL-2+). The script
reads the package's HTML chapters in reading order (following each page's
rel="next" link from index.zh-cn.html), drops the navigation bars and tables of
contents, strips the tags and normalises the whitespace:

  * every block (paragraph, heading, list item, table cell, ...) becomes one
    line; runs of white space inside it become one space, except that a line
    break between two CJK characters (the translators wrap Chinese lines at
    any character) is dropped, as a browser showing Chinese text would;
  * program listings (<pre>) keep their lines, without trailing blanks;
  * empty lines are removed; the file ends with a newline.

Python 3 standard library only. Usage:

  bench/make_corpus.py [--language zh-tw] [--html-dir DIR] [--output FILE]

--language zh-tw reads the Traditional Chinese translation (maint-guide-zh-tw)
into data/maint-guide.zh-tw.txt instead, the text the traditional-to-simplified
checks convert.

Without --html-dir the chapters are taken from the installed package
(/usr/share/doc/maint-guide-zh-cn/html) or, when it is not installed, from a
copy fetched with `apt-get download maint-guide-zh-cn` into a temporary folder
and unpacked with dpkg-deb (no root needed for that).
"""

import argparse
import hashlib
import html.parser
import os
import re
import subprocess
import sys
import tempfile

PACKAGE = "maint-guide-zh-cn"
INSTALLED_HTML = "/usr/share/doc/maint-guide-zh-cn/html"
FIRST_PAGE = "index.zh-cn.html"

# Elements whose content ends a line of the output.
BLOCKS = {
    "p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "dt", "dd", "tr", "td", "th",
    "table", "blockquote", "br", "hr", "title", "caption", "ul", "ol", "dl",
}
VOID = {"area", "base", "br", "col", "hr", "img", "input", "link", "meta"}
# Elements dropped with everything inside them.
SKIPPED_TAGS = {"script", "style", "head"}
SKIPPED_CLASSES = {"navheader", "navfooter", "toc"}

CJK = (
    "\u2e80-\u2fff"  # radicals
    "\u3000-\u303f"  # CJK punctuation
    "\u3040-\u30ff"  # kana
    "\u3400-\u4dbf"  # extension A
    "\u4e00-\u9fff"  # unified ideographs
    "\uf900-\ufaff"  # compatibility ideographs
    "\uff00-\uffef"  # full-width forms
)
CJK_BREAK = re.compile(r"(?<=[%s])\s*\n\s*(?=[%s])" % (CJK, CJK))
SPACES = re.compile(r"\s+")


class ChapterText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = []
        self.current = []
        self.stack = []  # (tag, skipped) for each open element
        self.skipping = 0
        self.in_pre = 0
        self.next_page = None

    def flush(self):
        text = "".join(self.current)
        self.current = []
        if self.in_pre:
            for line in text.split("\n"):
                line = line.rstrip()
                if line.strip():
                    self.lines.append(line)
            return
        text = CJK_BREAK.sub("", text)
        text = SPACES.sub(" ", text).strip()
        if text:
            self.lines.append(text)

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "link" and attributes.get("rel") == "next":
            self.next_page = attributes.get("href")
        if tag in VOID:
            # Elements without content or end tag: never pushed on the stack.
            if tag in BLOCKS and not self.skipping:
                self.flush()
            return
        classes = set((attributes.get("class") or "").split())
        skipped = tag in SKIPPED_TAGS or bool(classes & SKIPPED_CLASSES)
        if not self.skipping and (tag in BLOCKS or tag == "pre"):
            self.flush()
        self.stack.append((tag, skipped))
        if skipped:
            self.skipping += 1
        if tag == "pre" and not self.skipping:
            self.in_pre += 1

    def handle_startendtag(self, tag, attrs):
        # XHTML's <link .../>, <a id="..."/> and the like: nothing stays open.
        attributes = dict(attrs)
        if tag == "link" and attributes.get("rel") == "next":
            self.next_page = attributes.get("href")
        if tag in BLOCKS and not self.skipping:
            self.flush()

    def handle_endtag(self, tag):
        if not any(open_tag == tag for open_tag, _ in self.stack):
            return
        while self.stack:
            open_tag, skipped = self.stack.pop()
            if not self.skipping and (open_tag in BLOCKS or open_tag == "pre"):
                self.flush()
            if open_tag == "pre" and not self.skipping:
                self.in_pre -= 1
            if skipped:
                self.skipping -= 1
            if open_tag == tag:
                break

    def handle_data(self, data):
        if not self.skipping:
            self.current.append(data)

    def close(self):
        super().close()
        self.flush()


def chapters(html_dir):
    page, seen = FIRST_PAGE, set()
    while page and page not in seen:
        seen.add(page)
        parser = ChapterText()
        with open(os.path.join(html_dir, page), encoding="utf-8") as source:
            parser.feed(source.read())
        parser.close()
        yield page, parser.lines
        page = parser.next_page


def fetch_package(folder):
    subprocess.run(["apt-get", "download", PACKAGE], cwd=folder, check=True)
    debs = [name for name in os.listdir(folder) if name.endswith(".deb")]
    if len(debs) != 1:
        sys.exit("make_corpus: apt-get download left %d .deb files" % len(debs))
    root = os.path.join(folder, "root")
    subprocess.run(["dpkg-deb", "-x", os.path.join(folder, debs[0]), root], check=True)
    print("make_corpus: using %s" % debs[0], file=sys.stderr)
    return root + INSTALLED_HTML


def main():
    global PACKAGE, INSTALLED_HTML, FIRST_PAGE
    here = os.path.dirname(os.path.abspath(__file__))
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--html-dir", help="folder holding %s and the chapters" % FIRST_PAGE)
    arguments.add_argument("--language", default="zh-cn", choices=["zh-cn", "zh-tw"],
                           help="zh-tw: the Traditional Chinese translation (maint-guide-zh-tw)")
    arguments.add_argument("--output")
    options = arguments.parse_args()
    PACKAGE = PACKAGE.replace("zh-cn", options.language)
    INSTALLED_HTML = INSTALLED_HTML.replace("zh-cn", options.language)
    FIRST_PAGE = FIRST_PAGE.replace("zh-cn", options.language)
    if options.output is None:
        options.output = os.path.join(here, "data", "maint-guide.%s.txt" % options.language)

    with tempfile.TemporaryDirectory() as scratch:
        html_dir = options.html_dir
        if html_dir is None:
            if os.path.isfile(os.path.join(INSTALLED_HTML, FIRST_PAGE)):
                html_dir = INSTALLED_HTML
            else:
                html_dir = fetch_package(scratch)
        lines = []
        for page, page_lines in chapters(html_dir):
            print("make_corpus: %-22s %6d lines" % (page, len(page_lines)), file=sys.stderr)
            lines.extend(page_lines)

    text = "\n".join(lines) + "\n"
    if any(ord(c) > 0xFFFF for c in text):
        sys.exit("make_corpus: the text has characters beyond U+FFFF")
    data = text.encode("utf-8")
    os.makedirs(os.path.dirname(os.path.abspath(options.output)), exist_ok=True)
    with open(options.output, "wb") as target:
        target.write(data)
    han = sum(1 for c in text if "\u4e00" <= c <= "\u9fff")
    ascii_count = sum(1 for c in text if ord(c) < 0x80)
    print("make_corpus: wrote %s: %d bytes, %d characters (%d ASCII, %d Han), sha256 %s"
          % (options.output, len(data), len(text), ascii_count, han,
             hashlib.sha256(data).hexdigest()), file=sys.stderr)


if __name__ == "__main__":
    main()
