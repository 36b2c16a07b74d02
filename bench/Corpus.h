// The text the benchmarks convert: a real Chinese document, read once and
// repeated to a few MiB, or a tiny built-in text for the smoke run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct Corpus {
    std::string origin; // where the text came from, for the report's context
    Bytes utf8;         // the input, UTF-8 without a byte order mark
};

// Loaded on first use from, in order of precedence:
//   VARNISK_BENCH_SMOKE set to anything but "" or "0": the built-in text;
//   VARNISK_BENCH_TEXT: any UTF-8 file;
//   otherwise the shipped extract (bench/data/maint-guide.zh-cn.txt).
// A file is repeated and cut, at a line end, to VARNISK_BENCH_BYTES bytes
// (8 MiB when unset). Exits the process with a message when the text cannot be
// had.
const Corpus& TheCorpus();

// The corpus in the encoding ICU knows by icuName ("UTF-8" gives it as is),
// converted once and kept. Characters the encoding lacks become "?" (the count
// goes into the report's context); exits with a message when they are more
// than one in a thousand or ICU fails otherwise.
const Bytes& CorpusIn(const std::string& icuName);

// The same, from the corpus without the characters that the encoding ICU
// knows by limitName cannot hold (© and ë of the shipped text for GBK).
const Bytes& CorpusIn(const std::string& icuName, const std::string& limitName);

// Ends the process with "varnisk_bench: " and the message on stderr.
[[noreturn]] void Fail(const std::string& message);
