// The Windows test programs' common part (harness.h).
#include "harness.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace harness {

// ---------------------------------------------------------------------------
// Checks

namespace {
int g_passed = 0, g_failed = 0;
}

std::string fmt(const char* f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

bool check(bool ok, const std::string& name, const std::string& detail) {
    ++(ok ? g_passed : g_failed);
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    return ok;
}

void note(const std::string& text) { std::printf("  -- %s\n", text.c_str()); }

int finish() {
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    std::fflush(stdout);
    return g_failed ? 1 : 0;
}

std::string hex(long v) { return fmt("0x%08lX", static_cast<unsigned long>(v)); }

std::string guid_text(const GUID& g) {
    return fmt("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(g.Data1), g.Data2,
               g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

std::string narrow(const wchar_t* w) {
    std::string s;
    for (; w && *w; ++w) s.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return s;
}

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out.push_back(c);
    }
    return out;
}

std::string without_layout(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        bool between = j > i && (i == 0 || s[i - 1] == '>') && (j == s.size() || s[j] == '<');
        if (j > i && !between) out.append(s, i, j - i);
        if (j == s.size()) break;
        out.push_back(s[j]);
        i = j + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// The class file

std::vector<Coclass> g_classes;
std::vector<MapEntry> g_map;
std::vector<Enumeration> g_enums;
std::string g_eventClass;
std::vector<EventMethod> g_eventMethods;

namespace {

std::string event_signature(const std::string& args) {
    std::string sig = "(";
    std::istringstream list(args == "-" ? std::string() : args);
    std::string a;
    while (std::getline(list, a, ','))
        sig += a == "int" ? "I" : a == "String" ? "Ljava/lang/String;" : a == "JComObject" ? "Ldovedo/JComObject;" : "S";
    return sig + ")V";
}

bool parse_guid(const std::string& text, GUID* g) {
    return SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(widen(text).c_str()), g));
}

// An enumeration's lines add to it: NAME=VALUE, the value as Java writes it.
bool add_constants(const std::string& name, std::istringstream& t) {
    Enumeration* e = nullptr;
    for (auto& x : g_enums)
        if (x.name == name) e = &x;
    if (!e) {
        g_enums.push_back({name, {}});
        e = &g_enums.back();
    }
    std::string c;
    while (t >> c) {
        size_t eq = c.find('=');
        if (eq == std::string::npos) return false;
        char* end = nullptr;
        long v = std::strtol(c.c_str() + eq + 1, &end, 0);
        if (*end) return false;
        e->constants.push_back({c.substr(0, eq), v});
    }
    return true;
}

}  // namespace

bool read_class_file(const char* path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream t(line);
        std::string kind;
        if (!(t >> kind)) continue;
        if (kind == "coclass") {
            Coclass c;
            std::string clsid;
            t >> c.k >> c.name >> clsid >> c.guidText >> c.lookup;
            if (c.lookup == "-") c.lookup.clear();
            if (!parse_guid(clsid, &c.builtin)) return false;
            g_classes.push_back(c);
        } else if (kind == "iid") {
            MapEntry e;
            int pos;
            std::string iid;
            t >> pos >> e.name >> iid;
            if (!parse_guid(iid, &e.iid)) return false;
            g_map.push_back(e);
        } else if (kind == "enum") {
            std::string name;
            t >> name;
            if (!add_constants(name, t)) return false;
        } else if (kind == "event") {
            t >> g_eventClass;
            g_eventClass = "com/msxml4/" + g_eventClass;
        } else if (kind == "on") {
            EventMethod m;
            std::string args;
            t >> m.dispid >> m.name >> args;
            m.signature = event_signature(args);
            g_eventMethods.push_back(m);
        }
    }
    return !g_classes.empty() && !g_map.empty();
}

const Coclass* coclass(const char* name) {
    for (const auto& c : g_classes)
        if (c.name == name) return &c;
    return nullptr;
}

HMODULE g_runtime = nullptr, g_bridge = nullptr;
JNIEnv* env = nullptr;
RuntimeLog* g_log = nullptr;

void start_java() {
    winjni::init();
    env = winjni::env();
    winjni::add_proxy_package("com/msxml4/");
    for (const auto& e : g_enums) winjni::define_enum(("com/msxml4/" + e.name).c_str());
    if (!g_eventClass.empty()) {
        winjni::define_class(g_eventClass.c_str(), "dovedo/JComEventListener");
        for (const auto& m : g_eventMethods) winjni::define_method(g_eventClass.c_str(), m.name.c_str(), m.signature.c_str());
    }
}

// ---------------------------------------------------------------------------
// Exports

