// The registered copies of the bridge libraries and their classes
// (libraries.h says what is kept and why).
#include "libraries.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#ifndef _WIN32
#include <link.h>
#endif

namespace runtime {

struct Library {
    const IidMapEntry* map;
    int count;
    uintptr_t begin, end;  // the module's address range
    // The loader of the copy's classes, once learnt: a weak reference, or
    // null for classes of the boot loader, which FindClass finds anywhere.
    std::atomic<bool> learnt{false};
    std::atomic<jweak> loader{nullptr};
};

namespace {

jmethodID g_getClassLoader, g_loadClass;
int* g_classesKept;
int* g_loadersLearnt;

// Registrations are rare and may come from several threads' library loads;
// readers take no lock. A record that a new copy replaces is never freed,
// since a reader may still hold it.
constexpr int kLibrarySlots = 32;
std::atomic<Library*> g_libraries[kLibrarySlots];
std::atomic_flag g_registering = ATOMIC_FLAG_INIT;

// The address range of the module that holds `address`.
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

bool still_mapped(const Library* lib) {
    uintptr_t begin, end;
    return module_range(reinterpret_cast<const void*>(lib->begin), &begin, &end) && begin == lib->begin &&
           end == lib->end;
}

// The copy's loader as a local reference; null while it is not learnt, for
// the boot loader, and once the loader has gone.
jobject loader_of(JNIEnv* env, const Library* lib) {
    if (!lib || !lib->learnt.load(std::memory_order_acquire)) return nullptr;
    jweak w = lib->loader.load(std::memory_order_acquire);
    return w ? env->NewLocalRef(w) : nullptr;
}

// The class through the copy's loader when it is known, else through
// FindClass in the caller's context.
jclass load_class(JNIEnv* env, const char* name, const Library* lib) {
    jobject loader = loader_of(env, lib);
    if (!loader) return env->FindClass(name);
    std::string dotted(name);
    for (char& c : dotted)
        if (c == '/') c = '.';
    jstring text = env->NewStringUTF(dotted.c_str());
    jclass cls = text ? static_cast<jclass>(env->CallObjectMethod(loader, g_loadClass, text)) : nullptr;
    if (text) env->DeleteLocalRef(text);
    env->DeleteLocalRef(loader);
    if (cls && env->ExceptionCheck()) {
        env->DeleteLocalRef(cls);
        cls = nullptr;
    }
    return cls;
}

// A class kept under the address of its name and of its constructor's signature.
struct ClassEntry {
    const char* name;
    const char* signature;
    jweak cls;
    jmethodID init;
};
constexpr unsigned kClassSlots = 2048;  // far more than the names of all libraries
std::atomic<ClassEntry*> g_classes[kClassSlots];

unsigned name_hash(const char* name, const char* signature) {
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name) ^ (reinterpret_cast<uintptr_t>(signature) << 7));
    return (h ^ (h >> 11)) * 2654435761u >> 21;
}

// Publishes an entry for the class in `slot` unless another thread changed
// the slot since it held `seen`; an entry it replaces is left, since another
// thread may be reading it.
void keep(JNIEnv* env, std::atomic<ClassEntry*>& slot, ClassEntry* seen, const char* name, const char* signature,
          jclass cls, jmethodID init) {
    jweak w = env->NewWeakGlobalRef(cls);
    if (!w) {
        env->ExceptionClear();  // not kept: the class is looked up again next time
        return;
    }
    auto* made = new (std::nothrow) ClassEntry{name, signature, w, init};
    if (made && slot.compare_exchange_strong(seen, made, std::memory_order_acq_rel)) {
        if (g_classesKept) __atomic_add_fetch(g_classesKept, 1, __ATOMIC_SEQ_CST);
        return;
    }
    env->DeleteWeakGlobalRef(w);
    delete made;
}

}  // namespace

bool init_libraries(JNIEnv* env, int* classesKept, int* loadersLearnt) {
    g_classesKept = classesKept;
    g_loadersLearnt = loadersLearnt;
    jclass classClass = env->FindClass("java/lang/Class");
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    if (classClass) g_getClassLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    if (loaderClass) g_loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (classClass) env->DeleteLocalRef(classClass);
    if (loaderClass) env->DeleteLocalRef(loaderClass);
    return g_getClassLoader && g_loadClass;
}

