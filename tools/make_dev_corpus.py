#!/usr/bin/env python3
"""Builds the development corpus for the pinyin quality check.

    python3 tools/make_dev_corpus.py [--out tools/.cache/dev-corpus.txt]
    python3 tools/make_dev_corpus.py --held-out [--out tools/.cache/held-out-corpus.txt]
    python3 tools/make_dev_corpus.py --everyday [--held-out]

The corpus is modern Simplified Chinese documentation from Debian packages:
the Debian Edu manuals (debian-edu-doc-zh-cn) and the LibreOffice help
(libreoffice-help-zh-cn), fetched with `apt-get download` into tools/.cache/
(git-ignored) and unpacked with dpkg-deb, plus bench/data/maint-guide.zh-cn.txt.
HTML pages are read in name order, their tags stripped; every line that holds
a Han character is kept, once (page headers and menus repeat). Output: UTF-8, one text line a line.

The held-out corpus is text the tables were never tuned on, to tell whether
a change to the generator helps unseen text or only the development corpus:
the KiCad manuals (kicad-doc-zh), the GIMP help (gimp-help-zh-cn) and the
Simplified Chinese messages (msgstr) of command line tools installed here
(coreutils, bash, dpkg, apt, git, grep...), read from their .mo catalogs.

Technical text alone hides what everyday prose needs (place and person names,
the 长 of 长江, the 行 of 行长), so there is an everyday pair too (--everyday),
narrative and encyclopaedic prose from the Simplified Chinese catalogs of
games packaged by Debian: the development one is Wesnoth's core catalogs (the
unit descriptions, the game's own texts) and its campaigns httt, tsg, sof, l,
did, dm and utbs; the held-out one is the campaigns trow, nr, low, ei, dw,
thot and sotbe and Freeciv's catalogs (the nations' histories and the game's
help). Only the zh_CN catalogs are unpacked.

Some packages are kept out of both on purpose: they are reserved for an
independent check of the finished tables (--reserved), never looked at while
choosing changes. Technical: the Debian Reference (debian-reference-zh-cn),
the Debian FAQ (debian-faq-zh-cn) and the zh_CN manual pages (manpages-zh).
Everyday: the zh_CN catalogs of Widelands (widelands-data: the tribes'
encyclopaedia, the campaigns) and Warzone 2100 (warzone2100-data). fortunes-zh
is classical verse, not modern prose, and is left out.
"""

import argparse
import gettext
import glob
import gzip
import html.parser
import os
import re
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(ROOT, "tools", ".cache")
PACKAGES = {
    "debian-edu-doc-zh-cn": "usr/share/doc/debian-edu-doc-zh-cn/*.html",
    "libreoffice-help-zh-cn": "usr/share/libreoffice/help/zh-CN/**/*.html",
}
HELD_OUT_PACKAGES = {
    "kicad-doc-zh": "usr/share/doc/kicad/help/zh/*.html",
    "gimp-help-zh-cn": "usr/share/gimp/2.0/help/zh_CN/**/*.html",
}
RESERVED_PACKAGES = {
    "debian-reference-zh-cn": "usr/share/debian-reference/*.zh-cn.html",
    "debian-faq-zh-cn": "usr/share/doc/debian/FAQ/zh-cn/*.html",
}
RESERVED_MANUALS = ("manpages-zh", "usr/share/man/zh_CN/**/*.gz")
RESERVED_EVERYDAY_PACKAGES = ["widelands-data", "warzone2100-data"]
HELD_OUT_CATALOGS = "/usr/share/locale/zh_CN/LC_MESSAGES"
HELD_OUT_DOMAINS = ["coreutils", "bash", "dpkg", "apt", "git", "grep", "findutils", "diffutils",
                    "gettext-tools", "binutils", "adduser", "gnupg2", "glib20", "gtk20"]
WESNOTH = "usr/share/games/wesnoth/1.16/locale/zh_CN/LC_MESSAGES/"
EVERYDAY_CATALOGS = {
    "wesnoth-1.16-data": ["wesnoth", "wesnoth-units", "wesnoth-tutorial", "wesnoth-multiplayer"],
    "wesnoth-1.16-httt": ["wesnoth-httt"],
    "wesnoth-1.16-tsg": ["wesnoth-tsg"],
    "wesnoth-1.16-sof": ["wesnoth-sof"],
    "wesnoth-1.16-l": ["wesnoth-l"],
    "wesnoth-1.16-did": ["wesnoth-did"],
    "wesnoth-1.16-dm": ["wesnoth-dm"],
    "wesnoth-1.16-utbs": ["wesnoth-utbs"],
}
HELD_OUT_EVERYDAY_CATALOGS = {
    "wesnoth-1.16-trow": ["wesnoth-trow"],
    "wesnoth-1.16-nr": ["wesnoth-nr"],
    "wesnoth-1.16-low": ["wesnoth-low"],
    "wesnoth-1.16-ei": ["wesnoth-ei"],
    "wesnoth-1.16-dw": ["wesnoth-dw"],
    "wesnoth-1.16-thot": ["wesnoth-thot"],
    "wesnoth-1.16-sotbe": ["wesnoth-sotbe"],
    "freeciv-data": ["freeciv-nations", "freeciv-core"],
}
HAN = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
BLOCKS = {"p", "div", "br", "li", "tr", "td", "th", "h1", "h2", "h3", "h4", "h5", "h6",
          "pre", "dt", "dd", "title", "table", "caption"}


class TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = [""]
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        if tag in BLOCKS:
            self.lines.append("")

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1
        if tag in BLOCKS:
            self.lines.append("")

    def handle_data(self, data):
        if not self.skip:
            self.lines[-1] += data


