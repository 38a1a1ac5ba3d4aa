// The registry of bridge libraries (libraries.h says what it keeps, and when
// each part is written and read).
#include "libraries.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "loading_class.h"
#include "runtime_log.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#endif

namespace runtime {

namespace {

// A class kept for a copy; a slot with a null name is free.
struct Kept {
    const char* name;
    const char* signature;
    jweak cls;
    jmethodID init;
};

struct Library {
    Library* next;  // the copy registered before it
    const IidMapEntry* map;
    int count;
    uintptr_t begin, end;  // the module's address range
    bool learnt;
    jweak loader;          // null for the boot loader
    bool gone;             // its loader was found collected
    Kept* classes;         // open addressing, mask + 1 slots (none while null)
    unsigned mask, used;
};

class SpinLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) {
#ifdef _WIN32
            SwitchToThread();
#else
            sched_yield();
#endif
        }
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

SpinLock g_registry;
// Held by the one thread that sweeps gone copies, across its checks of their
// loaders; it is never taken in an entry function.
SpinLock g_sweeper;
Library* g_copies = nullptr;  // the newest first
RuntimeLog& tally() { return *dovedo_runtime_log(); }  // what the registry holds now, for tests

// For tests: this many more records cannot be allocated, and this many more
// loaders cannot be kept, as with no memory left.
std::atomic<int> g_failingRecords{0}, g_failingLearnings{0};

bool refused(std::atomic<int>& failing) {
    return failing.load(std::memory_order_relaxed) > 0 && failing.fetch_sub(1) > 0;
}

// The registration that waits on this thread for its announcement, the one
// that a JNI_OnLoad handed over: its map, and whether no memory was left for
// its record.
struct Waiting {
    const IidMapEntry* map;
    bool failed;
};
thread_local Waiting t_waiting = {nullptr, false};
// Set while an entry function runs on this thread, until its registration.
thread_local bool t_inEntry = false;

// The address range of the module that holds `address`. Called only outside
// the lock: it takes the system loader's own.
bool module_range(const void* address, uintptr_t* begin, uintptr_t* end) {
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return false;
    const auto* image = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    *begin = reinterpret_cast<uintptr_t>(image);
    *end = *begin + nt->OptionalHeader.SizeOfImage;
    return true;
#else
    struct Search {
        uintptr_t address, begin, end;
        bool found;
    } search = {reinterpret_cast<uintptr_t>(address), 0, 0, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            uintptr_t lo = UINTPTR_MAX, hi = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                uintptr_t from = info->dlpi_addr + ph.p_vaddr;
                if (from < lo) lo = from;
                if (from + ph.p_memsz > hi) hi = from + ph.p_memsz;
            }
            if (s->address < lo || s->address >= hi) return 0;
            s->begin = lo;
            s->end = hi;
            s->found = true;
            return 1;
        },
        &search);
    *begin = search.begin;
    *end = search.end;
    return search.found;
#endif
}

// The newest copy that matches, or null. Under the lock.
template <class Match>
Library* copy_where(Match match) {
    for (Library* lib = g_copies; lib; lib = lib->next)
        if (match(*lib)) return lib;
    return nullptr;
}

Library* copy_at(const void* address) {
    auto a = reinterpret_cast<uintptr_t>(address);
    return copy_where([a](const Library& lib) { return a >= lib.begin && a < lib.end; });
}

Library* copy_of_map(const IidMapEntry* map) {
    return copy_where([map](const Library& lib) { return lib.map == map; });
}

// The record that a registration of `map` stands for when its loader is not
// learnt yet: the newest of that map.
Library* unlearnt_copy_of_map(const IidMapEntry* map) {
    Library* lib = copy_of_map(map);
    return lib && !lib->learnt ? lib : nullptr;
}

Library* next_learnt(Library* lib) {
    while (lib && !(lib->learnt && lib->loader)) lib = lib->next;
    return lib;
}

unsigned slot_of(const Library* lib, const char* name, const char* signature) {
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name) ^ (reinterpret_cast<uintptr_t>(signature) << 5));
    h *= 2654435761u;
    return (h ^ (h >> 15)) & lib->mask;
}

const Kept* kept(const Library* lib, const char* name, const char* signature) {
    if (!lib->classes) return nullptr;
    for (unsigned i = slot_of(lib, name, signature);; i = (i + 1) & lib->mask) {
        const Kept& k = lib->classes[i];
        if (!k.name) return nullptr;
        if (k.name == name && k.signature == signature) return &k;
    }
}

