// What the Windows test programs share (harness.h).
#include "harness.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wintest {

// ---------------------------------------------------------------------------
// Checks

namespace {
// Only check() changes these counters and only finish() reads them, so a result that bypasses
// check() affects neither the summary nor the exit code.
int g_passed = 0, g_failed = 0;
}

// The text is cut at 1023 characters, since vsnprintf never writes past buf and always ends it
// with a null. Append long values to the result as std::string instead, as Thrown::describe() does
// with the message.
std::string fmt(const char* f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// The detail is printed for a pass as well as a failure. The condition is handed back so that a
// caller can stop where later steps depend on it.
bool check(bool ok, const std::string& name, const std::string& detail) {
    // The conditional yields the counter itself, not a copy, so the increment lands in one of the
    // two globals.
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

// Going through unsigned long shows a negative HRESULT in its usual form: -2147467259 prints as
// 0x80004005.
std::string hex(long v) { return fmt("0x%08lX", static_cast<unsigned long>(v)); }

std::string guid_text(const GUID& g) {
    return fmt("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(g.Data1), g.Data2,
               g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// A null pointer gives an empty string. Each UTF-16 unit from 0x80 up becomes one '?', so a
// surrogate pair shows as two.
std::string narrow(const wchar_t* w) {
    std::string s;
    for (; w && *w; ++w) s.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return s;
}

// Widens char by char without decoding, so it is right for ASCII only; UTF-8 sequences would not
// become the characters they encode.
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

// Each pass takes one run of whitespace and the character after it. For "<a>\n <b>x y</b>\n" the
// runs after <a> and at the end are dropped, while the space in "x y" is copied, giving "<a><b>x
// y</b>".
std::string without_layout(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        // A run is layout only if a tag, or the text's start, stands before it and a tag, or the
        // text's end, after it. In "<a> x" the run is followed by x and therefore kept. Here i - 1
        // is the last character copied by the previous pass.
        bool between = j > i && (i == 0 || s[i - 1] == '>') && (j == s.size() || s[j] == '<');
        if (j > i && !between) out.append(s, i, j - i);
        if (j == s.size()) break;
        out.push_back(s[j]);
        i = j + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : separator) + i;
    return out;
}

// ---------------------------------------------------------------------------
// The class file

namespace {
// Builds the JNI signature of a void method from the class file's type words: {"int", "String"}
// gives "(ILjava/lang/String;)V". A word that is none of the three known ones counts as a short,
// S.
std::string event_signature(const std::vector<std::string>& args) {
    std::string sig = "(";
    for (const auto& a : args)
        sig += a == "int" ? "I" : a == "String" ? "Ljava/lang/String;" : a == "JComObject" ? "Ldovedo/JComObject;" : "S";
    return sig + ")V";
}

// An enumeration's lines add to it: NAME=VALUE, the value as Java writes it.
bool add_constants(ClassFile* lib, const std::string& name, std::istringstream& t) {
    // An enumeration may be spread over several lines, so an entry of the same name is looked up
    // first and extended. The pointer stays valid because nothing is added to lib->enums after it
    // is set.
    Enumeration* e = nullptr;
    for (auto& x : lib->enums)
        if (x.name == name) e = &x;
    if (!e) {
        lib->enums.push_back({name, {}});
        e = &lib->enums.back();
    }
    std::string c;
    while (t >> c) {
        size_t eq = c.find('=');
        if (eq == std::string::npos) return false;
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, the same prefixes as
        // Java: 0x10 is read as 16. Characters left over after the number make the line fail.
        long v = std::strtol(c.c_str() + eq + 1, &end, 0);
        if (*end) return false;
        e->constants.push_back({c.substr(0, eq), v});
    }
    return true;
}
}  // namespace

// "int,String" gives two items and "-" gives none, because an empty stream yields nothing to
// getline.
std::vector<std::string> split_list(const std::string& column) {
    std::vector<std::string> out;
    std::istringstream in(column == "-" ? std::string() : column);
    std::string a;
    while (std::getline(in, a, ',')) out.push_back(a);
    return out;
}

// The temporary wide string lives until the end of the full expression, hence through the call.
// The const_cast only satisfies the parameter type.
bool parse_guid(const std::string& text, GUID* g) {
    return SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(widen(text).c_str()), g));
}

// Reads one entry per line, its first word choosing the kind; lines of an unknown kind are passed
// over. A GUID or enumeration value that does not parse ends the reading with false, and *lib then
// keeps what was read so far, so use it only after a true result.
bool read_class_file(const char* path, const std::string& package, ClassFile* lib) {
    std::ifstream in(path);
    if (!in) return false;
    lib->package = package;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and substr keeps the whole line. What is left may be
        // blank, in which case no kind can be read and the line is skipped.
        line = line.substr(0, line.find('#'));
        std::istringstream t(line);
        std::string kind;
        if (!(t >> kind)) continue;
        if (kind == "coclass") {
            Coclass c;
            std::string clsid, events;
            t >> c.k >> c.name >> clsid >> c.guidText >> c.lookup >> events;
            // "-" holds the column's place, so that the word after it still lands in events; it is
            // stored as an empty lookup.
            if (c.lookup == "-") c.lookup.clear();
            c.events = events == "events";
            if (!parse_guid(clsid, &c.builtin)) return false;
            lib->classes.push_back(c);
        } else if (kind == "iid") {
            MapEntry e;
            int pos;
            std::string iid, style;
            // The position must be read to reach the columns behind it, but is not stored: entries
            // keep the order of their lines.
            t >> pos >> e.name >> iid >> style;
            e.vtable = style == "vtable";
            if (!parse_guid(iid, &e.iid)) return false;
            lib->map.push_back(e);
        } else if (kind == "enum") {
            std::string name;
            t >> name;
            if (!add_constants(lib, name, t)) return false;
        } else if (kind == "event") {
            std::string diid;
            t >> lib->eventClass >> diid;
            // The file gives the bare class name; the package is put before it because start_java
            // defines the class by its full slash name.
            lib->eventClass = package + lib->eventClass;
            if (!parse_guid(diid, &lib->eventIid)) return false;
        } else if (kind == "on") {
            EventMethod m;
            std::string args;
            t >> m.dispid >> m.name >> args;
            m.args = split_list(args);
            m.signature = event_signature(m.args);
            lib->eventMethods.push_back(m);
        } else if (kind == "record") {
            Record r;
            t >> r.name >> r.size;
            lib->records.push_back(r);
        } else if (kind == "field" && !lib->records.empty()) {
            // A field belongs to the record line last read, so its order in the file matters. One
            // that comes before any record is ignored.
            RecordField f;
            // Read as an int and then narrowed, since VARTYPE is an unsigned short.
            int vt;
            t >> f.name >> vt >> f.offset >> f.signature;
            f.vt = static_cast<VARTYPE>(vt);
            lib->records.back().fields.push_back(f);
        }
    }
    // A file with no coclass or no iid line counts as unreadable, even if every line parsed.
    return !lib->classes.empty() && !lib->map.empty();
}