bool register_library(const IidMapEntry* map, int count) {
    uintptr_t begin, end;
    if (!module_range(map, &begin, &end)) {
        begin = reinterpret_cast<uintptr_t>(map);  // no module known: the map alone stands for it
        end = begin + 1;
    }
    auto* lib = new (std::nothrow) Library{map, count, begin, end};
    if (!lib) return false;
    while (g_registering.test_and_set(std::memory_order_acquire)) {}
    int slot = -1;
    for (int i = 0; i < kLibrarySlots; ++i) {
        Library* old = g_libraries[i].load(std::memory_order_acquire);
        if (old && old->begin < end && begin < old->end) {
            slot = i;  // a copy stood here before and is gone, or this copy registers again
            break;
        }
        if (slot < 0 && (!old || !still_mapped(old))) slot = i;
    }
    if (slot >= 0) g_libraries[slot].store(lib, std::memory_order_release);
    g_registering.clear(std::memory_order_release);
    if (slot < 0) delete lib;
    return slot >= 0;
}

Library* library_at(const void* address) {
    auto a = reinterpret_cast<uintptr_t>(address);
    for (auto& slot : g_libraries) {
        Library* lib = slot.load(std::memory_order_acquire);
        if (lib && a >= lib->begin && a < lib->end) return lib;
    }
    return nullptr;
}

Library* library_of_map(const IidMapEntry* map) {
    for (auto& slot : g_libraries) {
        Library* lib = slot.load(std::memory_order_acquire);
        if (lib && lib->map == map) return lib;
    }
    return nullptr;
}

const IidMapEntry* library_map(const Library* lib, int* count) {
    *count = lib->count;
    return lib->map;
}

void learn_loader(JNIEnv* env, Library* lib) {
    if (!lib || lib->count <= 0 || env->ExceptionCheck()) return;
    if (lib->learnt.load(std::memory_order_acquire)) {
        jweak known = lib->loader.load(std::memory_order_acquire);
        if (!known) return;  // the boot loader's
        if (jobject alive = env->NewLocalRef(known)) {
            env->DeleteLocalRef(alive);
            return;
        }
    }
    // This thread runs one of the copy's natives, so FindClass looks in the
    // copy's loader.
    jclass cls = env->FindClass(lib->map[0].javaClass);
    jobject loader = cls ? env->CallObjectMethod(cls, g_getClassLoader) : nullptr;
    if (cls) env->DeleteLocalRef(cls);
    jweak w = loader && !env->ExceptionCheck() ? env->NewWeakGlobalRef(loader) : nullptr;
    if (loader) env->DeleteLocalRef(loader);
    if (env->ExceptionCheck() || (loader && !w)) {
        env->ExceptionClear();  // not learnt: the next native's call tries again
        return;
    }
    // A weak reference to a loader that has gone is left behind: another
    // thread may be reading it.
    lib->loader.store(w, std::memory_order_release);
    if (!lib->learnt.exchange(true, std::memory_order_acq_rel) && g_loadersLearnt)
        __atomic_add_fetch(g_loadersLearnt, 1, __ATOMIC_SEQ_CST);
}

FoundClass find_class(JNIEnv* env, const char* name, const char* signature, const Library* lib, bool held) {
    const unsigned start = name_hash(name, signature);
    std::atomic<ClassEntry*>* free = nullptr;
    ClassEntry* seen = nullptr;
    for (unsigned i = 0; i < kClassSlots && !free; ++i) {
        std::atomic<ClassEntry*>& slot = g_classes[(start + i) % kClassSlots];
        ClassEntry* e = slot.load(std::memory_order_acquire);
        if (!e) {
            free = &slot;
        } else if (e->name == name && e->signature == signature) {
            if (held && !env->IsSameObject(e->cls, nullptr)) return {static_cast<jclass>(e->cls), e->init, false};
            if (!held)
                if (auto cls = static_cast<jclass>(env->NewLocalRef(e->cls))) return {cls, e->init, true};
            // Its loader has gone: the name's address now belongs to a new copy.
            free = &slot;
            seen = e;
        }
    }
    if (!lib) lib = library_at(name);
    jclass cls = load_class(env, name, lib);
    if (!cls) {
        if (!env->ExceptionCheck()) env->ThrowNew(env->FindClass("java/lang/NoClassDefFoundError"), name);
        return {nullptr, nullptr, false};
    }
    jmethodID init = env->GetMethodID(cls, "<init>", signature);
    if (!init) {
        env->DeleteLocalRef(cls);
        return {nullptr, nullptr, false};
    }
    if (free) keep(env, *free, seen, name, signature, cls, init);  // a full table keeps nothing more
    return {cls, init, true};
}

namespace detail {
int library_slots() { return kLibrarySlots; }
Library* library_in_slot(int i) { return g_libraries[i].load(std::memory_order_acquire); }

bool library_alive(JNIEnv* env, const Library* lib) {
    if (!lib->learnt.load(std::memory_order_acquire) || !lib->loader.load(std::memory_order_acquire))
        return still_mapped(lib);
    jobject loader = loader_of(env, lib);
    if (!loader) return false;
    env->DeleteLocalRef(loader);
    return true;
}
}  // namespace detail

}  // namespace runtime
