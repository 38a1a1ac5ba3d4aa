// The Windows flavour against the recording stand-in servers (standin/servers),
// run under Wine: what no real server here can show. No editor control exists
// on this machine, and Wine's XML library lacks several early-bound forms, so
// recorders stand in for them. The program plays the JVM (standin/winjni),
// registers recorders as the class factories of the editor control's
// creatable classes, loads DOVedoLib18.dll, textbridge.dll and dombridge.dll
// from its own folder and calls their exports by their decorated names, as a
// 32-bit JVM does:
//   - every creatable class's natives and every interface's __JComLoad;
//   - the control's events in both modes, raised from a thread of the
//     server's own;
//   - members read from the libraries' member tables: every row of the
//     editor bridge, every early-bound row of the XML bridge, and the
//     late-bound rows of the XML bridge that bring a parameter, result or
//     invoke kind the others lack. A late-bound call is checked by the DISPID,
//     invoke flags and each argument's VARTYPE and value that the recorder
//     saw; an early-bound call by its slot and each raw stack word, and by
//     what the words point at while the call runs;
//   - each refusal and failure path of both frames, on one member each.
// Every thunk kind list, parameter kind and result kind that the tables hold
// must have run in a row that passed. One line per check, then
// "N passed, M failed".
//
// Usage: wine_recorders.exe <textbridge folder> <dombridge folder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "servers.h"

using namespace wintest;

namespace {

// ---------------------------------------------------------------------------
// The member tables

struct Iface;

struct Row {
    const Iface* iface;
    std::string method, invoke, result, where;
    std::vector<std::string> params, kinds;  // kinds: the thunk kinds of a vtable row
    int id = 0;                              // DISPID or vtable slot
    int omit = 0;
};

struct Iface {
    std::string name;
    bool vtable = false;
    std::vector<Row> rows;  // its own rows, in table order
};

struct Library {
    std::string name;
    ClassFile classes;
    std::vector<Iface> ifaces;
    HMODULE module = nullptr;

    const MapEntry* entry(const std::string& n) const {
        for (const auto& e : classes.map)
            if (e.name == n) return &e;
        return nullptr;
    }
    bool is_interface(const std::string& n) const { return entry(n) != nullptr; }
    bool is_enum(const std::string& n) const { return classes.enumeration(n) != nullptr; }
    const Record* record(const std::string& n) const {
        for (const auto& r : classes.records)
            if (r.name == n) return &r;
        return nullptr;
    }
};

// The files of `pattern` (a folder and a wildcard), sorted.
std::vector<std::string> files(const std::string& folder, const std::string& pattern, bool folders) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((folder + "\\" + pattern).c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        bool isFolder = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder == folders && d.cFileName[0] != '.') out.push_back(folder + "\\" + d.cFileName);
    } while (FindNextFileA(h, &d));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

bool read_member_table(const std::string& path, Library* lib) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line, stem = path.substr(path.find_last_of('\\') + 1);
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::istringstream t(line.substr(0, line.find('#')));
        std::vector<std::string> col;
        for (std::string c; t >> c;) col.push_back(c);
        if (col.empty()) continue;
        if (col[0] == "interface") {
            Iface i;
            i.name = col[1];
            i.vtable = col[2] == "vtable";
            lib->ifaces.push_back(i);
            continue;
        }
        if (lib->ifaces.empty() || col.size() < 5) return false;
        Row r;
        r.method = col[0];
        r.params = split_list(col[1]);
        r.id = std::atoi(col[2].c_str());
        r.result = col[4];
        r.where = fmt("%s:%d", stem.c_str(), n);
        if (lib->ifaces.back().vtable) r.kinds = split_list(col[3]);
        else r.invoke = col[3];
        for (size_t k = 5; k < col.size(); ++k)
            if (col[k].compare(0, 5, "omit=") == 0) r.omit = std::atoi(col[k].c_str() + 5);
        lib->ifaces.back().rows.push_back(r);
    }
    return true;
}

// A library's class file and every member table one folder below it.
bool read_library(const std::string& folder, const std::string& name, const std::string& package, Library* lib) {
    lib->name = name;
    if (!read_class_file((folder + "\\classes.tbl").c_str(), package, &lib->classes)) return false;
    for (const auto& sub : files(folder, "*", true))
        for (const auto& table : files(sub, "*.tbl", false))
            if (!read_member_table(table, lib)) return false;
    for (auto& i : lib->ifaces)
        for (auto& r : i.rows) r.iface = &i;
    return !lib->ifaces.empty();
}

// ---------------------------------------------------------------------------
// Kinds, as the frames name them

bool is_int(const std::string& p) { return p == "int" || p == "int/INT" || p == "int/UI4"; }

// The bridge's kind of a parameter; the frame's name comes first in features.
std::string param_kind(const Library& lib, const Row& r, size_t i) {
    const std::string& p = r.params[i];
    if (p == "String") return "String";
    if (p == "JComVariant") return r.iface->vtable && r.kinds[i] == "var" ? "VariantByValue" : "Variant";
    if (p == "JComObject" || lib.is_interface(p)) return "Iface";
    if (p == "int") return "Int";
    if (p == "int/INT") return "IntInt";
    if (p == "int/UI4") return "IntUI4";
    if (p == "boolean") return "Bool";
    if (p == "double") return "Double";
    if (p == "float") return "Float";
    if (p == "short") return "Char";
    if (p == "count") return "CharCount";
    if (p == "short[]") return "ShortArray";
    if (p == "int[]") return "IntArray";
    if (p == "String[]") return "StringArray";
    if (lib.is_enum(p)) return "Enum";
    if (lib.record(p)) return "Record";
    return "?" + p;
}

std::string result_kind(const Library& lib, const std::string& r) {
    static const std::map<std::string, std::string> kinds = {
        {"void", "Void"}, {"String", "StringResult"}, {"Object", "ObjectResult"}, {"boolean", "BoolResult"},
        {"int", "IntResult"}, {"float", "FloatResult"}, {"double", "DoubleResult"}, {"best", "BestResult"},
        {"JComObject", "BestResult"}};
    auto it = kinds.find(r);
    if (it != kinds.end()) return it->second;
    if (lib.is_interface(r)) return "IfaceResult";
    if (lib.is_enum(r)) return "EnumResult";
    return "?" + r;
}

// What a row brings to the coverage, each as "group: kind": its frame's
// parameter kinds and result kind, and its thunk kind list (vtable) or its
// invoke kind and left-out arguments (dispatch).
std::vector<std::string> features(const Library& lib, const Row& r) {
    std::string frame = r.iface->vtable ? "vtable " : "dispatch ";
    std::vector<std::string> f;
    for (size_t i = 0; i < r.params.size(); ++i) f.push_back(frame + "parameter: " + param_kind(lib, r, i));
    f.push_back(frame + "result: " + result_kind(lib, r.result));
    if (r.iface->vtable) f.push_back("thunk kind list: " + (r.kinds.empty() ? "-" : joined(r.kinds, ",")));
    else f.push_back("dispatch invoke: " + r.invoke);
    if (r.omit) f.push_back("dispatch arguments: left out");
    return f;
}

int words_of(const std::string& kind) { return kind == "r8" ? 2 : kind == "var" ? 4 : 1; }

// ---------------------------------------------------------------------------
// Calling an export with any list of 32-bit words, as the JVM pushes them

template <std::size_t>
using Word = uint32_t;

template <class R, std::size_t... I>
R call_words(void* fn, const uint32_t* w, std::index_sequence<I...>) {
    return reinterpret_cast<R(__stdcall*)(Word<I>...)>(fn)(w[I]...);
}

constexpr std::size_t kMaxWords = 16;

