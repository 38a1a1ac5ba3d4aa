// What the runtime stand-in remembers of the calls a bridge library made at
// start-up, for tests to read.
#pragma once

#include "runtime.h"
#include "tables.h"

struct RuntimeLog {
    int initDllCalls;
    int initDllVersion;
    const IidMapEntry* iidMap;
    int iidMapCount;
    const TypeLibIdent* typeLib;
    const RecordTypeDesc* records;
    int recordCount;
    int initThreadNullEnv;  // dovedoInitThread calls with a null environment
    int classesKept;        // proxy and enumeration classes held by a global reference
};

DOVEDO_API RuntimeLog* dovedo_runtime_log();
// For tests: while set, dovedoGetJniEnv answers null, as when the JVM is going away.
DOVEDO_API void dovedo_runtime_refuse_environments(int refuse);
