// What the runtime stand-in remembers of the calls the bridge libraries made,
// and what its registry holds, for tests to read. The tables are the
// runtime's own copies of the last ones registered, so the log stays readable
// once the library that registered them has gone.
#pragma once

#include "runtime.h"
#include "tables.h"

struct RuntimeLog {
    int initDllCalls;
    int initDllVersion;
    const IidMapEntry* iidMap;  // a copy of the last class map registered
    int iidMapCount;
    const TypeLibIdent* typeLib;     // a copy of the last type library registered, or null
    const RecordTypeDesc* records;   // a copy of its record types
    int recordCount;
    int initThreadNullEnv;  // dovedoInitThread calls with a null environment
    int classesKept;        // proxy and enumeration classes held now by a weak reference
    int liveVariants;       // VARIANTs of JComVariant objects allocated and not yet freed
    int loadersLearnt;      // library copies held now whose class loader the runtime learnt
    int copiesKept;         // library copies registered and not yet given back
};

DOVEDO_API RuntimeLog* dovedo_runtime_log();
// Calls `read` with the log under the registry's lock, so that the tables and
// counters it reads are not replaced or changed meanwhile; `read` makes no
// JNI call.
DOVEDO_API void dovedo_runtime_read_log(void (*read)(const RuntimeLog& log, void* context), void* context);
// For tests: the next n records of library copies cannot be allocated, as
// with no memory left.
DOVEDO_API void dovedo_runtime_fail_records(int n);
// For tests: the next n loads of library copies cannot keep the loader they learn, as with no memory left.
DOVEDO_API void dovedo_runtime_fail_learning(int n);
// For tests: while set, dovedoGetJniEnv answers null, as when the JVM is going away.
DOVEDO_API void dovedo_runtime_refuse_environments(int refuse);
// For tests: while set, dovedoJstringToBstr answers the empty String with a null BSTR.
DOVEDO_API void dovedo_runtime_empty_strings_as_null(int on);

namespace runtime {
// Copy a registration's tables into the log, in place of the last ones.
void log_class_map(const IidMapEntry* map, int count);
void log_record_types(const TypeLibIdent* lib, const RecordTypeDesc* records, int count);
}  // namespace runtime