template <class R, std::size_t... N>
R call_any(void* fn, const std::vector<uint32_t>& w, std::index_sequence<N...>) {
    using Caller = R (*)(void*, const uint32_t*);
    static const Caller callers[] = {[](void* f, const uint32_t* x) -> R {
        return call_words<R>(f, x, std::make_index_sequence<N>{});
    }...};
    return callers[w.size()](fn, w.data());
}

struct Returned {
    uint32_t word = 0;  // EAX: an int, a reference, a boolean in its low byte
    double real = 0;    // ST0: a float or double result
};

Returned call_native(void* fn, const std::vector<uint32_t>& w, const std::string& result) {
    Returned r;
    auto seq = std::make_index_sequence<kMaxWords + 1>{};
    if (result == "void") call_any<void>(fn, w, seq);
    else if (result == "float") r.real = call_any<jfloat>(fn, w, seq);
    else if (result == "double") r.real = call_any<jdouble>(fn, w, seq);
    else r.word = call_any<uint32_t>(fn, w, seq);
    return r;
}

uint32_t word_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <class T = jobject>
T ref(uint32_t w) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(w));
}
using servers::double_bits;
using servers::float_bits;

std::string java_signature(const Library& lib, const std::string& p) {
    static const std::map<std::string, std::string> sigs = {
        {"String", "Ljava/lang/String;"}, {"JComVariant", "Ldovedo/JComVariant;"}, {"JComObject", "Ldovedo/JComObject;"},
        {"int", "I"}, {"int/INT", "I"}, {"int/UI4", "I"}, {"count", "I"}, {"boolean", "Z"}, {"double", "D"},
        {"float", "F"}, {"short", "S"}, {"short[]", "[S"}, {"int[]", "[I"}, {"String[]", "[Ljava/lang/String;"}};
    auto it = sigs.find(p);
    return it != sigs.end() ? it->second : "L" + lib.classes.package + p + ";";
}

// The decorated name of a member's export.
std::string export_name(const Library& lib, const Row& r) {
    std::string sig;
    unsigned bytes = 8;
    for (const auto& p : r.params) {
        sig += java_signature(lib, p);
        bytes += p == "double" ? 8 : 4;
    }
    std::string name = "Java_" + mangle(lib.classes.package + r.iface->name) + "_" + mangle(r.method);
    if (!r.params.empty()) name += "__" + mangle(sig);
    return fmt("_%s@%u", name.c_str(), bytes);
}

// ---------------------------------------------------------------------------
// The stand-in objects

IUnknown* g_lent = nullptr;   // the pointer that every interface argument lends
IUnknown* g_reply = nullptr;  // the object that interface results return

IUnknown* new_recorder(std::vector<IID> iids) { return static_cast<IDispatch*>(new servers::Recorder(std::move(iids))); }

// Words per slot of a vtable interface: -1 where it has no member.
std::vector<int> slot_words(const Iface& i) {
    std::vector<int> w(3, -1);
    for (const auto& r : i.rows) {
        if (static_cast<size_t>(r.id) >= w.size()) w.resize(r.id + 1, -1);
        int n = 0;
        for (const auto& k : r.kinds) n += words_of(k);
        w[r.id] = n;
    }
    return w;
}

// ---------------------------------------------------------------------------
// One row's run: the Java arguments, and what the member saw of them

struct Sample {
    std::vector<uint32_t> words;  // what the JVM pushes
    jint i = 0;                   // int, count, enumeration value, character unit; a boolean's truth
    double d = 0;
    float f = 0;
    std::wstring s;               // String, String[] element
    jobject obj = nullptr;        // proxy, variant, array, enumeration or record object
};

// What the hook read behind the words of one parameter during the call.
struct Behind {
    bool read = false;
    std::wstring text;              // a BSTR's or character's units
    VARTYPE vt = 0;
    int32_t value = 0;              // a VARIANT's lVal
    std::vector<int32_t> ints;      // record fields that are no strings
    std::vector<std::wstring> strs; // record fields that are strings
};

struct Run {
    const Library* lib;
    const Row* row;
    std::vector<Sample> samples;
    std::vector<Behind> behind;
};
Run* g_run = nullptr;

std::wstring bstr_text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(L"<null>"); }

const wchar_t kWritten = L'Q';  // the unit that the member writes into an out array

// Inside the member: reads what the words point at, and writes one unit and
// the count 1 through an out array pair. The count that the member is handed
// and whose buffer it writes into are the wrapper's business and not looked at.
void look_behind(void*, unsigned, const uint32_t* words, unsigned n) {
    Run& run = *g_run;
    unsigned w = 0;
    for (size_t i = 0; i < run.row->params.size() && w < n; ++i) {
        std::string kind = param_kind(*run.lib, *run.row, i);
        Behind& b = run.behind[i];
        void* p = ref<void*>(words[w]);
        if (p && (kind == "String" || kind == "Char" || kind == "Variant" || kind == "ShortArray" ||
                  kind == "IntArray" || kind == "Record")) {
            b.read = true;
            if (kind == "String") b.text = bstr_text(static_cast<BSTR>(p));
            if (kind == "Char") b.text.assign(static_cast<const wchar_t*>(p), 2);
            if (kind == "Variant") b.vt = static_cast<VARIANT*>(p)->vt, b.value = static_cast<VARIANT*>(p)->lVal;
            if (kind == "ShortArray") static_cast<OLECHAR*>(p)[0] = kWritten;
            if (kind == "IntArray") *static_cast<int*>(p) = 1;
            if (kind == "Record")
                for (const auto& f : run.lib->record(run.row->params[i])->fields) {
                    const unsigned char* at = static_cast<const unsigned char*>(p) + f.offset;
                    if (f.vt == VT_BSTR) {
                        BSTR s;
                        std::memcpy(&s, at, sizeof s);
                        b.strs.push_back(bstr_text(s));
                    } else {
                        int32_t x;
                        std::memcpy(&x, at, sizeof x);
                        b.ints.push_back(x);
                    }
                }
        }
        w += words_of(run.row->kinds[i]);
    }
}

std::wstring sample_text(int k) { return L"t\u00e9xt " + std::to_wstring(k); }

// The values of a record argument at position k: field n (from 1) an int, or a string.
int32_t record_int(int n, int k) { return 10 * n + k; }
std::string record_text(const RecordField& f) { return "field " + f.name; }

