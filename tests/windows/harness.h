// What the Windows test programs share: the checks and their summary line,
// the library's class file, calling the libraries' exports as a 32-bit JVM
// does, and the Java side as a test sees it, over the project's JNI
// environment (standin/winjni). Each program plays the JVM on its main
// thread: it loads DOVedoLib18.dll and a bridge library from its own folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pe_hooks.h"
#include "runtime_log.h"
#include "winjni.h"

namespace harness {

// ---------------------------------------------------------------------------
// Checks: one line each, then "N passed, M failed".

bool check(bool ok, const std::string& name, const std::string& detail = std::string());
void note(const std::string& text);
int finish();

std::string fmt(const char* f, ...);
std::string hex(long v);
std::string guid_text(const GUID& g);
std::string narrow(const wchar_t* w);
std::wstring widen(const std::string& s);
// Control characters spelled out, so that a detail stays on its line.
std::string escaped(const std::string& s);
// The markup without the whitespace that only lays it out between tags.
std::string without_layout(const std::string& s);

// ---------------------------------------------------------------------------
// The library's class file: creatable classes, interface map, enumerations, events.

struct Coclass {
    int k;
    std::string name, guidText, lookup;  // lookup empty for a class without one
    CLSID builtin;
};
struct MapEntry {
    std::string name;
    IID iid;
};
struct Enumeration {
    std::string name;
    std::vector<std::pair<std::string, long>> constants;  // in the file's order
};
struct EventMethod {
    DISPID dispid;
    std::string name, signature;
};
extern std::vector<Coclass> g_classes;
extern std::vector<MapEntry> g_map;
extern std::vector<Enumeration> g_enums;
extern std::string g_eventClass;  // the event interface's Java class, slash form
extern std::vector<EventMethod> g_eventMethods;

bool read_class_file(const char* path);
const Coclass* coclass(const char* name);

// The JNI environment with the library's enumeration and event classes.
void start_java();

// ---------------------------------------------------------------------------
// Calling exports as the JVM does: by the decorated name "_Name@N", N the
// bytes of the arguments, each argument taking at least four.

extern HMODULE g_runtime, g_bridge;
extern JNIEnv* env;

// The JNI escape of a name: "_" becomes "_1".
std::string mangle(const std::string& s);

template <class R, class... A>
R call_export(HMODULE module, const std::string& symbol, A... args) {
    using Fn = R(__stdcall*)(A...);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, symbol.c_str())));
    if (!fn) {
        check(false, "export " + symbol, "GetProcAddress found no such name");
        if constexpr (std::is_void_v<R>) return;
        else return R();
    }
    return fn(args...);
}

template <class... A>
constexpr unsigned arg_bytes() {
    return (0u + ... + static_cast<unsigned>((sizeof(A) + 3) / 4 * 4));
}

// A native of the XML bridge: `member` follows "Java_com_msxml4_".
template <class R, class... A>
R bridge(const std::string& member, A... args) {
    std::string symbol = fmt("_Java_com_msxml4_%s@%u", member.c_str(), arg_bytes<A...>());
    return call_export<R>(g_bridge, symbol, args...);
}

// A native of the runtime's dovedo classes, by its plain name.
template <class R, class... A>
R runtime_native(const std::string& name, A... args) {
    return call_export<R>(g_runtime, "Java_dovedo_" + name, args...);
}

std::wstring module_folder();

// Loads DOVedoLib18.dll and runs its JNI_OnLoad; `globals` gets the number
// of global references the runtime holds after it.
bool load_runtime(const std::wstring& folder, long* globals);
// The runtime's record of what the libraries handed it, once it is loaded.
extern RuntimeLog* g_log;

// A program's start: its one argument, the class file, read; the JNI
// environment; the runtime from the program's folder (load_runtime).
bool start(int argc, char** argv, long* globals);

// Points `module`'s import of `name` from `dll` at `watcher`, keeping the real one in `real`.
template <class F>
bool watch_import(HMODULE module, const char* dll, const char* name, F*& real, F* watcher) {
    void** slot = pe::import_slot(module, dll, name);
    if (!slot) return false;
    real = reinterpret_cast<F*>(pe::replace_import(slot, reinterpret_cast<void*>(watcher)));
    return true;
}

// ---------------------------------------------------------------------------
// The Java side

jclass class_of(const std::string& name);
jobject new_object(const std::string& cls);
jobject proxy(const std::string& name);  // a new proxy of com.msxml4.<name>, unbound
jstring js(const char* s);
std::string text(jobject s);
IUnknown* com(jobject proxy);
// A dovedo.JComObject that owns a reference of its own to `p`, as the
// runtime makes of a pointer that it hands to Java.
jobject holder(IUnknown* p);
// The object's reference count, read by one AddRef and its Release.
ULONG refs(IUnknown* p);
void release(jobject proxy);

// The pending exception, taken and cleared.
struct Thrown {
    bool any = false;
    std::string cls, message;
    jint hresult = 0, scode = 0;
    jobject description = nullptr, source = nullptr;
    std::string describe() const;
};
Thrown take_exception();
// "" when no exception is pending; else its description (and it is cleared).
std::string pending();

}  // namespace harness