std::string mangle(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '_' ? std::string("_1") : std::string(1, c);
    return out;
}

std::wstring module_folder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

bool load_runtime(const std::wstring& folder, long* globals) {
    g_runtime = LoadLibraryW((folder + L"DOVedoLib18.dll").c_str());
    if (!check(g_runtime != nullptr, "the runtime DOVedoLib18.dll loads", g_runtime ? "" : fmt("error %lu", GetLastError())))
        return false;
    // The name a 32-bit JVM asks for after "_JNI_OnLoad@8".
    auto onLoad = reinterpret_cast<jint(JNICALL*)(JavaVM*, void*)>(reinterpret_cast<void*>(GetProcAddress(g_runtime, "JNI_OnLoad")));
    auto log = reinterpret_cast<RuntimeLog* (*)()>(reinterpret_cast<void*>(GetProcAddress(g_runtime, "dovedo_runtime_log")));
    if (!check(onLoad && log, "the runtime exports JNI_OnLoad and its start-up log")) return false;
    g_log = log();
    jint version = onLoad(winjni::vm(), nullptr);
    std::string p = pending();
    *globals = winjni::tally().globalRefs;
    check(version == JNI_VERSION_1_6 && p.empty() && *globals > 0, "JNI_OnLoad finds the dovedo classes",
          fmt("version %s, %ld global references%s%s", hex(version).c_str(), *globals, p.empty() ? "" : ", ", p.c_str()));
    // As dovedo.JComVariant's constructor does: allocate the VARIANT through the runtime.
    winjni::on_construct("dovedo/JComVariant", [](JNIEnv* e, jobject v) {
        jclass cls = e->GetObjectClass(v);
        e->SetIntField(v, e->GetFieldID(cls, "ptr", "I"), runtime_native<jint>("JComVariant_alloc", e, cls));
    });
    return true;
}

bool start(int argc, char** argv, long* globals) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!check(argc == 2, "the program is given the class file", "usage: <program> <classes.tbl>")) return false;
    if (!check(read_class_file(argv[1]), "the class file is read", argv[1])) return false;
    start_java();
    return load_runtime(module_folder(), globals);
}

// ---------------------------------------------------------------------------
// The Java side

jclass class_of(const std::string& name) { return env->FindClass(name.c_str()); }

jobject new_object(const std::string& cls) {
    jclass c = class_of(cls);
    if (!c) return nullptr;
    jmethodID init = env->GetMethodID(c, "<init>", "()V");
    return init ? env->NewObject(c, init) : nullptr;
}

jobject proxy(const std::string& name) { return new_object("com/msxml4/" + name); }
jstring js(const char* s) { return env->NewStringUTF(s); }
std::string text(jobject s) { return winjni::utf8(static_cast<jstring>(s)); }

IUnknown* com(jobject proxy) {
    return reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(static_cast<uint32_t>(winjni::int_field(proxy, "comId"))));
}

jobject holder(IUnknown* p) {
    jobject o = new_object("dovedo/JComObject");
    p->AddRef();
    env->SetIntField(o, env->GetFieldID(class_of("dovedo/JComObject"), "comId", "I"),
                     static_cast<jint>(reinterpret_cast<uintptr_t>(p)));
    return o;
}

ULONG refs(IUnknown* p) {
    if (!p) return 0;
    p->AddRef();
    return p->Release();
}

void release(jobject proxy) {
    if (proxy) runtime_native<void>("JComObject_release", env, proxy);
}

std::string Thrown::describe() const {
    if (!any) return "no exception";
    if (cls == "dovedo/JComException")
        return fmt("%s hresult %s scode %s description %s source %s", cls.c_str(), hex(hresult).c_str(), hex(scode).c_str(),
                   text(description).c_str(), text(source).c_str()) +
               (message == "<null>" ? "" : " \"" + message + "\"");
    return cls + " \"" + message + "\"";
}

Thrown take_exception() {
    Thrown t;
    jthrowable e = env->ExceptionOccurred();
    if (!e) return t;
    env->ExceptionClear();
    t.any = true;
    t.cls = winjni::class_name(e);
    jobject message = winjni::object_field(e, "message");
    t.message = message ? text(message) : "<null>";
    if (t.cls == "dovedo/JComException") {
        t.hresult = winjni::int_field(e, "hresult");
        t.scode = winjni::int_field(e, "scode");
        t.description = winjni::object_field(e, "description");
        t.source = winjni::object_field(e, "source");
    }
    return t;
}

std::string pending() {
    Thrown t = take_exception();
    return t.any ? "unexpected " + t.describe() : std::string();
}

}  // namespace harness