// UTF-8 of text without U+0000, which is modified UTF-8 as JNI reads it.
std::string utf8_of(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring jtext(jobject s) {
    if (!s) return L"<null>";
    jsize n = env->GetStringLength(static_cast<jstring>(s));
    std::wstring w(static_cast<size_t>(n), L'\0');
    env->GetStringRegion(static_cast<jstring>(s), 0, n, reinterpret_cast<jchar*>(&w[0]));
    return w;
}

// The Java argument at 1-based position k.
Sample make_sample(const Library& lib, const std::string& p, int k, int* booleans) {
    Sample s;
    const std::string pkg = lib.classes.package;
    if (p == "String") {
        s.s = sample_text(k);
        s.obj = js(utf8_of(s.s).c_str());
        s.words = {word_of(s.obj)};
    } else if (p == "JComVariant") {
        s.obj = new_object("dovedo/JComVariant");
        s.i = 700 + k;
        runtime_native<void>("JComVariant_setInt", env, s.obj, static_cast<jint>(VT_I4), s.i);
        s.words = {word_of(s.obj)};
    } else if (p == "JComObject" || lib.is_interface(p)) {
        s.obj = holder(g_lent, p == "JComObject" ? "dovedo/JComObject" : pkg + p);
        s.words = {word_of(s.obj)};
    } else if (is_int(p)) {
        s.i = k == 1 ? -5 : 1000 * k + 23;
        s.words = {static_cast<uint32_t>(s.i)};
    } else if (p == "count") {
        s.i = 1;
        s.words = {1};
    } else if (p == "boolean") {
        // Only the low byte of a jboolean's slot counts.
        s.i = (*booleans)++ % 2 == 0;
        s.words = {s.i ? 0x5A5A0001u : 0x5A5A0100u};
    } else if (p == "double") {
        s.d = 1.5 + 0.25 * k;
        auto b = static_cast<uint64_t>(double_bits(s.d));
        s.words = {static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32)};
    } else if (p == "float") {
        s.f = 0.1f * static_cast<float>(k);
        s.words = {static_cast<uint32_t>(float_bits(s.f))};
    } else if (p == "short") {
        // Only the low 16 bits of a jshort's slot count.
        s.i = 'A' + k - 1;
        s.words = {0xBEEF0000u | static_cast<uint32_t>(s.i)};
    } else if (p == "short[]") {
        s.obj = env->NewShortArray(1);
        jshort x = 'x';
        env->SetShortArrayRegion(static_cast<jshortArray>(s.obj), 0, 1, &x);
        s.words = {word_of(s.obj)};
    } else if (p == "int[]") {
        s.obj = env->NewIntArray(1);
        jint one = 1;
        env->SetIntArrayRegion(static_cast<jintArray>(s.obj), 0, 1, &one);
        s.words = {word_of(s.obj)};
    } else if (p == "String[]") {
        s.s = L"in " + std::to_wstring(k);
        s.obj = env->NewObjectArray(1, class_of("java/lang/String"), js(utf8_of(s.s).c_str()));
        s.words = {word_of(s.obj)};
    } else if (lib.is_enum(p)) {
        s.i = 3 + k;
        jclass c = class_of(pkg + p);
        s.obj = env->NewObject(c, env->GetMethodID(c, "<init>", "(I)V"), s.i);
        s.words = {word_of(s.obj)};
    } else if (const Record* rec = lib.record(p)) {
        s.obj = new_object(pkg + p);
        jclass c = env->GetObjectClass(s.obj);
        int n = 0;
        for (const auto& f : rec->fields) {
            ++n;
            jfieldID id = env->GetFieldID(c, f.name.c_str(), f.signature.c_str());
            if (f.vt == VT_BSTR) env->SetObjectField(s.obj, id, js(record_text(f).c_str()));
            else env->SetIntField(s.obj, id, record_int(n, k));
        }
        s.words = {word_of(s.obj)};
    }
    return s;
}

// The reply of a member: its result VARIANT, of the declared type.
VARIANT reply_value(const Library& lib, const std::string& r) {
    VARIANT v;
    VariantInit(&v);
    if (r == "String") v.vt = VT_BSTR, v.bstrVal = SysAllocString(L"r\u00e9sult");
    else if (r == "Object") v.vt = VT_BSTR, v.bstrVal = SysAllocString(L"object");
    else if (r == "boolean") v.vt = VT_BOOL, v.boolVal = 1;  // any nonzero VARIANT_BOOL is true
    else if (r == "int") v.vt = VT_I4, v.lVal = -77;
    else if (r == "float") v.vt = VT_R4, v.fltVal = 1.25f;
    else if (r == "double") v.vt = VT_R8, v.dblVal = -2.5e10;
    else if (lib.is_enum(r)) v.vt = VT_I4, v.lVal = 5;
    else if (r != "void") v.vt = VT_DISPATCH, v.pdispVal = static_cast<IDispatch*>(g_reply), g_reply->AddRef();
    return v;
}

char out_kind(const std::string& r) {
    static const std::map<std::string, char> kinds = {{"void", 0},     {"int", 'I'},    {"boolean", 'Z'}, {"float", 'F'},
                                                      {"double", 'D'}, {"String", 'L'}, {"Object", 'V'}};
    auto it = kinds.find(r);
    return it != kinds.end() ? it->second : 'P';
}

// The class of the proxy that a best-match result becomes: the first map entry the reply object answers.
std::string best_class(const Library& lib) {
    for (const auto& e : lib.classes.map) {
        void* q = nullptr;
        if (SUCCEEDED(g_reply->QueryInterface(e.iid, &q)) && q) {
            static_cast<IUnknown*>(q)->Release();
            return lib.classes.package + e.name;
        }
    }
    return "dovedo/JComObject";
}

// Compares the converted result with the reply; releases a proxy result. "" when it matches.
std::string check_result(const Library& lib, const Row& r, const Returned& got, ULONG replyRefs) {
    const std::string& res = r.result;
    if (res == "void") return "";
    if (res == "boolean") return (got.word & 0xFF) == 1 ? "" : fmt("boolean result %u", got.word & 0xFF);
    if (res == "int") return static_cast<int32_t>(got.word) == -77 ? "" : fmt("int result %ld", static_cast<long>(got.word));
    if (res == "float") return got.real == 1.25 ? "" : fmt("float result %g", got.real);
    if (res == "double") return got.real == -2.5e10 ? "" : fmt("double result %g", got.real);
    jobject o = ref(got.word);
    if (res == "String") return jtext(o) == L"r\u00e9sult" ? "" : "String result \"" + text(o) + "\"";
    if (res == "Object")
        return winjni::class_name(o) == "java/lang/String" && jtext(o) == L"object" ? "" : "Object result " + winjni::class_name(o);
    if (lib.is_enum(res)) {
        bool ok = winjni::class_name(o) == lib.classes.package + res && winjni::int_field(o, "value") == 5;
        return ok ? "" : "enumeration result " + winjni::class_name(o);
    }
    // An interface: the reference passes to the proxy, which the release gives back.
    std::string cls = res == "best" || res == "JComObject" ? best_class(lib) : lib.classes.package + res;
    std::string why;
    if (winjni::class_name(o) != cls || com(o) != g_reply) why = "result " + winjni::class_name(o) + " instead of " + cls;
    ULONG held = refs(g_reply);
    release(o);
    ULONG after = refs(g_reply);
    if (why.empty() && (held != replyRefs + 1 || after != replyRefs))
        why = fmt("the result's reference: %lu before, %lu with the proxy, %lu after its release", replyRefs, held, after);
    return why;
}

// After the call: what the Java arguments hold.
std::string check_java_after(const Library& lib, const Row& r, const Run& run) {
    for (size_t i = 0; i < r.params.size(); ++i) {
        std::string kind = param_kind(lib, r, i);
        const Sample& s = run.samples[i];
        // Element 0 holds what the member wrote, whether it wrote into the Java
        // array's elements or into a buffer of the wrapper's own copied back.
        if (kind == "ShortArray") {
            jshort x = 0;
            env->GetShortArrayRegion(static_cast<jshortArray>(s.obj), 0, 1, &x);
            if (x != kWritten) return fmt("short[] element 0 is %d after the call, not what the member wrote", x);
        } else if (kind == "IntArray") {
            jint x = 0;
            env->GetIntArrayRegion(static_cast<jintArray>(s.obj), 0, 1, &x);
            if (x != 1) return fmt("int[] element 0 is %ld after the call", static_cast<long>(x));
        } else if (kind == "StringArray") {
            std::wstring back = jtext(env->GetObjectArrayElement(static_cast<jobjectArray>(s.obj), 0));
            if (back != L"out") return "String[] element 0 is \"" + utf8_of(back) + "\" after the call";
        } else if (kind == "Record") {
            // The member leaves the record as it came, so the Java object holds
            // what it held whether or not the record is copied back to it.
            jclass c = env->GetObjectClass(s.obj);
            int n = 0;
            for (const auto& f : lib.record(r.params[i])->fields) {
                ++n;
                jfieldID id = env->GetFieldID(c, f.name.c_str(), f.signature.c_str());
                bool same = f.vt == VT_BSTR ? text(env->GetObjectField(s.obj, id)) == record_text(f)
                                            : env->GetIntField(s.obj, id) == record_int(n, static_cast<int>(i + 1));
                if (!same) return "record field " + f.name + " changed";
            }
        }
    }
    return "";
}

