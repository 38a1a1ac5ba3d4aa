// The registry of bridge libraries (libraries.h says what it keeps, and when
// each part is written and read).
#include "libraries.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "runtime_log.h"

#ifndef _WIN32
#include <link.h>
#include <sched.h>
#endif

namespace runtime {

namespace {

// A class kept for a copy; a slot with a null name is free. `lasting`: the
// class is defined by the copy's loader, one of that loader's parents or the
// boot loader, so it lives as long as the copy's loader.
struct Kept {
    const char* name;
    const char* signature;
    jweak cls;
    jmethodID init;
    bool lasting;
};

struct Library {
    Library* next;  // the copy registered before it
    unsigned serial;
    const IidMapEntry* map;
    int count;
    uintptr_t begin, end;  // the module's address range
    bool learnt;
    jweak loader;          // null for the boot loader
    Kept* classes;         // open addressing, mask + 1 slots (none while null)
    unsigned mask, used;
};

std::atomic<bool> g_locked{false};
Library* g_copies = nullptr;  // the newest first
unsigned g_serials = 0;
RuntimeLog& tally() { return *dovedo_runtime_log(); }  // what the registry holds now, for tests

// The Java methods the registry calls, looked up at their first use: a
// library may load, and announce its load, before the runtime's JNI_OnLoad.
struct JavaMethods {
    jmethodID getClassLoader, loadClass;
    jfieldID parent;  // ClassLoader.parent
};

const JavaMethods& java(JNIEnv* env) {
    static const JavaMethods m = [env] {
        JavaMethods found = {};
        jclass classClass = env->FindClass("java/lang/Class");
        jclass loaderClass = env->FindClass("java/lang/ClassLoader");
        if (classClass)
            found.getClassLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
        if (loaderClass) {
            found.loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
            found.parent = env->GetFieldID(loaderClass, "parent", "Ljava/lang/ClassLoader;");
        }
        for (jclass c : {classClass, loaderClass})
            if (c) env->DeleteLocalRef(c);
        env->ExceptionClear();
        return found;
    }();
    return m;
}

// The serial of the registration that waits on this thread for its load
// announcement, or 0.
thread_local unsigned t_loading = 0;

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

// The rest runs under the lock.

// The newest copy that matches, or null.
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

Library* copy_of_serial(unsigned serial) {
    return copy_where([serial](const Library& lib) { return lib.serial == serial; });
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
// when no memory is left for a larger one.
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

// Unlinks the copies that are gone: their loader was collected, or a newer
// copy's module stands where theirs stood. Answers them as a list.
Library* unlink_gone(JNIEnv* env) {
    Library* gone = nullptr;
    for (Library** link = &g_copies; Library* lib = *link;) {
        if ((lib->loader && env->IsSameObject(lib->loader, nullptr)) || overlaps_newer(lib)) {
            *link = lib->next;
            lib->next = gone;
            gone = lib;
            tally().classesKept -= static_cast<int>(lib->used);
            --tally().copiesKept;
            if (lib->learnt) --tally().loadersLearnt;
        } else {
            link = &lib->next;
        }
    }
    return gone;
}

// Outside the lock: no one can reach an unlinked copy any more.
void free_copies(JNIEnv* env, Library* lib) {
    while (lib) {
        Library* next = lib->next;
        for (unsigned i = 0; lib->classes && i <= lib->mask; ++i)
            if (lib->classes[i].name) env->DeleteWeakGlobalRef(lib->classes[i].cls);
        if (lib->loader) env->DeleteWeakGlobalRef(lib->loader);
        delete[] lib->classes;
        delete lib;
        lib = next;
    }
}

// The class through the copy's loader (a weak reference that the copy's own
// code keeps alive). A class the loader does not find raises the
// NoClassDefFoundError naming it that FindClass raises; other errors stand.
jclass load_through(JNIEnv* env, jweak loader, const char* name) {
    const JavaMethods& m = java(env);
    std::string dotted(name);
    for (char& c : dotted)
        if (c == '/') c = '.';
    jstring text = env->NewStringUTF(dotted.c_str());
    if (!text) return nullptr;
    auto cls = static_cast<jclass>(env->CallObjectMethod(loader, m.loadClass, text));
    env->DeleteLocalRef(text);
    if (jthrowable e = env->ExceptionOccurred()) {
        if (cls) env->DeleteLocalRef(cls);
        cls = nullptr;
        env->ExceptionClear();
        jclass notFound = env->FindClass("java/lang/ClassNotFoundException");
        bool missing = notFound && env->IsInstanceOf(e, notFound);
        if (notFound) env->DeleteLocalRef(notFound);
        if (!missing) env->Throw(e);  // another error stands
        env->DeleteLocalRef(e);
        if (!missing) return nullptr;
    }
    if (!cls) env->ThrowNew(env->FindClass("java/lang/NoClassDefFoundError"), name);
    return cls;
}

// Whether the class's defining loader is the boot loader, or `loader` or one
// of its parents, which `loader` keeps reachable.
bool lives_with(JNIEnv* env, jweak loader, jclass cls) {
    const JavaMethods& m = java(env);
    jobject defining = env->CallObjectMethod(cls, m.getClassLoader);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    if (!defining) return true;
    bool found = false;
    for (jobject l = loader ? env->NewLocalRef(loader) : nullptr; l;) {
        found = env->IsSameObject(l, defining);
        jobject parent = !found && m.parent ? env->GetObjectField(l, m.parent) : nullptr;
        env->DeleteLocalRef(l);
        l = parent;
    }
    env->DeleteLocalRef(defining);
    return found;
}

// Keeps the class for the copy unless another thread kept it first.
void keep(JNIEnv* env, Library* lib, jweak loader, const char* name, const char* signature, jclass cls,
          jmethodID init) {
    bool lasting = lives_with(env, loader, cls);
    jweak w = env->NewWeakGlobalRef(cls);
    if (!w) {
        env->ExceptionClear();  // not kept: looked up again next time
        return;
    }
    bool kept_now;
    {
        Guard g;
        kept_now = !kept(lib, name, signature) && add(lib, {name, signature, w, init, lasting});
        if (kept_now) ++tally().classesKept;
    }
    if (!kept_now) env->DeleteWeakGlobalRef(w);
}

}  // namespace

Guard::Guard() {
    while (g_locked.exchange(true, std::memory_order_acquire)) {
#ifdef _WIN32
        SwitchToThread();
#else
        sched_yield();
#endif
    }
}

Guard::~Guard() { g_locked.store(false, std::memory_order_release); }

bool register_library(const IidMapEntry* map, int count) {
    uintptr_t begin, end;
    if (!module_range(map, &begin, &end)) {
        begin = reinterpret_cast<uintptr_t>(map);  // no module known: the map alone stands for it
        end = begin + 1;
    }
    auto* lib = new (std::nothrow) Library{nullptr, 0, map, count, begin, end, false, nullptr, nullptr, 0, 0};
    if (!lib) return false;
    Guard g;
    lib->serial = ++g_serials;
    lib->next = g_copies;
    g_copies = lib;
    ++tally().copiesKept;
    t_loading = lib->serial;
    return true;
}

bool announce_load(JNIEnv* env) {
    unsigned serial = t_loading;
    if (!serial) return false;
    t_loading = 0;
    const JavaMethods& m = java(env);
    bool usable = m.getClassLoader && m.loadClass;
    const char* first = nullptr;
    {
        Guard g;
        if (Library* lib = copy_of_serial(serial)) first = lib->count > 0 ? lib->map[0].javaClass : nullptr;
    }
    // In JNI_OnLoad FindClass looks in the loader that loads the copy.
    jclass cls = first && usable ? env->FindClass(first) : nullptr;
    jobject loader = cls ? env->CallObjectMethod(cls, m.getClassLoader) : nullptr;
    if (cls) env->DeleteLocalRef(cls);
    jweak w = loader && !env->ExceptionCheck() ? env->NewWeakGlobalRef(loader) : nullptr;
    if (loader) env->DeleteLocalRef(loader);
    // Not learnt (no class, no memory): the copy's classes are then found in
    // its callers' context and not kept. The load goes on without the error.
    bool learnt = cls && !env->ExceptionCheck() && (w || !loader);
    env->ExceptionClear();
    Library* gone;
    bool stored = false;
    {
        Guard g;
        Library* lib = copy_of_serial(serial);
        if (lib && learnt) {
            lib->learnt = true;
            lib->loader = w;
            ++tally().loadersLearnt;
            stored = true;
        }
        gone = unlink_gone(env);
    }
    if (w && !stored) env->DeleteWeakGlobalRef(w);
    free_copies(env, gone);
    return true;
}

FoundClass find_class(JNIEnv* env, const char* name, const char* signature, const IidMapEntry* map) {
    Library* lib;
    Kept hit = {};
    jweak loader = nullptr;
    bool keeps;
    {
        Guard g;
        lib = map ? copy_of_map(map) : copy_at(name);
        keeps = lib && lib->learnt;
        if (keeps) {
            if (const Kept* k = kept(lib, name, signature)) hit = *k;
            loader = lib->loader;
        }
    }
    // The copy's own code calls, which keeps the copy's loader alive: a
    // lasting class is there without a check. Another one is checked, and
    // should it have gone, it is looked up again and not kept twice.
    if (hit.cls && (hit.lasting || !env->IsSameObject(hit.cls, nullptr)))
        return {static_cast<jclass>(hit.cls), hit.init, false};
    jclass cls = keeps && loader ? load_through(env, loader, name) : env->FindClass(name);
    if (!cls) return {nullptr, nullptr, false};
    jmethodID init = env->GetMethodID(cls, "<init>", signature);
    if (!init) {
        env->DeleteLocalRef(cls);
        return {nullptr, nullptr, false};
    }
    if (keeps && !hit.cls) keep(env, lib, loader, name, signature, cls, init);
    return {cls, init, true};
}

}  // namespace runtime