// The pointer refers into the classes vector, so it holds only while that vector is neither
// changed nor destroyed. Null means no class of that name.
const Coclass* ClassFile::coclass(const char* name) const {
    for (const auto& c : classes)
        if (c.name == name) return &c;
    return nullptr;
}

const Enumeration* ClassFile::enumeration(const std::string& name) const {
    for (const auto& e : enums)
        if (e.name == name) return &e;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Calling exports

HMODULE g_runtime = nullptr, g_bridge = nullptr;
// A namespace-scope const is local to its source file by default; the extern declaration in
// harness.h is what lets the test programs link to it.
const GUID kLibid = {0xF5078F18, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
JNIEnv* env = nullptr;

// One pass over the input, so an underscore made from a slash is not escaped again: "com/a_b"
// becomes "com_a_1b". Parentheses pass through unchanged.
std::string mangle(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '_': out += "_1"; break;
        case ';': out += "_2"; break;
        case '[': out += "_3"; break;
        case '/': out += '_'; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

namespace {

// A JNI_OnLoad that the JVM plays: the JVM's version, whether its class
// library tells which class loads a library, the class whose code loads the
// library (null: the JDK tells of no load in progress), and what the play
// must come to.
enum class Outcome {
    Refused,  // UnsatisfiedLinkError "<library>: <reason>"
    NoLoad,   // no load: nothing pending, nothing learnt
    Learnt,   // the runtime learns the loader of the loading class
};
struct Play {
    const char* what;
    int java;
    bool tells;
    const char* loadingClass;
    Outcome outcome;
    const char* reason;
};

// Plays only the JNI_OnLoad: while the play's load is in progress winjni
// ends the program at any class looked up by name, the harness's own too.
jint play(HMODULE module, jint(JNICALL* onLoad)(JavaVM*, void*), const Play& p) {
    winjni::java_version(p.java);
    winjni::tells_loading_class(p.tells);
    winjni::load_from(p.loadingClass);
    jint version = module ? call_export<jint>(module, "_JNI_OnLoad@8", winjni::vm(), static_cast<void*>(nullptr))
                          : onLoad(winjni::vm(), nullptr);
    winjni::load_from(nullptr);
    winjni::tells_loading_class(true);
    winjni::java_version(17);
    return version;
}

// A refused play's outcome: JNI_ERR, and the error naming the library's file.
bool refused_as(const Play& p, jint version, const Thrown& t, const std::string& library) {
    return version == JNI_ERR && t.cls == "java/lang/UnsatisfiedLinkError" && t.message == library + ": " + p.reason;
}

}  // namespace

bool run_on_load(HMODULE module, const std::string& library, const char* loadingClass) {
    // The plays outside a load come before the learnt ones: each keeps the
    // record that its JNI_OnLoad registered, unlearnt, for the next play to
    // find, where after a learnt copy it would be a second record.
    const Play plays[] = {
        {"on a JVM that does not tell which class loads a library", 17, false, loadingClass, Outcome::Refused,
         "the JVM does not tell which class loads it"},
        {"on Java 8 outside a load (the JDK throws)", 8, true, nullptr, Outcome::NoLoad, nullptr},
        {"on Java 17 outside a load (the JDK answers Object)", 17, true, nullptr, Outcome::NoLoad, nullptr},
        {"on Java 8", 8, true, loadingClass, Outcome::Learnt, nullptr},
        {"on Java 17", 17, true, loadingClass, Outcome::Learnt, nullptr},
    };
    // The library's record from its entry function is the one it has.
    int others = g_log->copiesKept - 1, learnt = g_log->loadersLearnt;
    bool ok = true;
    for (const Play& p : plays) {
        jint version = play(module, nullptr, p);
        Thrown t = take_exception();
        int copies = g_log->copiesKept, nowLearnt = g_log->loadersLearnt;
        std::string detail =
            fmt("version %s, %s, %d records of other libraries, %d after, %d loaders learnt before, %d after",
                hex(version).c_str(), t.any ? t.describe().c_str() : "nothing pending", others, copies, learnt,
                nowLearnt);
        std::string name = library + "'s JNI_OnLoad " + p.what;
        if (p.outcome == Outcome::Refused)
            ok &= check(refused_as(p, version, t, library) && copies == others && nowLearnt == learnt,
                        name + " fails with UnsatisfiedLinkError naming the library and leaves no record", detail);
        else if (p.outcome == Outcome::NoLoad)
            ok &= check(version == JNI_VERSION_1_6 && !t.any && copies == others + 1 && nowLearnt == learnt,
                        name + " is no load: it succeeds, learns nothing and keeps the record unlearnt", detail);
        else
            ok &= check(version == JNI_VERSION_1_6 && !t.any && copies == others + 1 && nowLearnt == learnt + 1,
                        name + " succeeds and the runtime learns the library's loader", detail);
    }
    return ok;
}

std::vector<Invoke> g_invokes;

namespace {
HRESULT(__cdecl* g_realInvoke)(JNIEnv*, IDispatch*, DISPID, DISPPARAMS*, WORD, EXCEPINFO*, UINT*, VARIANT*) = nullptr;

// Stands in for the runtime's function in the bridge's import: it notes the call in g_invokes,
// then forwards everything unchanged and returns the real result. The note is made first, so it
// shows the arguments as they were passed in.
HRESULT __cdecl watch_invoke(JNIEnv* e, IDispatch* o, DISPID id, DISPPARAMS* p, WORD flags, EXCEPINFO* x, UINT* err,
                             VARIANT* r) {
    // firstNamed is 0 when there are no named arguments, so read it only if named is not 0; DISPID
    // 0 is also a valid value.
    Invoke s{id, flags, {}, p->cNamedArgs, p->cNamedArgs ? p->rgdispidNamedArgs[0] : 0};
    // IDispatch takes arguments last to first, so walking rgvarg backwards restores the order of
    // the call: for f(a, b) it holds b, a. The copies are shallow, and any string or interface in
    // them may be gone once the call has returned.
    for (UINT i = p->cArgs; i > 0; --i) s.args.push_back(p->rgvarg[i - 1]);
    g_invokes.push_back(s);
    return g_realInvoke(e, o, id, p, flags, x, err, r);
}
}  // namespace

// Hooks the bridge's import, so g_bridge must be loaded and set first. False means that the import
// was not found and nothing is watched.
bool watch_invokes() { return watch_import(g_bridge, "DOVedoLib18.dll", "dovedoInvokeHelper", g_realInvoke, &watch_invoke); }

// ---------------------------------------------------------------------------
// Java-side helpers

jclass class_of(const std::string& name) { return env->FindClass(name.c_str()); }

// Null when the class or its no-argument constructor is not found; an exception raised by the
// lookup is left pending for the caller to take.
jobject new_object(const std::string& cls) {
    jclass c = class_of(cls);
    if (!c) return nullptr;
    jmethodID init = env->GetMethodID(c, "<init>", "()V");
    return init ? env->NewObject(c, init) : nullptr;
}

jobject proxy(const std::string& name) { return new_object("com/msxml4/" + name); }
jstring js(const char* s) { return env->NewStringUTF(s); }
std::string text(jobject s) { return winjni::utf8(static_cast<jstring>(s)); }

// The Java side keeps the pointer as a signed int. Passing through uint32_t stops an address from
// 0x80000000 up from being sign-extended if uintptr_t is wider. No reference is added, so the
// caller must not release the result.
IUnknown* com(jobject proxy) {
    return reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(static_cast<uint32_t>(winjni::int_field(proxy, "comId"))));
}

jobject holder(IUnknown* p, const std::string& cls) {
    jobject o = new_object(cls);
    // The field is looked up in the base class that declares it, which serves every proxy class
    // too.
    env->SetIntField(o, env->GetFieldID(class_of("dovedo/JComObject"), "comId", "I"),
                     static_cast<jint>(reinterpret_cast<uintptr_t>(p)));
    return o;
}

// Release returns the count left after it, which is the count before the AddRef. A null pointer
// counts as 0.
ULONG refs(IUnknown* p) {
    if (!p) return 0;
    p->AddRef();
    return p->Release();
}

void release(jobject proxy) {
    if (proxy) runtime_native<void>("JComObject_release", env, proxy);
}

// The message is appended outside fmt, so its length limit does not apply there. For a
// JComException a null message is left out.
std::string Thrown::describe() const {
    if (!any) return "no exception";
    if (cls == "dovedo/JComException")
        return fmt("%s hresult %s scode %s description %s source %s", cls.c_str(), hex(hresult).c_str(),
                   hex(scode).c_str(), text(description).c_str(), text(source).c_str()) +
               (message == "<null>" ? "" : " \"" + message + "\"");
    return cls + " \"" + message + "\"";
}

Thrown take_exception() {
    Thrown t;
    jthrowable e = env->ExceptionOccurred();
    if (!e) return t;
    // Must come before the reads below: they use the VM, and calls made with an exception pending
    // are counted against the caller. The local reference e stays valid after the clearing.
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

// Takes the exception as well as describing it, so a second call in a row gives "".
std::string pending() {
    Thrown t = take_exception();
    return t.any ? "unexpected " + t.describe() : std::string();
}

// ---------------------------------------------------------------------------
// The runtime, a program's start and end, and the registry

RuntimeLog* g_log = nullptr;

// Must run before any library is loaded through the harness, as it creates the VM and sets env.
// Each class is defined before its methods or fields, since those are added to a class that
// already exists.
void start_java(std::initializer_list<const ClassFile*> libs) {
    winjni::init();
    env = winjni::env();
    for (const ClassFile* lib : libs) {
        winjni::add_proxy_package(lib->package.c_str());
        for (const auto& e : lib->enums) winjni::define_enum((lib->package + e.name).c_str());
        if (!lib->eventClass.empty()) {
            winjni::define_class(lib->eventClass.c_str(), "dovedo/JComEventListener");
            for (const auto& m : lib->eventMethods)
                winjni::define_method(lib->eventClass.c_str(), m.name.c_str(), m.signature.c_str());
        }
        for (const auto& r : lib->records) {
            std::string cls = lib->package + r.name;
            winjni::define_class(cls.c_str(), "java/lang/Object");
            for (const auto& f : r.fields) winjni::define_field(cls.c_str(), f.name.c_str(), f.signature.c_str());
        }
    }
}

namespace {
long g_weaksAfterLoad;  // the runtime's own weak references: its loader and its dovedo classes
}  // namespace

bool load_runtime(const std::wstring& folder, long* globalsAfterLoad) {
    g_runtime = LoadLibraryW((folder + L"DOVedoLib18.dll").c_str());
    if (!check(g_runtime != nullptr, "the runtime DOVedoLib18.dll loads", g_runtime ? "" : fmt("error %lu", GetLastError())))
        return false;
    // The name a 32-bit JVM asks for after "_JNI_OnLoad@8".
    auto onLoad = reinterpret_cast<jint(JNICALL*)(JavaVM*, void*)>(reinterpret_cast<void*>(GetProcAddress(g_runtime, "JNI_OnLoad")));
    auto log = reinterpret_cast<RuntimeLog* (*)()>(reinterpret_cast<void*>(GetProcAddress(g_runtime, "dovedo_runtime_log")));
    if (!check(onLoad && log, "the runtime exports JNI_OnLoad and its start-up log")) return false;
    g_log = log();
    const Play refusals[] = {
        {"on a JVM that does not tell which class loads a library", 17, false, "dovedo/JComObject", Outcome::Refused,
         "the JVM does not tell which class loads it"},
        {"on Java 8 outside a load", 8, true, nullptr, Outcome::Refused, "the JVM tells of no library being loaded"},
        {"on Java 17 outside a load", 17, true, nullptr, Outcome::Refused, "the JVM tells of no library being loaded"},
    };
    for (const Play& p : refusals) {
        jint version = play(nullptr, onLoad, p);
        Thrown t = take_exception();
        winjni::Tally kept = winjni::tally();
        check(refused_as(p, version, t, "DOVedoLib18.dll") && kept.weakRefs == 0 && kept.globalRefs == 0,
              std::string("the runtime's JNI_OnLoad ") + p.what + " fails naming it and keeps nothing",
              fmt("version %s, %s, %ld weak and %ld global references", hex(version).c_str(),
                  t.any ? t.describe().c_str() : "nothing pending", kept.weakRefs, kept.globalRefs));
    }
    jint version = play(nullptr, onLoad, {"on Java 17", 17, true, "dovedo/JComObject", Outcome::Learnt, nullptr});
    std::string p = pending();
    winjni::Tally loaded = winjni::tally();
    check(version == JNI_VERSION_1_6 && p.empty() && loaded.weakRefs == 1 && loaded.globalRefs == 0,
          "the runtime's JNI_OnLoad keeps the loader of the class that loads it, weakly, and nothing else",
          fmt("version %s, %ld weak and %ld global references%s%s", hex(version).c_str(), loaded.weakRefs,
              loaded.globalRefs, p.empty() ? "" : ", ", p.c_str()));
    // The members are looked up at their first use, here the field ID of comId; the boxes' classes are kept then.
    auto comId = reinterpret_cast<jfieldID (*)()>(reinterpret_cast<void*>(GetProcAddress(g_runtime, "dovedoGetComId")));
    jfieldID id = comId ? comId() : nullptr;
    *globalsAfterLoad = winjni::tally().globalRefs;
    g_weaksAfterLoad = winjni::tally().weakRefs;
    check(id && pending().empty() && *globalsAfterLoad == 6 && g_weaksAfterLoad == 4,
          "the runtime looks its classes and members up at their first use: three dovedo classes weakly, six boxes",
          fmt("%ld global and %ld weak references", *globalsAfterLoad, g_weaksAfterLoad));
    // As dovedo.JComVariant's constructor does: allocate the VARIANT through the runtime.
    winjni::on_construct("dovedo/JComVariant", [](JNIEnv* e, jobject v) {
        jclass cls = e->GetObjectClass(v);
        e->SetIntField(v, e->GetFieldID(cls, "ptr", "I"), runtime_native<jint>("JComVariant_alloc", e, cls));
    });
    return true;
}

// Keeps the trailing separator, so a file name can be appended directly: C:\t\a.exe gives C:\t\.
std::wstring module_folder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

bool start(int argc, char** argv, ClassFile* lib, long* globalsAfterLoad) {
    // Unbuffered output keeps the lines already printed when a later call crashes or ends the
    // program.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!check(argc == 2, "the program is given the class file", "usage: <program> <classes.tbl>")) return false;
    if (!check(read_class_file(argv[1], "com/msxml4/", lib), "the class file is read", argv[1])) return false;
    // The classes must be known before the runtime's JNI_OnLoad looks for its own, so the file is
    // read and the VM set up before the DLL is loaded.
    start_java({lib});
    return load_runtime(module_folder(), globalsAfterLoad);
}

void check_jni_use(long globalsAfterLoad) {
    winjni::Tally t = winjni::tally();
    // The runtime's own are those of its start; the proxy and enumeration classes it keeps, it keeps weakly.
    check(t.globalRefs == globalsAfterLoad, "no global reference is left beyond the runtime's own",
          fmt("%ld live, %ld after JNI_OnLoad", t.globalRefs, globalsAfterLoad));
    check(t.weakRefs == g_weaksAfterLoad + g_log->classesKept + g_log->loadersLearnt,
          "the runtime keeps each class it keeps, and each library's loader, by a weak reference",
          fmt("%ld weak references, %ld after its first use, %d classes kept, %d loaders learnt", t.weakRefs,
              g_weaksAfterLoad, g_log->classesKept, g_log->loadersLearnt));
    check(t.utfCharsHeld == 0 && t.arrayElementsHeld == 0, "every GetStringUTFChars and Get<Type>ArrayElements is released",
          fmt("%ld strings, %ld arrays held", t.utfCharsHeld, t.arrayElementsHeld));
    check(t.arrayOverruns == 0, "nothing is written past lent array elements", fmt("%ld releases found a write", t.arrayOverruns));
    check(t.callsWithPending == 0, "no JNI call is made with an exception pending",
          fmt("%ld calls, the first %s", t.callsWithPending, t.firstPendingCall ? t.firstPendingCall : "-"));
}

namespace {
std::wstring g_aliasKey;
}

// Anything already under this ProgID is deleted first, so the name must be the test's own. The key
// name is stored before any registry call, which lets remove_alias clean up after a failure too.
bool add_alias(const std::string& progId, const CLSID& clsid) {
    g_aliasKey = widen(progId);
    std::wstring sub = g_aliasKey + L"\\CLSID";
    // RegDeleteKeyW does not delete a key that has subkeys, so CLSID goes before its parent, here
    // and in remove_alias. The results are ignored because the keys usually do not exist yet.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, sub.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, g_aliasKey.c_str());
    HKEY key;
    // Creates the ProgID key on the way to its CLSID subkey. Volatile keys are not written to
    // disk.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    std::wstring value = widen(guid_text(clsid));
    // A null value name sets the key's default value, where CLSIDFromProgID looks. The size is in
    // bytes and includes the terminating null: 38 characters of GUID text make 39 * 2 = 78.
    LONG rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Works on the name stored by the latest add_alias, so it must follow one, and an earlier alias
// must be removed before the next is added.
void remove_alias() {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (g_aliasKey + L"\\CLSID").c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, g_aliasKey.c_str());
}

}  // namespace wintest
