#include "frontend/EngineLog.h"

#include "engine/Morvane.h"

morvane::CLogFile& FrontEndLog() {
    // Never destroyed: the engine may log while the program ends.
    static auto* log = new morvane::CLogFile("./log/Morvane.log");
    return *log;
}

void LogEngineToFrontEndLog() {
    morvane::CMorvane::SetLogSink(FrontEndLog().Sink());
}
