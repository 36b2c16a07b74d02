// The log the command line and the dialog keep of the engine's work (tables
// read, tables damaged): "./log/Morvane.log" of the current folder, written
// only when that folder holds a "log" folder.
#pragma once

#include "support/Log.h"

morvane::CLogFile& FrontEndLog();

// Makes the process-wide engine (CMorvane) write its log to FrontEndLog.
void LogEngineToFrontEndLog();