// Adds a class to the copy's table, which it keeps at most half full; false
// when no memory is left for a larger one. Under the lock.
bool add(Library* lib, const Kept& k) {
    if (!lib->classes || (lib->used + 1) * 2 > lib->mask + 1) {
        unsigned size = lib->classes ? (lib->mask + 1) * 2 : 64;
        auto* grown = new (std::nothrow) Kept[size]();
        if (!grown) return false;
        Kept* old = lib->classes;
        unsigned oldSize = old ? lib->mask + 1 : 0;
        lib->classes = grown;
        lib->mask = size - 1;
        lib->used = 0;
        for (unsigned i = 0; i < oldSize; ++i)
            if (old[i].name) add(lib, old[i]);
        delete[] old;
    }
    unsigned i = slot_of(lib, k.name, k.signature);
    while (lib->classes[i].name) i = (i + 1) & lib->mask;
    lib->classes[i] = k;
    ++lib->used;
    return true;
}

bool overlaps_newer(const Library* lib) {
    for (const Library* n = g_copies; n != lib; n = n->next)
        if (n->begin < lib->end && lib->begin < n->end) return true;
    return false;
}

// Unlinks the copies for which `drop` holds and answers them as a list. Under
// the lock; whoever unlinks a copy frees it.
template <class Drop>
Library* unlink_where(Drop drop) {
    Library* dropped = nullptr;
    for (Library** link = &g_copies; Library* lib = *link;) {
        if (drop(*lib)) {
            *link = lib->next;
            lib->next = dropped;
            dropped = lib;
        } else {
            link = &lib->next;
        }
    }
    return dropped;
}

// Frees unlinked copies, which no one else can reach: their references go
// first, then the log's counters follow what was freed.
void free_copies(JNIEnv* env, Library* lib) {
    int classes = 0, copies = 0, loaders = 0;
    while (lib) {
        Library* next = lib->next;
        for (unsigned i = 0; lib->classes && i <= lib->mask; ++i)
            if (lib->classes[i].name) env->DeleteWeakGlobalRef(lib->classes[i].cls);
        if (lib->loader) env->DeleteWeakGlobalRef(lib->loader);
        classes += static_cast<int>(lib->used);
        ++copies;
        loaders += lib->learnt ? 1 : 0;
        delete[] lib->classes;
        delete lib;
        lib = next;
    }
    if (!copies) return;
    Guard g;
    tally().classesKept -= classes;
    tally().copiesKept -= copies;
    tally().loadersLearnt -= loaders;
}

// Gives back what gone copies held: those whose loader was collected, and
// those whose place a newer copy's module took. The loaders are checked
// outside the registry's lock; the sweeper alone unlinks learnt copies, so
// the ones it checks stay while it does.
void sweep(JNIEnv* env) {
    g_sweeper.lock();
    Library* lib;
    {
        Guard g;
        lib = next_learnt(g_copies);
    }
    while (lib) {
        bool gone = env->IsSameObject(lib->loader, nullptr);
        Guard g;
        lib->gone = gone;
        lib = next_learnt(lib->next);
    }
    Library* dropped;
    {
        Guard g;
        dropped = unlink_where([](const Library& l) { return l.gone || overlaps_newer(&l); });
    }
    free_copies(env, dropped);
    g_sweeper.unlock();
}

// Keeps the class for the copy when it lives as long as the copy's loader,
// unless another thread kept it first.
void keep(JNIEnv* env, Library* lib, jweak loader, const char* name, const char* signature, jclass cls,
          jmethodID init) {
    jobject defining = defining_loader(env, cls);
    bool lasting = !env->ExceptionCheck() && (!defining || (loader && env->IsSameObject(defining, loader)));
    if (defining) env->DeleteLocalRef(defining);
    jweak w = lasting ? env->NewWeakGlobalRef(cls) : nullptr;
    env->ExceptionClear();  // not kept: looked up again next time
    if (!w) return;
    bool keptNow;
    {
        Guard g;
        keptNow = !kept(lib, name, signature) && add(lib, {name, signature, w, init});
        if (keptNow) ++tally().classesKept;
    }
    if (!keptNow) env->DeleteWeakGlobalRef(w);
}

}  // namespace

std::string module_file(const void* address) {
    std::string path;
#ifdef _WIN32
    HMODULE module = nullptr;
    char name[MAX_PATH];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module)) {
        DWORD n = GetModuleFileNameA(module, name, MAX_PATH);
        if (n > 0 && n < MAX_PATH) path.assign(name, n);
    }
