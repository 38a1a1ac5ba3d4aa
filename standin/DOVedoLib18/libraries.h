// The bridge libraries that registered with the runtime, and the proxy and
// enumeration classes found for them.
//
// Each registration is one copy of one library, known by its class map and
// the address range of its module. A copy's classes are those of the class
// loader that loaded it: the runtime learns that loader, as a weak reference,
// the first time one of the copy's natives calls it on a Java thread, so that
// a class first looked up on a thread of a server's own is still the copy's.
// Classes are kept by weak references under the address of their name, so
// that nothing here keeps a loader, or the libraries it loaded, alive; a class
// whose loader has gone is looked up anew. No entry's name is ever read
// again, only compared as an address.
#pragma once

#include "runtime.h"
#include "tables.h"

namespace runtime {

struct Library;

// Looks up the Java methods the registry uses; false when one is missing.
// From then on `classesKept` counts the classes kept, and `loadersLearnt`
// the copies whose loader was learnt.
bool init_libraries(JNIEnv* env, int* classesKept, int* loadersLearnt);

// A copy registering its class map; a copy that stood in the same place
// before is forgotten. False when no more copies can be registered.
bool register_library(const IidMapEntry* map, int count);

// The copy whose module holds `address` (code or data), or null.
Library* library_at(const void* address);
// The copy registered with this class map, or null.
Library* library_of_map(const IidMapEntry* map);
const IidMapEntry* library_map(const Library* lib, int* count);

// Called straight from one of the copy's natives, on the thread Java called
// it on: learns the copy's class loader unless it is known.
void learn_loader(JNIEnv* env, Library* lib);

// The class `name` (slash form) of the copy `lib` (null: the copy whose
// constant the name is), with its constructor of the given signature; a null
// class with an exception pending when there is none. The class is a new
// local reference, or, when `held` says that the call comes from the copy's
// own code (its natives or its sinks, whose classes and objects keep its
// loader reachable), the weak reference kept for it: it cannot be cleared
// while that code runs.
struct FoundClass {
    jclass cls;
    jmethodID init;
    bool local;
};
FoundClass find_class(JNIEnv* env, const char* name, const char* signature, const Library* lib, bool held);
inline void release_class(JNIEnv* env, const FoundClass& c) {
    if (c.local && c.cls) env->DeleteLocalRef(c.cls);
}

// For a conversion that no copy asked for: calls `visit` on each copy that is
// still loaded, in registration order, until it answers true.
template <class Visit>
bool each_library(JNIEnv* env, Visit visit);

namespace detail {
int library_slots();
Library* library_in_slot(int i);
bool library_alive(JNIEnv* env, const Library* lib);
}  // namespace detail

template <class Visit>
bool each_library(JNIEnv* env, Visit visit) {
    for (int i = 0; i < detail::library_slots(); ++i) {
        Library* lib = detail::library_in_slot(i);
        if (lib && detail::library_alive(env, lib) && visit(lib)) return true;
    }
    return false;
}

}  // namespace runtime
