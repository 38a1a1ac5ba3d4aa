// What the Windows test programs share: one line per check and the summary
// line, a bridge library's class file, calling exports as a 32-bit JVM does,
// the Java side over the test VM (standin/winjni), loading the runtime, and a
// ProgID of the test's own in the throw-away registry.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>
#include <vector>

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
    std::vector<std::string> enums;
    std::string eventClass;  // the event interface's Java class, slash form
    IID eventIid{};
    std::vector<EventMethod> eventMethods;
    std::vector<Record> records;
    const Coclass* coclass(const char* name) const;
};

bool parse_guid(const std::string& text, GUID* g);
// A table column: "-" for none, else a comma list.
std::vector<std::string> split_list(const std::string& column);
bool read_class_file(const char* path, const std::string& package, ClassFile* lib);
// Makes the library's Java classes known to the test VM: its proxy package,
// enumerations, event interface with its methods, and record classes.
void declare_classes(const ClassFile& lib);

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

// A native of the runtime's dovedo classes, by its plain name.
template <class R, class... A>
R runtime_native(const std::string& name, A... args) {
    return call_export<R>(g_runtime, "Java_dovedo_" + name, args...);
}

// ---------------------------------------------------------------------------
// Java-side helpers

jclass class_of(const std::string& name);
jobject new_object(const std::string& cls);
jstring js(const char* s);
std::string text(jobject s);
IUnknown* com(jobject proxy);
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
// The runtime and the registry

extern RuntimeLog* g_log;

// Loads DOVedoLib18.dll from `folder` and runs its JNI_OnLoad; the global
// references it then holds go to *globalsAfterLoad.
bool load_runtime(const std::wstring& folder, long* globalsAfterLoad);
// The folder of the program, where the DLLs stand.
std::wstring module_folder();

// A ProgID of the test's own in the throw-away registry (one at a time).
bool add_alias(const std::string& progId, const CLSID& clsid);
void remove_alias();

}  // namespace wintest