// A late-bound call as the recorder saw it.
std::string check_dispatch_call(const Library& lib, const Row& r, const Run& run, const servers::Call& c) {
    static const std::map<std::string, WORD> flags = {
        {"method", DISPATCH_METHOD}, {"get", DISPATCH_PROPERTYGET}, {"put", DISPATCH_PROPERTYPUT}, {"putref", DISPATCH_PROPERTYPUTREF}};
    bool put = r.invoke == "put" || r.invoke == "putref";
    size_t n = r.params.size() + r.omit;
    if (c.dispid != r.id || c.flags != flags.at(r.invoke)) return fmt("DISPID %ld flags %u", static_cast<long>(c.dispid), c.flags);
    if (c.cArgs != n || c.args.size() != n || c.argsNull != (n == 0) || c.resultNull)
        return fmt("%u arguments%s%s", c.cArgs, c.argsNull ? ", rgvarg null" : "", c.resultNull ? ", no result VARIANT" : "");
    if (c.cNamedArgs != (put ? 1u : 0u) || (put && c.named[0] != DISPID_PROPERTYPUT))
        return fmt("%u named arguments", c.cNamedArgs);
    for (int j = 0; j < r.omit; ++j)
        if (c.args[j].vt != VT_ERROR || static_cast<uint32_t>(c.args[j].bits) != static_cast<uint32_t>(DISP_E_PARAMNOTFOUND))
            return fmt("left-out argument %d: vt %u", j, c.args[j].vt);
    for (size_t i = 0; i < r.params.size(); ++i) {
        const servers::Arg& a = c.args[n - 1 - i];
        const Sample& s = run.samples[i];
        std::string kind = param_kind(lib, r, i);
        // Int, Variant (a copy of a VT_I4) and Enum travel as VT_I4.
        static const std::map<std::string, VARTYPE> vts = {
            {"String", VT_BSTR}, {"Iface", VT_DISPATCH}, {"IntInt", VT_INT}, {"IntUI4", VT_UI4}, {"Bool", VT_BOOL},
            {"Double", VT_R8},   {"Float", VT_R4},       {"StringArray", VT_BYREF | VT_BSTR}};
        auto known = vts.find(kind);
        VARTYPE vt = known != vts.end() ? known->second : static_cast<VARTYPE>(VT_I4);
        // The value field as the recorder reads it: a VT_BOOL's 16 bits signed, 32 bits unsigned for the others.
        int64_t bits = kind == "Iface" ? word_of(g_lent) : kind == "Bool" ? (s.i ? -1 : 0)
                     : kind == "Double" ? double_bits(s.d) : kind == "Float" ? float_bits(s.f)
                     : static_cast<uint32_t>(s.i);
        bool textual = kind == "String" || kind == "StringArray";
        bool ok = a.vt == vt && (textual ? a.hasText && std::wstring(a.text.begin(), a.text.end()) == s.s : a.bits == bits);
        if (!ok) return fmt("argument %zu (%s): vt %u, value 0x%llX", i + 1, kind.c_str(), a.vt, static_cast<unsigned long long>(a.bits));
    }
    return "";
}

// An early-bound call: the slot, each raw word, and what lay behind the words.
std::string check_vtable_call(const Library& lib, const Row& r, const Run& run, const servers::Call& c) {
    size_t words = 0;
    for (const auto& k : r.kinds) words += words_of(k);
    if (c.slot != static_cast<unsigned>(r.id) || c.args.size() != words) return fmt("slot %u with %zu words", c.slot, c.args.size());
    auto word = [&](size_t w) { return static_cast<uint32_t>(c.args[w].bits); };
    size_t w = 0;
    for (size_t i = 0; i < r.params.size(); ++i) {
        std::string kind = param_kind(lib, r, i);
        const Sample& s = run.samples[i];
        const Behind& b = run.behind[i];
        bool ok = true;
        if (kind == "Int" || kind == "CharCount") ok = word(w) == static_cast<uint32_t>(s.i);
        else if (kind == "Bool") ok = (word(w) & 0xFFFF) == (s.i ? 0xFFFFu : 0u);
        else if (kind == "Double") ok = static_cast<LONGLONG>(static_cast<uint64_t>(word(w + 1)) << 32 | word(w)) == double_bits(s.d);
        else if (kind == "Float") ok = word(w) == float_bits(s.f);
        else if (kind == "Iface") ok = word(w) == word_of(g_lent);
        else if (kind == "String") ok = b.read && b.text == s.s;
        else if (kind == "Char") ok = b.read && b.text.size() == 2 && b.text[0] == static_cast<wchar_t>(s.i) && b.text[1] == 0;
        else if (kind == "Variant") ok = b.read && b.vt == VT_I4 && b.value == s.i;
        else if (kind == "VariantByValue") ok = (word(w) & 0xFFFF) == VT_I4 && static_cast<int32_t>(word(w + 2)) == s.i;
        else if (kind == "ShortArray" || kind == "IntArray") ok = b.read;
        else if (kind == "Record") {
            const Record* rec = lib.record(r.params[i]);
            size_t strs = 0, ints = 0;
            int n = 0;
            for (const auto& f : rec->fields) {
                ++n;
                if (f.vt == VT_BSTR) ok = ok && strs < b.strs.size() && utf8_of(b.strs[strs++]) == record_text(f);
                else ok = ok && ints < b.ints.size() && b.ints[ints++] == record_int(n, static_cast<int>(i + 1));
            }
            ok = ok && b.read;
        } else ok = false;
        if (!ok) return fmt("argument %zu (%s, %s): word 0x%08lX", i + 1, kind.c_str(), r.kinds[i].c_str(), static_cast<unsigned long>(word(w)));
        w += words_of(r.kinds[i]);
    }
    if (r.result != "void" && word(w) == 0) return "a null result address";
    return "";
}

// How a call departs from the samples: the parameter at `at` (from 0) goes
// as null, or as an array of two elements.
struct Twist {
    int at = -1;
    bool null = true;
};

// Calls row r's export on `proxy` with a sample for each parameter; false
// (and why) when it cannot be called.
bool call_row(const Library& lib, const Row& r, jobject proxy, Run& run, Returned* got, std::string* why, Twist twist = {}) {
    void* fn = reinterpret_cast<void*>(GetProcAddress(lib.module, export_name(lib, r).c_str()));
    if (!fn) {
        *why = "no export " + export_name(lib, r);
        return false;
    }
    std::vector<uint32_t> words = {word_of(env), word_of(proxy)};
    int booleans = 0;
    for (size_t i = 0; i < r.params.size(); ++i) {
        run.samples.push_back(make_sample(lib, r.params[i], static_cast<int>(i + 1), &booleans));
        Sample& s = run.samples.back();
        if (static_cast<int>(i) == twist.at)
            s.words = {twist.null ? 0u : word_of(r.params[i] == "short[]" ? static_cast<jobject>(env->NewShortArray(2)) : env->NewIntArray(2))};
        words.insert(words.end(), s.words.begin(), s.words.end());
    }
    if (words.size() > kMaxWords) {
        *why = fmt("%zu words: more than the caller pushes", words.size());
        return false;
    }
    g_run = &run;
    *got = call_native(fn, words, r.result);
    g_run = nullptr;
    return true;
}

void free_samples(const Run& run) {
    for (const Sample& s : run.samples)
        if (s.obj && winjni::class_name(s.obj) == "dovedo/JComVariant")
            runtime_native<void>("JComVariant_free", env, class_of("dovedo/JComVariant"), winjni::int_field(s.obj, "ptr"));
}

// Later calls of the stand-in answer hr and, on success, the row's result.
void reply_for(const Library& lib, const Row& r, IUnknown* object, HRESULT hr) {
    servers::Reply reply;
    reply.hr = hr;
    reply.result = reply_value(lib, r.result);
    reply.hasByRefText = true;
    reply.byRefText = L"out";
    servers::object_of(object)->setReply(reply);
    VariantClear(&reply.result);
    if (r.iface->vtable) servers::set_slot_out(object, out_kind(r.result));
}

