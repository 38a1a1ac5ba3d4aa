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
    int classesKept;        // proxy and enumeration classes held by a weak reference
    int liveVariants;       // VARIANTs of JComVariant objects allocated and not yet freed
    int loadersLearnt;      // library copies whose class loader the runtime has learnt
};

DOVEDO_API RuntimeLog* dovedo_runtime_log();
// For tests: while set, dovedoGetJniEnv answers null, as when the JVM is going away.
DOVEDO_API void dovedo_runtime_refuse_environments(int refuse);
// For tests: while set, dovedoJstringToBstr answers the empty String with a null BSTR.
DOVEDO_API void dovedo_runtime_empty_strings_as_null(int on);