def unpacked(package):
    folder = os.path.join(CACHE, package)
    if not os.path.isdir(folder):
        os.makedirs(CACHE, exist_ok=True)
        subprocess.run(["apt-get", "download", package], cwd=CACHE, check=True)
        deb = sorted(glob.glob(os.path.join(CACHE, package + "_*.deb")))[-1]
        subprocess.run(["dpkg-deb", "-x", deb, folder], check=True)
    return folder


def catalogs_of(package):
    """The package's zh_CN message catalogs, unpacked alone (the game data
    around them is large)."""
    folder = os.path.join(CACHE, package)
    if not os.path.isdir(folder):
        os.makedirs(CACHE, exist_ok=True)
        subprocess.run(["apt-get", "download", package], cwd=CACHE, check=True)
        deb = sorted(glob.glob(os.path.join(CACHE, package + "_*.deb")))[-1]
        os.makedirs(folder + ".part", exist_ok=True)
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", folder + ".part", "--wildcards",
                        "*/zh_CN/LC_MESSAGES/*.mo"], stdin=tar.stdout, check=True)
        if tar.wait() != 0:
            raise SystemExit("dpkg-deb failed on " + deb)
        os.rename(folder + ".part", folder)
        os.remove(deb)
    return folder


def lines_of(path):
    parser = TextOf()
    with open(path, encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    for line in parser.lines:
        line = re.sub(r"\s+", " ", line).strip()
        if HAN.search(line):
            yield line


def manual_lines(path):
    """The text of a roff manual page: requests and font escapes dropped."""
    with gzip.open(path) as f:
        text = f.read().decode("utf-8", errors="replace")
    for line in text.splitlines():
        if line.startswith(("'", '.\\"')):
            continue
        line = re.sub(r"^\.[A-Za-z]+\s*", "", line)
        line = re.sub(r"\\f[BIRP]|\\\(..|\\[-e&]", "", line).replace('"', "")
        line = re.sub(r"\s+", " ", line).strip()
        if HAN.search(line):
            yield line


def catalog_lines(domain, folder=HELD_OUT_CATALOGS):
    path = os.path.join(folder, domain + ".mo")
    if not os.path.exists(path):
        return
    with open(path, "rb") as f:
        catalog = gettext.GNUTranslations(f)._catalog
    for key in sorted(catalog, key=str):
        if key == "":
            continue  # the catalog's header
        for line in catalog[key].splitlines():
            line = re.sub(r"\s+", " ", line).strip()
            if HAN.search(line):
                yield line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--held-out", action="store_true",
                        help="build the held-out corpus instead of the development one")
    parser.add_argument("--everyday", action="store_true",
                        help="build an everyday-prose corpus instead of a technical one")
    parser.add_argument("--reserved", action="store_true",
                        help="build the reserved corpus of the independent check")
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.reserved:
        if args.out is None:
            args.out = os.path.join(CACHE, "reserved%s-corpus.txt" %
                                    ("-everyday" if args.everyday else ""))
        write(reserved_lines(args.everyday), args.out)
        return
    if args.out is None:
        args.out = corpus_path(args.held_out, args.everyday)
    out = []
    if args.everyday:
        chosen = HELD_OUT_EVERYDAY_CATALOGS if args.held_out else EVERYDAY_CATALOGS
        for package, domains in chosen.items():
            folder = catalogs_of(package)
            for domain in domains:
                found = glob.glob(os.path.join(folder, "**", "zh_CN", "LC_MESSAGES",
                                               domain + ".mo"), recursive=True)
                if not found:
                    raise SystemExit("%s: no zh_CN catalog %s" % (package, domain))
                out.extend(catalog_lines(domain, os.path.dirname(found[0])))
        write(out, args.out)
        return
    for package, pattern in (HELD_OUT_PACKAGES if args.held_out else PACKAGES).items():
        folder = unpacked(package)
        for page in sorted(glob.glob(os.path.join(folder, pattern), recursive=True)):
            out.extend(lines_of(page))
    if args.held_out:
        for domain in HELD_OUT_DOMAINS:
            out.extend(catalog_lines(domain))
    else:
        with open(os.path.join(ROOT, "bench", "data", "maint-guide.zh-cn.txt"),
                  encoding="utf-8") as f:
            out.extend(line.rstrip("\n") for line in f if HAN.search(line))
    write(out, args.out)


def reserved_lines(everyday):
    out = []
    if everyday:
        for package in RESERVED_EVERYDAY_PACKAGES:
            folder = catalogs_of(package)
            for path in sorted(glob.glob(os.path.join(folder, "**", "zh_CN", "LC_MESSAGES",
                                                      "*.mo"), recursive=True)):
                out.extend(catalog_lines(os.path.basename(path)[:-3], os.path.dirname(path)))
        return out
    for package, pattern in RESERVED_PACKAGES.items():
        folder = unpacked(package)
        for page in sorted(glob.glob(os.path.join(folder, pattern), recursive=True)):
            out.extend(lines_of(page))
    package, pattern = RESERVED_MANUALS
    folder = unpacked(package)
    for page in sorted(glob.glob(os.path.join(folder, pattern), recursive=True)):
        out.extend(manual_lines(page))
    return out


def corpus_path(held_out, everyday):
    return os.path.join(CACHE, "%s%s-corpus.txt" % ("held-out" if held_out else "dev",
                                                  "-everyday" if everyday else ""))


def write(out, path):
    out = list(dict.fromkeys(out))
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print("%s: %d lines, %d Han characters" %
          (path, len(out), sum(len(HAN.findall(line)) for line in out)))


if __name__ == "__main__":
    main()