// Runs one row on a proxy bound to `object`; "" when everything matches.
std::string run_row(const Library& lib, const Row& r, jobject proxy, IUnknown* object) {
    reply_for(lib, r, object, S_OK);
    servers::Object* o = servers::object_of(object);
    size_t before = o->calls().size();
    ULONG replyRefs = refs(g_reply);
    Run run{&lib, &r, {}, std::vector<Behind>(r.params.size())};
    Returned got;
    std::string why;
    if (!call_row(lib, r, proxy, run, &got, &why)) return why;
    std::string p = pending();
    if (!p.empty()) return p;
    std::vector<servers::Call> calls = o->calls();
    if (calls.size() != before + 1) return fmt("%zu calls reached the server", calls.size() - before);
    why = r.iface->vtable ? check_vtable_call(lib, r, run, calls.back()) : check_dispatch_call(lib, r, run, calls.back());
    std::string result = check_result(lib, r, got, replyRefs);  // also releases a proxy result
    std::string after = check_java_after(lib, r, run);
    if (why.empty()) why = result.empty() ? after : result;
    free_samples(run);
    return why;
}

// A proxy of the interface bound to a new stand-in through the interface's own __JComLoad.
struct Bound {
    jobject proxy = nullptr, from = nullptr;
    IUnknown* object = nullptr;
};

Bound bind(const Library& lib, const Iface& i, bool report = true) {
    Bound b;
    const MapEntry* e = lib.entry(i.name);
    if (!e) {
        check(false, i.name + " is in " + lib.name + "'s interface map");
        return b;
    }
    IUnknown* object = i.vtable ? servers::new_slot_recorder({e->iid}, slot_words(i)) : new_recorder({e->iid});
    if (i.vtable) servers::set_slot_hook(object, &look_behind, nullptr);
    b.from = holder(object);  // takes over the first reference
    jobject proxy = new_object(lib.classes.package + i.name);
    std::string load = fmt("_Java_%s__1_1JComLoad@16", mangle(lib.classes.package + i.name).c_str());
    jboolean loaded = call_export<jboolean>(lib.module, load, env, proxy, b.from, static_cast<jboolean>(JNI_FALSE));
    std::string p = pending();
    bool ok = loaded == JNI_TRUE && com(proxy) == object && refs(object) == 2 && p.empty();
    if (report || !ok) check(ok, i.name + ".__JComLoad binds a proxy to its " + (i.vtable ? "slot recorder" : "recorder"), p);
    if (ok) {
        b.proxy = proxy;
        b.object = object;
    }
    return b;
}

void unbind(const Bound& b) {
    release(b.proxy);
    release(b.from);
}

// ---------------------------------------------------------------------------
// Coverage

std::set<std::string> g_inTables, g_ran;
int g_rows = 0;  // rows run

// Binds a proxy of the interface and runs the rows; one check per interface.
void run_interface(const Library& lib, const Iface& i, const std::vector<const Row*>& rows) {
    Bound b = bind(lib, i);
    if (!b.proxy) return;
    std::vector<std::string> wrong;
    for (const Row* r : rows) {
        ++g_rows;
        std::string why = run_row(lib, *r, b.proxy, b.object);
        if (why.empty())
            for (const auto& f : features(lib, *r)) g_ran.insert(f);
        else wrong.push_back(r->method + " (" + r->where + "): " + why);
    }
    std::string detail = fmt("%zu of %zu members", rows.size() - wrong.size(), rows.size());
    for (size_t k = 0; k < wrong.size() && k < 4; ++k) detail += "; " + wrong[k];
    check(wrong.empty(), i.name + ": each member reaches its " + (i.vtable ? "slot with its stack words" : "DISPID with its arguments") +
                             " and converts its result",
          detail);
    unbind(b);
}

// Every row of the interfaces that `everyRow` picks, and of the others the
// rows that bring a kind not run before; every row's kinds count as the
// tables' own.
void run_library(const Library& lib, bool (*everyRow)(const Iface&)) {
    std::set<std::string> planned = g_ran;
    for (const auto& i : lib.ifaces) {
        std::vector<const Row*> rows;
        for (const auto& r : i.rows) {
            bool fresh = false;
            for (const auto& f : features(lib, r)) {
                g_inTables.insert(f);
                fresh = planned.insert(f).second || fresh;
            }
            if (fresh || everyRow(i)) rows.push_back(&r);
        }
        if (!rows.empty() || (i.vtable && everyRow(i))) run_interface(lib, i, rows);
    }
}

void coverage() {
    std::vector<std::string> missing;
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& f : g_inTables) {
        if (!g_ran.count(f)) missing.push_back(f);
        size_t colon = f.find(": ");
        groups[f.substr(0, colon)].push_back(f.substr(colon + 2));
    }
    for (const auto& g : groups) {
        std::string list;
        for (const auto& x : g.second) list += (list.empty() ? "" : "; ") + x;
        note(fmt("%s (%zu): ", g.first.c_str(), g.second.size()) + list);
    }
    check(missing.empty(), "every thunk kind list, parameter kind, result kind and invoke kind of both tables ran in a passing row",
          fmt("%d rows ran; %zu kinds in the tables, %zu not run", g_rows, g_inTables.size(), missing.size()) +
              (missing.empty() ? "" : ": " + missing.front()));
}

// ---------------------------------------------------------------------------
// The editor bridge's classes and loads

Library g_text, g_dom;

// A CLSID of the test's own, under which "SorvendaEditCtrl2.Util" is registered before the library loads.
const CLSID kUtilRegistered = {0x0BADF00D, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B}};

struct Registered {
    servers::Factory* factory;
    CLSID clsid;
    DWORD cookie;
};
std::vector<Registered> g_factories;

std::vector<IID> dispatch_iids(const Library& lib) {
    std::vector<IID> v;
    for (const auto& e : lib.classes.map)
        if (!e.vtable) v.push_back(e.iid);
    return v;
}

bool load_text_bridge(const std::wstring& folder) {
    const Coclass* util = g_text.classes.coclass("Util");
    bool alias = util && add_alias(util->lookup, kUtilRegistered);
    g_text.module = LoadLibraryW((folder + L"textbridge.dll").c_str());
    remove_alias();
    if (!check(alias && g_text.module, "textbridge.dll loads, with one lookup name registered", g_text.module ? "" : fmt("error %lu", GetLastError())))
        return false;
    const RuntimeLog& log = *g_log;
    bool mapOk = log.iidMapCount == static_cast<int>(g_text.classes.map.size());
    for (size_t i = 0; mapOk && i < g_text.classes.map.size(); ++i)
        mapOk = IsEqualGUID(*log.iidMap[i].iid, g_text.classes.map[i].iid) &&
                log.iidMap[i].javaClass == g_text.classes.package + g_text.classes.map[i].name;
    check(mapOk, "process attach hands textbridge's interface map to the runtime", fmt("%d entries", log.iidMapCount));
    return run_on_load(g_text.module, "textbridge.dll", "com/vrelmo/sorvendaeditctrl2/ITextRange");
}

// Recorders as the class factories of the control's creatable classes,
// each under the CLSID its class creates from.
bool register_factories() {
    std::vector<IID> answered = dispatch_iids(g_text);
    answered.push_back(g_text.classes.eventIid);
    bool ok = true;
    for (const auto& c : g_text.classes.classes) {
        Registered r{new servers::Factory(answered), c.name == "Util" ? kUtilRegistered : c.builtin, 0};
        if (c.events) r.factory->events(g_text.classes.eventIid);
        HRESULT hr = CoRegisterClassObject(r.clsid, r.factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &r.cookie);
        ok = ok && SUCCEEDED(hr);
        g_factories.push_back(r);
    }
    return check(ok, "recorders are the class factories of the control's creatable classes", "CoRegisterClassObject");
}

