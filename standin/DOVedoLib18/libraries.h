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
// - A copy registers from its entry function, where no JNI call may be made,
//   and again from its JNI_OnLoad, just before it announces its thread; the
//   second registration finds the first one's record. The entry function
//   calls dovedoInitDLL18 just before it registers, which tells its
//   registration from JNI_OnLoad's: only the one that JNI_OnLoad hands over
//   waits on its thread for the thread's next announcement, named by its map.
// - The copy's JNI_OnLoad announces its thread with dovedoInitThread: that is
//   its load. The runtime learns the copy's loader there, from the JDK's
//   answer to which class loads the library (loading_class.h), whoever calls
//   the runtime later and on whatever thread. Through JDK 17 the JDK keeps
//   that answer for the whole JVM, so it is asked only on a thread whose
//   JNI_OnLoad is running, which the waiting registration tells: a thread
//   that mapped a copy natively and announces itself later (its entry
//   function's registration waits for nothing) takes no load, learns
//   nothing and raises nothing, whatever another thread is loading. A copy
//   whose loader cannot be learnt (a JVM that does not tell, no memory for
//   its record or for keeping its loader, an error while learning) fails its
//   load with the error and leaves no record behind.
// - Each load also gives back what gone copies held: a copy is gone once its
//   loader has been collected or a newer copy's module took its place; its
//   record, classes and weak references are freed.
// - A class asked for a learnt copy is loaded through its loader. It is kept
//   when it lives as long as that loader (the copy's loader or the boot loader
//   defines it), and later lookups serve what was kept without a JVM call; any
//   other class is served as a new local reference each time. A lookup for a
//   copy that is not learnt (mapped but never loaded through Java), or that
//   names no registered copy, goes through FindClass in the caller's context
//   and keeps nothing.
// - Every write and every read of the registry goes under one lock, held for
//   a few memory operations and never across a JVM call. Records and their
//   classes are used outside the lock only by the copy's own code (its natives
//   and sinks, which keep its loader reachable) and by the one thread that
//   sweeps gone copies, so none of them is freed while in use.
#pragma once

#include <string>

#include "runtime.h"
#include "tables.h"

namespace runtime {

// A copy registering its class map, from its entry function or its
// JNI_OnLoad: makes no JNI call. False when no memory is left for its record.
bool register_library(const IidMapEntry* map, int count);

// An entry function starts on this thread (dovedoInitDLL18): the thread's
// next registration is its own.
void entry_function_starts();

// A thread's announcement with an environment: when a registration that a
// JNI_OnLoad handed over waits on this thread and the JDK tells of a load
// in progress, it is the copy's load;
// learns its loader (or fails the load with the error pending), gives back
// what gone copies held and answers true. The runtime log's counters say what
// the registry holds now.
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

// The file name of the module that holds `address`, for errors ("a library"
// when none is known). Takes the system loader's lock: never called under
// the registry's.
std::string module_file(const void* address);

// The registry's lock, which the runtime log and the runtime's own classes
// share. Never held across a JVM call.
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

}  // namespace runtime
