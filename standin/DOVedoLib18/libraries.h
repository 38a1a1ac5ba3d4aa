// The registry of bridge libraries: the copies that registered with the
// runtime and the proxy and enumeration classes kept for them.
//
// What it keeps, per copy (one registration through dovedoIidMapTypes): its
// class map, its module's address range, once learnt its class loader (a weak
// reference; null for the boot loader), and the classes found through that
// loader with their constructors, each by a weak reference under the address
// of its name and signature. Nothing here keeps a loader alive.
//
// When each part is written and read:
// - A copy registers from its entry function while it loads, where no JNI
//   call may be made; the registration then waits on that thread.
// - The JVM runs the copy's JNI_OnLoad on the same thread, before the copy's
//   natives can run, in the context of the loader that loads it. Its
//   dovedoInitThread call is the load announcement: the runtime learns the
//   loader there, whoever calls the runtime later and on whatever thread.
//   The same announcement gives back what gone copies held: a copy is gone
//   once its loader has been collected or a newer copy's module took its
//   place; its record, classes and weak references are freed.
// - A class asked for a learnt copy is loaded through its loader and kept;
//   later lookups serve what was kept, without a JVM call where the class's
//   own loader is the copy's, one of its parents or the boot loader (it then
//   lives as long as the copy's loader). A lookup for a copy whose loader is
//   not known, or that names no registered copy, goes through FindClass in
//   the caller's context, serves its one result and keeps nothing.
// - Every write and every read of the registry goes under one lock, held for
//   a few memory operations (and, at a load, the sweep's checks of the
//   loaders); the JVM is never called into while the entry function runs.
//   Records and their classes are used outside the lock only by the copy's
//   own code (its natives and sinks, which keep its loader reachable), so
//   none of them is freed while in use.
#pragma once

#include "runtime.h"
#include "tables.h"

namespace runtime {

// A copy registering its class map from its entry function: makes no JNI
// call. False when no memory is left for its record.
bool register_library(const IidMapEntry* map, int count);

// A thread's announcement with an environment: when a registration waits on
// this thread, it is the copy's load; learns its loader, gives back what gone
// copies held and answers true. The runtime log's counters say what the
// registry holds now.
bool announce_load(JNIEnv* env);

// The class `name` (slash form) with its constructor of the given signature,
// for the copy registered with `map`, or when `map` is null the copy whose
// constant the name is; a null class with NoClassDefFoundError (or the
// lookup's own error) pending when there is none. `local` says whether the
// class is a new local reference for the caller to delete; otherwise it is
// the weak reference kept for the copy, which its own code may use as it is.
struct FoundClass {
    jclass cls;
    jmethodID init;
    bool local;
};
FoundClass find_class(JNIEnv* env, const char* name, const char* signature, const IidMapEntry* map);
inline void release_class(JNIEnv* env, const FoundClass& c) {
    if (c.local && c.cls) env->DeleteLocalRef(c.cls);
}

// The registry's lock, which the runtime log's copies of the tables share.
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

}  // namespace runtime