template <class R, class... A>
R text_native(const std::string& cls, const std::string& method, A... args) {
    std::string symbol = fmt("_Java_%s_%s@%u", mangle(g_text.classes.package + cls).c_str(), mangle(method).c_str(), arg_bytes<A...>());
    return call_export<R>(g_text.module, symbol, args...);
}

jobject g_control = nullptr;  // the QelEditorCtrl proxy: the event source

void create_every_class() {
    for (size_t k = 0; k < g_text.classes.classes.size(); ++k) {
        const Coclass& c = g_text.classes.classes[k];
        std::string cls = g_text.classes.package + c.name;
        jclass jc = class_of(cls);
        std::string guid = text(text_native<jstring>(c.name, "__JComGetGUID", env, jc));
        jobject made = text_native<jobject>(c.name, "__JComNewObj", env, jc, jc);
        jobject o = new_object(cls);
        jboolean created = text_native<jboolean>(c.name, "__JComCreateObject", env, o, static_cast<jboolean>(JNI_FALSE));
        std::string p = pending();
        IUnknown* last = g_factories[k].factory->last();
        bool ok = guid == c.guidText && winjni::class_name(made) == cls && created == JNI_TRUE && p.empty() && last &&
                  com(o) == last && refs(last) == 1;
        check(ok, c.name + ": __JComGetGUID, __JComNewObj and __JComCreateObject through its factory",
              fmt("\"%s\", a new %s, created by the factory of %s", guid.c_str(), winjni::class_name(made).c_str(),
                  guid_text(g_factories[k].clsid).c_str()) + p);
        if (c.events) g_control = o;
        else release(o);
    }
    // A class without a no-argument constructor is allocated without one.
    const Coclass& first = g_text.classes.classes.front();
    jclass integer = class_of("java/lang/Integer");
    jobject allocated = text_native<jobject>(first.name, "__JComNewObj", env, class_of(g_text.classes.package + first.name), integer);
    std::string p = pending();
    check(winjni::class_name(allocated) == "java/lang/Integer" && p.empty(), "__JComNewObj of a class without a no-argument constructor", p);

    // The running instance: one registered, and one that is not running.
    const Coclass& second = g_text.classes.classes[1];
    IUnknown* running = new_recorder({});
    DWORD cookie = 0;
    HRESULT hr = RegisterActiveObject(running, second.builtin, ACTIVEOBJECT_STRONG, &cookie);
    jobject attached = new_object(g_text.classes.package + second.name);
    jboolean got = text_native<jboolean>(second.name, "__JComCreateObject", env, attached, static_cast<jboolean>(JNI_TRUE));
    p = pending();
    check(SUCCEEDED(hr) && got == JNI_TRUE && com(attached) == running && p.empty(),
          second.name + ".__JComCreateObject(true) takes the running instance", hex(hr) + p);
    release(attached);
    RevokeActiveObject(cookie, nullptr);
    running->Release();
    jobject none = holder(g_lent, g_text.classes.package + first.name);
    got = text_native<jboolean>(first.name, "__JComCreateObject", env, none, static_cast<jboolean>(JNI_TRUE));
    Thrown t = take_exception();
    check(got == JNI_FALSE && t.cls == "dovedo/JComException" && t.hresult == static_cast<jint>(MK_E_UNAVAILABLE) && com(none) == g_lent,
          first.name + ".__JComCreateObject(true) with none running throws the failure, comId unchanged", t.describe());
}

// The loads' refusals and the fallback to IDispatch.
void load_failures() {
    IUnknown* other = new_recorder({});
    jobject from = holder(other);
    jobject alert = holder(g_lent, g_text.classes.package + "IAlert");
    jboolean got = text_native<jboolean>("IAlert", "__JComLoad", env, alert, from, static_cast<jboolean>(JNI_FALSE));
    Thrown t = take_exception();
    check(got == JNI_FALSE && t.cls == "dovedo/JComException" && t.hresult == static_cast<jint>(E_NOINTERFACE) && com(alert) == g_lent,
          "IAlert.__JComLoad(false) of an object without the interface throws, comId unchanged", t.describe());
    got = text_native<jboolean>("IAlert", "__JComLoad", env, alert, from, static_cast<jboolean>(JNI_TRUE));
    std::string p = pending();
    check(got == JNI_TRUE && com(alert) == other && refs(other) == 2 && p.empty(), "IAlert.__JComLoad(true) falls back to IDispatch", p);
    release(alert);

    std::string events = g_text.classes.eventClass.substr(g_text.classes.package.size());
    jobject listener = holder(g_lent, g_text.classes.eventClass);
    got = text_native<jboolean>(events, "__JComLoad", env, listener, from, static_cast<jboolean>(JNI_FALSE));
    p = pending();
    check(got == JNI_FALSE && p.empty() && com(listener) == g_lent, events + ".__JComLoad of an object without it: false, nothing thrown", p);
    IUnknown* sinkLike = new_recorder({g_text.classes.eventIid});
    jobject sinkFrom = holder(sinkLike);
    got = text_native<jboolean>(events, "__JComLoad", env, listener, sinkFrom, static_cast<jboolean>(JNI_FALSE));
    p = pending();
    check(got == JNI_TRUE && com(listener) == sinkLike && p.empty(), events + ".__JComLoad of an object that answers it", p);
    release(listener);
    release(sinkFrom);
    release(from);
}

// ---------------------------------------------------------------------------
// The control's events, raised from a thread of the server's own

struct Raised {
    DISPID dispid;
    std::vector<VARIANT> args;  // rgvarg order
    SHORT byRef;
    bool named;
};

struct EventThread {
    servers::EventSource* source;
    std::vector<Raised>* events;
    DWORD id;
};

DWORD WINAPI raise_events(LPVOID p) {
    auto* t = static_cast<EventThread*>(p);
    t->id = GetCurrentThreadId();
    for (Raised& e : *t->events) {
        if (e.named) {
            t->source->raise(e.dispid, true);
            continue;
        }
        DISPPARAMS params = {e.args.empty() ? nullptr : e.args.data(), nullptr, static_cast<UINT>(e.args.size()), 0};
        t->source->raise(e.dispid, params);
    }
    return 0;
}

// The value of event argument `a` at position k, as COM passes it.
VARIANT event_arg(const std::string& a, int k, Raised& e, IUnknown* object) {
    VARIANT v;
    VariantInit(&v);
    if (a == "short&") v.vt = VT_BYREF | VT_I2, v.piVal = &e.byRef;
    else if (a == "short") v.vt = VT_I2, v.iVal = -1;
    else if (a == "int") v.vt = VT_I4, v.lVal = 4242;
    else if (a == "String") v.vt = VT_BSTR, v.bstrVal = SysAllocString((L"event text " + std::to_wstring(k)).c_str());
    else v.vt = VT_DISPATCH, v.pdispVal = static_cast<IDispatch*>(object);
    return v;
}

// The Java value an event argument should arrive as; "" when `got` is it.
std::string event_value_mismatch(const std::string& a, int k, jlong value, jobject boxed, bool server, IUnknown* object,
                                 const std::string& objectClass, std::vector<jobject>* proxies) {
    if (a == "short&" || a == "short" || a == "int") {
        jlong want = a == "short&" ? 13 : a == "short" ? -1 : 4242;
        if (server) {
            std::string cls = a == "int" ? "java/lang/Integer" : "java/lang/Short";
            if (winjni::class_name(boxed) != cls) return "boxed as " + winjni::class_name(boxed);
            value = winjni::int_field(boxed, "value");
        }
        return value == want ? "" : fmt("%s %lld", a.c_str(), static_cast<long long>(value));
    }
    if (a == "String") return jtext(boxed) == L"event text " + std::to_wstring(k) ? "" : "String \"" + text(boxed) + "\"";
    proxies->push_back(boxed);
    return winjni::class_name(boxed) == objectClass && com(boxed) == object ? "" : "object " + winjni::class_name(boxed);
}

