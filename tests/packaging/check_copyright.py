"""Checks a Debian machine-readable copyright file against the tables it
must cover: it parses strictly, each table is named by a Files paragraph of
its own (not only by the catch-all "*"), and every licence a paragraph names
has its text in a License paragraph.

check_copyright.py COPYRIGHT TABLE...   (prints one line per fault)
"""
import os
import re
import sys

from debian import copyright


def main():
    path, tables = sys.argv[1], sys.argv[2:]
    with open(path, encoding='utf-8') as stream:
        parsed = copyright.Copyright(stream, strict=True)
    faults = []
    texts = {p.license.synopsis for p in parsed.all_license_paragraphs()}
    for paragraph in parsed.all_files_paragraphs():
        for name in re.split(r'\s+(?:and|or)\s+|,\s*', paragraph.license.synopsis):
            if name not in texts:
                faults.append('the licence %s of %s has no text' % (name, paragraph.files[0]))
    for table in tables:
        source = 'conf/Morvane/' + os.path.basename(table)
        named = [p for p in parsed.all_files_paragraphs() if source in p.files]
        if not named:
            faults.append('no Files paragraph names %s' % source)
    for fault in faults:
        print('copyright: ' + fault)
    print('copyright: %d tables, %d faults' % (len(tables), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
