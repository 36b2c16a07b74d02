// varnisk convert OPERATION -r DIR --out-dir OUT: a folder tree converted
// into a mirror of it, several files at once, in one process.
#pragma once

#include "engine/Stream.h"
#include "frontend/FolderConversion.h"

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

struct FolderCommand {
    std::string input;  // the tree
    std::string output; // its mirror
    unsigned jobs = 1;  // conversions at once
    bool jobsAsked = false; // -j was given: -v says when fewer run at once
    bool strict = false;
    bool verbose = false;
    bool quiet = false;
    bool progress = false; // standard error is a terminal
    std::string target;    // the target as users call it, for the fault lines
    // Taken while a line is written, when others write lines to err from the
    // conversions' threads too (-f auto's decisions).
    std::mutex* lock = nullptr;
    // Completes each file's request on its thread: -f auto plans from the
    // file's first bytes.
    std::function<void(const FolderFile&, ConversionRequest&)> prepare;
    // The stages every thread shares, planned once the tree is listed (none
    // when prepare plans each file); empty, with *error, when they cannot be.
    std::function<std::vector<morvane::StreamStage>(std::string* error)> stages;
};

// The most conversions at once: beyond this, threads wait on the disk, not on
// the processors.
inline constexpr unsigned kMostJobs = 64;

// Lists the tree, then converts it. Prints a line on err for each failure
// (and each file with substitutes, unless quiet), and a summary at the end
// unless quiet. Returns the exit status: 0 when every file was converted, 1
// when any failed or the stages cannot be planned, 2 when the tree cannot be
// read at all.
int RunFolderCommand(const FolderCommand& command, std::ostream& err);