void control_events() {
    const ClassFile& cf = g_text.classes;
    if (!g_control) {
        check(false, "the class file names an event source among the creatable classes");
        return;
    }
    auto* source = static_cast<servers::EventSource*>(static_cast<servers::Recorder*>(static_cast<IDispatch*>(com(g_control))));
    long globals = winjni::tally().globalRefs;
    std::string events = cf.eventClass.substr(cf.package.size());
    std::string dotted = cf.eventClass;
    std::replace(dotted.begin(), dotted.end(), '/', '.');
    winjni::define_method(cf.eventClass.c_str(), "JComOnEventError", "(Ljava/lang/String;Ljava/lang/String;)V");

    // Client mode: the listener's sink, connected by the runtime's __JComAdvise.
    jobject listener = new_object(cf.eventClass);
    jboolean made = text_native<jboolean>(events, "__JComEventListenerInit", env, listener);
    jint cookie = runtime_native<jint>("JComObject__1_1JComAdvise", env, g_control, listener);
    // Server mode: __RemoteEventAdd makes its own listener and connects it.
    jobject other = text_native<jobject>("QelEditorCtrl", "__RemoteEventAdd", env, g_control, js("com.msxml4.XMLDOMDocumentEvents"));
    auto pair = static_cast<jobjectArray>(text_native<jobject>("QelEditorCtrl", "__RemoteEventAdd", env, g_control, js(dotted.c_str())));
    std::string p = pending();
    jobject serverListener = pair ? env->GetObjectArrayElement(pair, 0) : nullptr;
    jobject boxedCookie = pair ? env->GetObjectArrayElement(pair, 1) : nullptr;
    jint serverCookie = boxedCookie ? winjni::int_field(boxedCookie, "value") : 0;
    if (!check(made == JNI_TRUE && cookie != 0 && !other && serverListener && serverCookie != 0 && source->sinks() == 2 && p.empty(),
               "a client-mode sink (__JComEventListenerInit) and a server-mode sink (__RemoteEventAdd) connect to the control",
               fmt("cookies %ld and %ld, %d sinks", static_cast<long>(cookie), static_cast<long>(serverCookie), source->sinks()) + p))
        return;

    // Every event of the table once, with the arguments of its row, then one with a named argument.
    IUnknown* object = new_recorder({g_text.entry("IAlert")->iid});
    std::vector<Raised> raised(cf.eventMethods.size());
    raised.reserve(raised.size() + 1);  // the by-reference arguments point into it
    for (size_t i = 0; i < cf.eventMethods.size(); ++i) {
        const EventMethod& m = cf.eventMethods[i];
        raised[i].dispid = m.dispid;
        raised[i].byRef = 13;
        raised[i].named = false;
        for (size_t k = m.args.size(); k-- > 0;) raised[i].args.push_back(event_arg(m.args[k], static_cast<int>(k + 1), raised[i], object));
    }
    raised.push_back({cf.eventMethods.front().dispid, {}, 0, true});
    winjni::clear_java_calls();
    EventThread t{source, &raised, 0};
    HANDLE h = CreateThread(nullptr, 0, raise_events, &t, 0, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    bool onlyRead = true;
    for (auto& e : raised) {
        onlyRead = onlyRead && (e.named || e.byRef == 13);
        for (auto& v : e.args)
            if (v.vt == VT_BSTR) VariantClear(&v);
    }
    std::string objectClass = cf.package + "IAlert";

    std::vector<jobject> proxies;
    for (const EventMethod& m : cf.eventMethods) {
        std::string client = "no call", server = "no call";
        for (const auto& c : winjni::java_calls()) {
            if (c.thread != t.id) continue;
            if (c.target == listener && c.method == m.name && c.signature == m.signature) {
                client.clear();
                for (size_t k = 0; k < m.args.size() && client.empty(); ++k)
                    client = event_value_mismatch(m.args[k], static_cast<int>(k + 1), c.values[k], c.refs[k], false, object, objectClass, &proxies);
            }
            if (c.target == g_control && c.method == "__JComServerEvent" && c.refs.size() == 3 && text(c.refs[1]) == m.name) {
                auto args = static_cast<jobjectArray>(c.refs[2]);
                server = text(c.refs[0]) != dotted ? "event class " + text(c.refs[0])
                         : env->GetArrayLength(args) != static_cast<jsize>(m.args.size()) ? "argument count"
                                                                                           : "";
                for (size_t k = 0; k < m.args.size() && server.empty(); ++k)
                    server = event_value_mismatch(m.args[k], static_cast<int>(k + 1), 0,
                                                  env->GetObjectArrayElement(args, static_cast<jsize>(k)), true, object, objectClass, &proxies);
            }
        }
        check(client.empty() && server.empty(), fmt("event %s (DISPID %ld) from the server's thread reaches both modes", m.name.c_str(), static_cast<long>(m.dispid)),
              "client: " + (client.empty() ? std::string("called") : client) + "; server: " + (server.empty() ? std::string("handed over") : server));
    }
    const EventMethod& first = cf.eventMethods.front();
    size_t reports = 0;
    for (const auto& c : winjni::java_calls())
        if (c.target == listener && c.method == "JComOnEventError" && c.refs.size() == 2 && text(c.refs[0]) == first.name &&
            text(c.refs[1]) == "Event calls with named parameters are not supported.")
            ++reports;
    check(reports == 1, "an event with a named argument is reported to the client-mode listener", fmt("%zu reports", reports));
    check(onlyRead, "a by-reference event argument is only read");
    check(winjni::tally().callsWithPending == 0, "the sinks make no JNI call with an exception pending on the event thread",
          fmt("%ld calls", winjni::tally().callsWithPending));
    note(fmt("the runtime attached %ld event threads and detached %ld when they ended", winjni::tally().threadsAttached,
             winjni::tally().threadsDetached));

    for (jobject o : proxies) release(o);
    check(refs(object) == 1, "the event's interface argument keeps no reference beyond its proxies", fmt("%lu references", refs(object)));
    object->Release();
    runtime_native<void>("JComObject__1_1JComUnadvise", env, g_control, listener, cookie);
    runtime_native<void>("JComObject__1_1JComUnadvise", env, g_control, serverListener, serverCookie);
    runtime_native<void>("JComEventListener__1_1JComReleaseSink", env, listener);
    runtime_native<void>("JComEventListener__1_1JComReleaseSink", env, serverListener);
    p = pending();
    long after = winjni::tally().globalRefs;
    check(source->sinks() == 0 && after == globals && p.empty(), "both sinks let go: their global references are deleted",
          fmt("%d sinks, %ld global references, %ld before", source->sinks(), after, globals) + p);
}

// __RemoteEventAdd whose result array cannot be made: the connection is
// undone through the source class's Java method __JComUnadvise (recorded
// here, not run), the sink's first reference goes, and the allocation's
// exception goes on.
void remote_event_add_without_memory() {
    auto* source = static_cast<servers::EventSource*>(static_cast<servers::Recorder*>(static_cast<IDispatch*>(com(g_control))));
    std::string dotted = g_text.classes.eventClass;
    std::replace(dotted.begin(), dotted.end(), '/', '.');
    long globals = winjni::tally().globalRefs, pendingCalls = winjni::tally().callsWithPending;
    int sinks = source->sinks();
    winjni::clear_java_calls();
    winjni::fail_object_arrays(1);
    jobject pair = text_native<jobject>("QelEditorCtrl", "__RemoteEventAdd", env, g_control, js(dotted.c_str()));
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    winjni::fail_object_arrays(0);
    const winjni::JavaCall* undo = nullptr;
    for (const auto& c : winjni::java_calls())
        if (c.target == g_control && c.method == "__JComUnadvise" && c.refs.size() == 2) undo = &c;
    jobject listener = undo ? undo->refs[0] : nullptr;
    jint cookie = undo ? static_cast<jint>(undo->values[1]) : 0;
    check(!pair && winjni::class_name(thrown) == "java/lang/OutOfMemoryError" && undo &&
              winjni::class_name(listener) == "dovedo/JComEventListener" && cookie != 0 &&
              winjni::tally().callsWithPending == pendingCalls,
          "__RemoteEventAdd without memory for its result undoes the connection through __JComUnadvise",
          fmt("result %p, exception %s, undone %s", static_cast<void*>(pair), winjni::class_name(thrown).c_str(), undo ? "yes" : "no"));
    // The Java method would run the runtime's native: run it, and the sink is gone with its global references.
    if (listener) runtime_native<void>("JComObject__1_1JComUnadvise", env, g_control, listener, cookie);
    std::string p = pending();
    check(source->sinks() == sinks && winjni::tally().globalRefs == globals && p.empty(),
          "once undone, nothing of the sink is left", fmt("%d sinks, %d before; %ld global references, %ld before",
                                                          source->sinks(), sinks, winjni::tally().globalRefs, globals) + p);
}

// ---------------------------------------------------------------------------
// The frames' refusals and failures, on one member of each kind

const Row* find_row(const Library& lib, const std::string& iface, const std::string& method) {
    for (const auto& i : lib.ifaces)
        for (const auto& r : i.rows)
            if (i.name == iface && r.method == method) return &r;
    return nullptr;
}

// Calls the row with the twist on a bound proxy (or on an unbound one) with
// the stand-in answering `hr`; checks what Java sees and how many calls
// reached the stand-in.
void failure(const Library& lib, const std::string& iface, const std::string& method, bool bound, Twist twist, HRESULT hr,
             const servers::Reply* excep, const std::string& cls, const std::string& message, size_t calls,
             const std::string& name) {
    const Row* r = find_row(lib, iface, method);
    if (!r) {
        check(false, name, "no row " + iface + "." + method);
        return;
    }
    Bound b = bind(lib, *r->iface, false);
    if (!b.proxy) return;
    reply_for(lib, *r, b.object, hr);
    if (excep) servers::object_of(b.object)->setReply(*excep);
    jobject proxy = bound ? b.proxy : new_object(lib.classes.package + iface);
    servers::Object* o = servers::object_of(b.object);
    size_t before = o->calls().size();
    Run run{&lib, r, {}, std::vector<Behind>(r->params.size())};
    Returned got;
    std::string why;
    bool called = call_row(lib, *r, proxy, run, &got, &why, twist);
    Thrown t = take_exception();
    free_samples(run);
    size_t reached = o->calls().size() - before;
    bool failureValue = got.word == 0 && got.real == 0;
    bool excepOk = !excep || (t.scode == excep->scode && jtext(t.description) == std::wstring(excep->description.begin(), excep->description.end()) &&
                              jtext(t.source) == std::wstring(excep->source.begin(), excep->source.end()));
    bool thrownOk = t.cls == cls && (cls == "dovedo/JComException" && message.empty() ? t.hresult == static_cast<jint>(hr) : t.message == message);
    check(called && thrownOk && excepOk && failureValue && reached == calls, name,
          why + t.describe() + fmt(", %zu calls reached the stand-in, result word 0x%08lX", reached, static_cast<unsigned long>(got.word)));
    unbind(b);
}

void failure_paths() {
    const std::string npe = "java/lang/NullPointerException", jcom = "dovedo/JComException";
    failure(g_text, "IAudioPlayer", "getPlaybackSpeed", false, {}, S_OK, nullptr, npe, "Uninitialized JComObject", 0,
            "an early-bound float getter on an unbound proxy: 0.0 and \"Uninitialized JComObject\"");
    failure(g_text, "IAudioPlayer", "ReplaceAudio", true, {2}, S_OK, nullptr, npe, "Null Argument", 0,
            "an early-bound member with a null interface argument: \"Null Argument\", no call");
    failure(g_text, "IQelEditorCtrl", "SaveDocumentSetAsXmlString", true, {}, E_FAIL, nullptr, jcom, "", 1,
            "an early-bound String getter that fails: its HRESULT thrown, no EXCEPINFO, null");
    failure(g_text, "IAlert", "GetName", false, {}, S_OK, nullptr, npe, "Uninitialized JComObject", 0,
            "a late-bound getter on an unbound proxy: null and \"Uninitialized JComObject\"");
    failure(g_text, "IScriptEngine", "registerObject", true, {1}, S_OK, nullptr, npe, "Argument 2 is null", 0,
            "a late-bound member with a null interface argument: \"Argument 2 is null\", no call");
    servers::Reply excep;
    excep.hr = DISP_E_EXCEPTION;
    excep.fillException = true;
    excep.scode = E_INVALIDARG;
    excep.source = L"the stand-in";
    excep.description = L"r\u00e9fus\u00e9";
    failure(g_text, "IAlert", "GetName", true, {}, DISP_E_EXCEPTION, &excep, jcom, "", 1,
            "a late-bound call that fails: its HRESULT, scode, source and description thrown, null");
    failure(g_dom, "IMXNamespaceManager", "getDeclaredPrefix", true, {1}, S_OK, nullptr, npe,
            "Array of length 1 must be passed to retrieve out parameters, found null.", 0, "a null short[] out array, no call");
    failure(g_dom, "IMXNamespaceManager", "getDeclaredPrefix", true, {2, false}, S_OK, nullptr, jcom,
            "Array of length 1 must be passed for OUT parameters", 0, "an int[] out array of two elements, no call");
}

bool any_interface(const Iface&) { return true; }
bool early_bound(const Iface& i) { return i.vtable; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::fprintf(stderr, "usage: wine_recorders <textbridge folder> <dombridge folder>\n");
        return 2;
    }
    bool read = read_library(argv[1], "textbridge", "com/vrelmo/sorvendaeditctrl2/", &g_text) &&
                read_library(argv[2], "dombridge", "com/msxml4/", &g_dom);
    if (!check(read, "both libraries' class files and member tables are read", fmt("%zu and %zu interfaces", g_text.ifaces.size(), g_dom.ifaces.size())))
        return finish();
    start_java({&g_text.classes, &g_dom.classes});
    servers::javaVm = winjni::vm();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    std::wstring folder = module_folder();
    long globals = 0;
    if (!load_runtime(folder, &globals)) return finish();
    if (!load_text_bridge(folder)) return finish();
    g_dom.module = LoadLibraryW((folder + L"dombridge.dll").c_str());
    if (!check(g_dom.module != nullptr, "dombridge.dll loads beside it")) return finish();
    if (!run_on_load(g_dom.module, "dombridge.dll", "com/msxml4/IXMLDOMDocument"))
        return finish();

    g_lent = new_recorder({});
    // Interface results return this object; best matches find it by IUtil and IXMLDOMNode.
    g_reply = new_recorder({g_text.entry("IUtil")->iid, g_dom.entry("IXMLDOMNode")->iid});

    if (register_factories()) {
        create_every_class();
        load_failures();
        control_events();
        remote_event_add_without_memory();
    }
    run_library(g_text, &any_interface);
    run_library(g_dom, &early_bound);
    coverage();
    failure_paths();

    if (g_control) release(g_control);
    for (const auto& r : g_factories) {
        CoRevokeClassObject(r.cookie);
        r.factory->Release();
    }
    check(refs(g_lent) == 1, "interface arguments are lent: no reference added or released", fmt("%lu references", refs(g_lent)));
    check(refs(g_reply) == 1, "every interface result's reference went to its proxy", fmt("%lu references", refs(g_reply)));
    g_lent->Release();
    g_reply->Release();
    check(servers::liveObjects == 0, "every stand-in object is gone once its proxies are released",
          fmt("%ld left", static_cast<long>(servers::liveObjects)));
    check_jni_use(globals);
    return finish();
}