#else
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fname) path = info.dli_fname;
#endif
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path.erase(0, slash + 1);
    return path.empty() ? "a library" : path;
}

Guard::Guard() { g_registry.lock(); }
Guard::~Guard() { g_registry.unlock(); }

bool register_library(const IidMapEntry* map, int count) {
    uintptr_t begin, end;
    if (!module_range(map, &begin, &end)) {
        begin = reinterpret_cast<uintptr_t>(map);  // no module known: the map alone stands for it
        end = begin + 1;
    }
    auto* fresh = refused(g_failingRecords)
                      ? nullptr
                      : new (std::nothrow) Library{nullptr, map, count, begin, end, false, nullptr, false, nullptr, 0, 0};
    bool registered = true;
    {
        Guard g;
        if (Library* lib = unlearnt_copy_of_map(map)) {
            lib->count = count;  // the same copy again, or a gone one's record at its place
            lib->begin = begin;
            lib->end = end;
        } else if (fresh) {
            fresh->next = g_copies;
            g_copies = fresh;
            fresh = nullptr;
            ++tally().copiesKept;
        } else {
            registered = false;
        }
    }
    delete fresh;
    // The entry function's registration waits for nothing: the thread that
    // mapped the library need not be the one that loads it through Java.
    t_waiting = t_inEntry ? Waiting{nullptr, false} : Waiting{map, !registered};
    t_inEntry = false;
    return registered;
}

void entry_function_starts() { t_inEntry = true; }

bool announce_load(JNIEnv* env) {
    Waiting w = t_waiting;
    if (!w.map) return false;  // no JNI_OnLoad handed a map over on this thread: no load
    t_waiting = {nullptr, false};
    jobject l;
    Loading loading = loading_loader(env, module_file(w.map), &l);
    if (loading == Loading::None) return false;  // the JDK tells of no load: none
    if (loading == Loading::Found && w.failed)
        raise_in_load(env, "java/lang/OutOfMemoryError", "no memory for the library's record");
    else if (loading == Loading::Found && refused(g_failingLearnings))
        raise_in_load(env, "java/lang/OutOfMemoryError", "no memory to keep the library's class loader");
    // Raises OutOfMemoryError when it cannot.
    jweak loader = l && !env->ExceptionCheck() ? env->NewWeakGlobalRef(l) : nullptr;
    if (l) env->DeleteLocalRef(l);
    bool learnt = !env->ExceptionCheck();
    Library* dropped = nullptr;
    {
        Guard g;
        Library* lib = w.failed ? nullptr : unlearnt_copy_of_map(w.map);
        if (lib && learnt) {
            lib->learnt = true;
            lib->loader = loader;
            loader = nullptr;
            ++tally().loadersLearnt;
        } else if (lib) {
            dropped = unlink_where([lib](const Library& l) { return &l == lib; });
        }
        learnt = learnt && lib;
    }
    if (loader) env->DeleteWeakGlobalRef(loader);
    free_copies(env, dropped);
    if (learnt) sweep(env);
    else if (!env->ExceptionCheck())
        raise_in_load(env, "java/lang/IllegalStateException", "the library registered no class map");
    return true;
}

FoundClass find_class(JNIEnv* env, const char* name, const char* signature, const IidMapEntry* map) {
    Library* lib;
    Kept hit = {};
    jweak loader = nullptr;
    bool learnt;
    {
        Guard g;
        lib = map ? copy_of_map(map) : copy_at(name);
        learnt = lib && lib->learnt;
        if (learnt) {
            if (const Kept* k = kept(lib, name, signature)) hit = *k;
            loader = lib->loader;
        }
    }
    // A kept class lives as long as the copy's loader, which the copy's own
    // code, calling here, keeps alive.
    if (hit.cls) return {static_cast<jclass>(hit.cls), hit.init, false};
    jclass cls = learnt ? class_through(env, loader, name) : env->FindClass(name);
    if (!cls) return {nullptr, nullptr, false};
    jmethodID init = env->GetMethodID(cls, "<init>", signature);
    if (!init) {
        env->DeleteLocalRef(cls);
        return {nullptr, nullptr, false};
    }
    if (learnt) keep(env, lib, loader, name, signature, cls, init);
    return {cls, init, true};
}

}  // namespace runtime

DOVEDO_API void dovedo_runtime_fail_records(int n) { runtime::g_failingRecords = n; }
DOVEDO_API void dovedo_runtime_fail_learning(int n) { runtime::g_failingLearnings = n; }
