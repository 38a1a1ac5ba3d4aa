// What the Windows test programs share: one line per check and the summary
// line, a bridge library's class file, calling exports as a 32-bit JVM does,
// watching a module's imports, the Java side over the test VM
// (standin/winjni), loading the runtime, and a ProgID of the test's own in
// the throw-away registry. Each program plays the JVM on its main thread: it
// loads DOVedoLib18.dll and the bridge libraries from its own folder.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pe_hooks.h"
#include "runtime_log.h"
#include "winjni.h"

namespace wintest {

// ---------------------------------------------------------------------------
// Checks

std::string fmt(const char* f, ...);
bool check(bool ok, const std::string& name, const std::string& detail = std::string());
void note(const std::string& text);
// Prints "N passed, M failed"; the program's exit code.
int finish();

std::string hex(long v);
std::string guid_text(const GUID& g);
std::string narrow(const wchar_t* w);
std::wstring widen(const std::string& s);
// Control characters spelled out, so that a detail stays on its line.
std::string escaped(const std::string& s);
// The markup without the whitespace that only lays it out between tags.
std::string without_layout(const std::string& s);
std::string joined(const std::vector<std::string>& items, const std::string& separator);

// ---------------------------------------------------------------------------
// The library's class file: creatable classes, interface map, enumerations,
// the event interface and its events, record types.

struct Coclass {
    int k;
    std::string name, guidText, lookup;  // lookup empty for a class without one
    CLSID builtin;
    bool events;                          // an event source
};
struct MapEntry {
    std::string name;
    IID iid;
    bool vtable;
};
struct Enumeration {
    std::string name;
    std::vector<std::pair<std::string, long>> constants;  // in the file's order
};
struct EventMethod {
    DISPID dispid;
    std::string name, signature;
    std::vector<std::string> args;  // as the class file spells them
};
struct RecordField {
    std::string name, signature;
    VARTYPE vt;
    int offset;
};
struct Record {
    std::string name;
    int size;
    std::vector<RecordField> fields;
};
struct ClassFile {
    std::string package;  // slash form with its trailing slash, "com/msxml4/"
    std::vector<Coclass> classes;
    std::vector<MapEntry> map;
    std::vector<Enumeration> enums;
    std::string eventClass;  // the event interface's Java class, slash form
    IID eventIid{};
    std::vector<EventMethod> eventMethods;
    std::vector<Record> records;
    const Coclass* coclass(const char* name) const;
    const Enumeration* enumeration(const std::string& name) const;
};

bool parse_guid(const std::string& text, GUID* g);
// A table column: "-" for none, else a comma list.
std::vector<std::string> split_list(const std::string& column);
bool read_class_file(const char* path, const std::string& package, ClassFile* lib);

// ---------------------------------------------------------------------------
// Calling exports as the JVM does: by the decorated name "_Name@N", N the
// bytes of the arguments, each argument taking at least four.

extern HMODULE g_runtime;
extern JNIEnv* env;

// The JNI name rule for a class, method or signature.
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

// The JVM's part of loading a bridge library, after the system loader's: its
// JNI_OnLoad, by the name a 32-bit JVM asks for first, with the JDK telling
// that `loadingClass` loads it or that no load is in progress. Checks that
// on a JVM that does not tell which class loads a library the load fails
// with UnsatisfiedLinkError naming the library and leaves no record; that
// outside a load, on Java 8 (the JDK throws) and on Java 17 (it answers
// Object), JNI_OnLoad succeeds and the runtime learns nothing, keeping the
// library's record unlearnt; and that the loads from `loadingClass` on
// Java 8 and then on Java 17 succeed and the runtime learns the library's
// class loader there. The library is then learnt through the Java 17 load.
bool run_on_load(HMODULE module, const std::string& library, const char* loadingClass);

// A native of the runtime's dovedo classes, by its plain name.
template <class R, class... A>
R runtime_native(const std::string& name, A... args) {
    return call_export<R>(g_runtime, "Java_dovedo_" + name, args...);
}

// The XML bridge, for the programs that drive it against Wine's own library,
// and the identity of the type library that it hands to the runtime.
extern HMODULE g_bridge;
extern const GUID kLibid;

// A native of the XML bridge: `member` follows "Java_com_msxml4_".
template <class R, class... A>
R bridge(const std::string& member, A... args) {
    std::string symbol = fmt("_Java_com_msxml4_%s@%u", member.c_str(), arg_bytes<A...>());
    return call_export<R>(g_bridge, symbol, args...);
}

// Points `module`'s import of `name` from `dll` at `watcher`, keeping the real one in `real`.
template <class F>
bool watch_import(HMODULE module, const char* dll, const char* name, F*& real, F* watcher) {
    void** slot = pe::import_slot(module, dll, name);
    if (!slot) return false;
    real = reinterpret_cast<F*>(pe::replace_import(slot, reinterpret_cast<void*>(watcher)));
    return true;
}

// The late-bound calls that the XML bridge makes through the runtime's
// dovedoInvokeHelper, once watch_invokes() has hooked its import.
struct Invoke {
    DISPID dispid;
    WORD flags;
    std::vector<VARIANT> args;  // in Java order; values only, nothing owned
    UINT named;
    DISPID firstNamed;
};
extern std::vector<Invoke> g_invokes;
bool watch_invokes();

// ---------------------------------------------------------------------------
// Java-side helpers

jclass class_of(const std::string& name);
jobject new_object(const std::string& cls);
jobject proxy(const std::string& name);  // a new proxy of com.msxml4.<name>, unbound
jstring js(const char* s);
std::string text(jobject s);
IUnknown* com(jobject proxy);
// A new object of `cls`, a dovedo.JComObject or a proxy class, whose comId is
// `p`, with no reference added: releasing it releases one of p's.
jobject holder(IUnknown* p, const std::string& cls = "dovedo/JComObject");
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

// ---------------------------------------------------------------------------
// The runtime, a program's start and end, and the registry

extern RuntimeLog* g_log;

// The main thread's JNI environment, knowing the libraries' Java classes:
// their proxy packages, enumerations, event interfaces with their methods,
// and record classes.
void start_java(std::initializer_list<const ClassFile*> libs);
// Loads DOVedoLib18.dll from `folder` and runs its JNI_OnLoad: refused on a
// JVM that does not tell which class loads a library and outside a load
// (each naming the runtime's file, keeping no reference), then on Java 17
// from dovedo.JComObject, where it keeps that class's loader weakly. The
// global references it holds after its first use go to *globalsAfterLoad.
bool load_runtime(const std::wstring& folder, long* globalsAfterLoad);
// The folder of the program, where the DLLs stand.
std::wstring module_folder();
// The start of a program of the XML bridge: its one argument, the class
// file, read into *lib; the JNI environment (start_java); the runtime from
// the program's folder (load_runtime).
bool start(int argc, char** argv, ClassFile* lib, long* globalsAfterLoad);
// The closing checks of the JNI environment's use: no global reference
// beyond the runtime's own, no string or array elements held, no write past
// lent elements, no JNI call with an exception pending.
void check_jni_use(long globalsAfterLoad);

// A ProgID of the test's own in the throw-away registry (one at a time).
bool add_alias(const std::string& progId, const CLSID& clsid);
void remove_alias();

}  // namespace wintest
