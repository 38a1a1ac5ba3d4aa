// The stream, schema and transport interfaces of the XML bridge against the
// system's own XML library under Wine, through dombridge.dll's exports and
// the project's JNI environment only: the MX writer and attributes, the SAX
// reader in both forms with content handlers of the test's own, the
// namespace managers, the HTTP requests against a server of the test's own
// on 127.0.0.1, XSLT, and the enumeration classes' constants against the
// library's type library. Every failing call is compared with the same call
// made directly through COM.
//
// Wine is not the library the bridge is written for, and the bridge follows
// its own member tables, not Wine: where Wine cannot serve a check, the check
// is left out with a comment that names the Wine behaviour.
//
// Usage: wine_stream.exe <dombridge/classes.tbl>
#include <winsock2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "harness.h"

using namespace wintest;

namespace {

// The library's class file.
ClassFile g_lib;

// ---------------------------------------------------------------------------
// Java-side helpers

// A proxy of interface `iface` bound by its __JComLoad to what `other` holds; null when the load fails.
jobject bind(const std::string& iface, jobject other) {
    jobject p = proxy(iface);
    jboolean ok = bridge<jboolean>(mangle(iface) + "__1_1JComLoad", env, p, other, static_cast<jboolean>(JNI_FALSE));
    Thrown t = take_exception();
    if (ok == JNI_TRUE && !t.any) return p;
    note(iface + ".__JComLoad failed: " + t.describe());
    return nullptr;
}

// A proxy of interface `iface` bound to `p`, a pointer that the test holds.
jobject bind_to(const std::string& iface, IUnknown* p) {
    p->AddRef();  // the holder's, given back by its release
    jobject h = holder(p);
    jobject bound = bind(iface, h);
    release(h);
    return bound;
}

// A new object of creatable class `cls` and a proxy of `iface` on it.
jobject create(const std::string& cls, const std::string& iface) {
    jobject o = proxy(cls);
    jboolean made = bridge<jboolean>(mangle(cls) + "__1_1JComCreateObject", env, o, static_cast<jboolean>(JNI_FALSE));
    std::string p = pending();
    if (made != JNI_TRUE || !p.empty()) {
        note(cls + ".__JComCreateObject failed: " + p);
        return nullptr;
    }
    jobject bound = bind(iface, o);
    release(o);
    return bound;
}

// dovedo.JComVariant objects of one part of the test, freed at its end.
struct Variants {
    std::vector<jobject> made;
    jobject fresh() {
        jobject v = new_object("dovedo/JComVariant");
        made.push_back(v);
        return v;
    }
    jobject str(const char* s) {
        jobject v = fresh();
        runtime_native<void>("JComVariant_setString", env, v, js(s));
        return v;
    }
    jobject of(VARTYPE vt, jint x) {
        jobject v = fresh();
        runtime_native<void>("JComVariant_setInt", env, v, static_cast<jint>(vt), x);
        return v;
    }
    jobject object(jobject o) {
        jobject v = fresh();
        runtime_native<void>("JComVariant_setObject", env, v, o);
        return v;
    }
    // VT_UNKNOWN, holding a reference of its own: the stand-in's JComVariant of a
    // proxy is VT_DISPATCH, which Wine's writer refuses as an output (E_NOTIMPL).
    jobject unknown(IUnknown* p) {
        p->AddRef();
        return of(VT_UNKNOWN, static_cast<jint>(reinterpret_cast<uintptr_t>(p)));
    }
    ~Variants() {
        for (jobject v : made) runtime_native<void>("JComVariant_free", env, class_of("dovedo/JComVariant"), winjni::int_field(v, "ptr"));
    }
};

VARIANT* variant_of(jobject v) {
    return reinterpret_cast<VARIANT*>(static_cast<uintptr_t>(static_cast<uint32_t>(winjni::int_field(v, "ptr"))));
}

jobjectArray strings(std::initializer_list<const char*> items) {
    auto a = env->NewObjectArray(static_cast<jsize>(items.size()), class_of("java/lang/String"), nullptr);
    jsize i = 0;
    for (const char* s : items) env->SetObjectArrayElement(a, i++, s ? js(s) : nullptr);
    return a;
}

std::string element0(jobjectArray a) { return text(env->GetObjectArrayElement(a, 0)); }

jshortArray shorts(jsize n, jshort v) {
    jshortArray a = env->NewShortArray(n);
    for (jsize i = 0; i < n; ++i) env->SetShortArrayRegion(a, i, 1, &v);
    return a;
}

jintArray ints(jint v) {
    jintArray a = env->NewIntArray(1);
    env->SetIntArrayRegion(a, 0, 1, &v);
    return a;
}

jshort short0(jshortArray a) {
    jshort v = 0;
    env->GetShortArrayRegion(a, 0, 1, &v);
    return v;
}

jint int0(jintArray a) {
    jint v = 0;
    env->GetIntArrayRegion(a, 0, 1, &v);
    return v;
}

jobject enumeration(const std::string& cls, jint value) {
    jclass c = class_of("com/msxml4/" + cls);
    return env->NewObject(c, env->GetMethodID(c, "<init>", "(I)V"), value);
}

// The value of constant `name` of enumeration `cls` in the class file.
long constant(const std::string& cls, const std::string& name) {
    if (const Enumeration* e = g_lib.enumeration(cls))
        for (const auto& c : e->constants)
            if (c.first == name) return c.second;
    check(false, "the class file defines " + cls + "." + name);
    return 0;
}

jshort unit(char c) { return static_cast<jshort>(c); }

// A bridge call whose exception, if any, is taken and added to `thrown`, so
// that no later call runs with it pending.
template <class R, class... A>
R call(std::string* thrown, const std::string& member, A... args) {
    if constexpr (std::is_void_v<R>) {
        bridge<void>(member, env, args...);
        *thrown += pending();
    } else {
        R r = bridge<R>(member, env, args...);
        *thrown += pending();
        return r;
    }
}

// ---------------------------------------------------------------------------
// The same calls made directly through COM

struct Direct {
    HRESULT hr;
    SCODE scode;
};

// A late-bound call as the bridge makes it: arguments in Java order, a put
// with its one named argument; the argument VARIANTs are cleared after it.
Direct direct_invoke(IUnknown* object, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO excep = {};
    UINT argErr = 0;
    VARIANT ignored;
    VariantInit(&ignored);
    HRESULT hr = static_cast<IDispatch*>(object)->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                                        result ? result : &ignored, &excep, &argErr);
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    VariantClear(&ignored);
    for (auto& v : args) VariantClear(&v);
    return {hr, excep.scode};
}

// A method with one in-out string, as the bridge sends an in-out String[].
Direct direct_in_out(IUnknown* object, DISPID id, const wchar_t* s) {
    BSTR b = SysAllocString(s);
    VARIANT ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &b;
    Direct d = direct_invoke(object, id, DISPATCH_METHOD, {ref});
    SysFreeString(b);
    return d;
}

// An early-bound call through vtable slot `slot`, as the bridge's thunks make it.
template <class... A>
HRESULT direct_slot(IUnknown* object, int slot, A... args) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, A...);
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot])(object, args...);
}

VARIANT vstr(const wchar_t* s) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

VARIANT vint(VARTYPE vt, LONG x) {
    VARIANT v;
    v.vt = vt;
    v.lVal = x;
    return v;
}

// With a reference of its own, which clearing the VARIANT gives back.
VARIANT vdisp(IUnknown* p) {
    p->AddRef();
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = static_cast<IDispatch*>(p);
    return v;
}

VARIANT vmissing() {
    VARIANT v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// A call through the bridge that failed, against the same call made
// directly: the Java exception carries the server's own HRESULT and, for a
// late-bound call, the scode of its EXCEPINFO (a vtable call has none).
void check_failure(const std::string& what, const Thrown& t, const Direct& d, bool lateBound) {
    SCODE scode = lateBound ? d.scode : 0;
    check(FAILED(d.hr) && t.cls == "dovedo/JComException" && t.hresult == d.hr && t.scode == scode,
          what + " fails as the same call made directly",
          fmt("directly %s scode %s; Java sees ", hex(d.hr).c_str(), hex(scode).c_str()) + t.describe());
}

// ---------------------------------------------------------------------------
// The late-bound calls watched (g_invokes): what each argument VARIANT held.

std::string sent_args(const Invoke& s) {
    std::string out;
    for (const auto& v : s.args) out += fmt(" vt %u value %s", v.vt, hex(v.vt == VT_ERROR ? v.scode : v.lVal).c_str());
    return out;
}

// ---------------------------------------------------------------------------
// COM objects of the test's own

// The early-bound content handler: slots 3-13 in the order of its member table.
struct SaxContentHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE putDocumentLocator(IUnknown* locator) = 0;
    virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
    virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
    virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) = 0;
    virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) = 0;
    virtual HRESULT STDMETHODCALLTYPE startElement(const wchar_t* uri, int uriLength, const wchar_t* local, int localLength,
                                                   const wchar_t* qname, int qnameLength, IUnknown* attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE endElement(const wchar_t* uri, int uriLength, const wchar_t* local, int localLength,
                                                 const wchar_t* qname, int qnameLength) = 0;
    virtual HRESULT STDMETHODCALLTYPE characters(const wchar_t* chars, int length) = 0;
    virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) = 0;
    virtual HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) = 0;
    virtual HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) = 0;
};

// The Automation content handler: its own members after IDispatch's, in the order of its member table.
struct VbSaxContentHandler : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE putref_documentLocator(IDispatch* locator) = 0;
    virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
    virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
    virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(BSTR*, BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE startElement(BSTR* uri, BSTR* local, BSTR* qname, IDispatch* attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE endElement(BSTR*, BSTR*, BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE characters(BSTR* chars) = 0;
    virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE processingInstruction(BSTR*, BSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE skippedEntity(BSTR* name) = 0;
};

// IUnknown of an object with one interface `I` (and IDispatch when `I` is dual).
template <class I>
struct Unknown : I {
    IID iid;
    LONG count = 1;
    explicit Unknown(const IID& i) : iid(i) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID r, void** out) override {
        bool dual = std::is_base_of<IDispatch, I>::value;
        if (IsEqualIID(r, IID_IUnknown) || IsEqualIID(r, iid) || (dual && IsEqualIID(r, IID_IDispatch))) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count); }
    ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&count); }  // on the test's stack
};

// IDispatch of a dual object of the test's own, by the library's type
// information for its interface, so that a late-bound call reaches its vtable.
template <class I>
struct Dual : Unknown<I> {
    ITypeInfo* info = nullptr;
    explicit Dual(const IID& i) : Unknown<I>(i) {}
    ~Dual() {
        if (info) info->Release();
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = info ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        *out = info;
        if (!info) return E_NOTIMPL;
        info->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
        return info ? DispGetIDsOfNames(info, names, n, ids) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* r, EXCEPINFO* x,
                                     UINT* err) override {
        return info ? DispInvoke(static_cast<I*>(this), info, id, flags, p, r, x, err) : E_NOTIMPL;
    }
};

IID iid_of(const char* name) {
    for (const auto& e : g_lib.map)
        if (e.name == name) return e.iid;
    check(false, std::string("the interface map holds ") + name);
    return GUID_NULL;
}

std::string units(const wchar_t* s, int n) {
    std::wstring w(s ? s : L"", s ? static_cast<size_t>(n) : 0);
    return narrow(w.c_str());
}

// ---------------------------------------------------------------------------
// The enumeration classes' constants against the library's type library.
// The schema object model that returns the schema enumerations cannot be
// reached on Wine: its schema collection numbers add, get, remove, length and
// addCollection 3, 4, 5, 6 and 8, so the bridge's calls land on other members.

ITypeLib* g_typeLib = nullptr;

std::string type_name(ITypeInfo* info) {
    BSTR name = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    std::string s = narrow(name);
    SysFreeString(name);
    return s;
}

// The enumeration that a class is named after: through an alias of that
// name, or as the enumeration's own name with the tag prefixes "_" or "tag"
// (Wine's library has no aliases; its enumerations carry the tag names).
ITypeInfo* find_enum(const std::string& name) {
    UINT n = g_typeLib->GetTypeInfoCount();
    for (UINT i = 0; i < n; ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(g_typeLib->GetTypeInfo(i, &info))) continue;
        TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        std::string own = type_name(info);
        TYPEKIND kind = attr->typekind;
        TYPEDESC alias = attr->tdescAlias;
        info->ReleaseTypeAttr(attr);
        if (kind == TKIND_ENUM && (own == name || own == "_" + name || own == "tag" + name)) return info;
        ITypeInfo* target = nullptr;
        if (kind == TKIND_ALIAS && own == name && alias.vt == VT_USERDEFINED &&
            SUCCEEDED(info->GetRefTypeInfo(alias.hreftype, &target))) {
            info->Release();
            return target;
        }
        info->Release();
    }
    return nullptr;
}

void enumerations() {
    HRESULT hr = LoadRegTypeLib(kLibid, 4, 0, 0, &g_typeLib);
    if (!check(SUCCEEDED(hr), "the XML library's type library 4.0 is registered", "LoadRegTypeLib " + hex(hr))) return;
    for (const auto& e : g_lib.enums) {
        std::string name = e.name + "'s constants are the type library's, every one";
        ITypeInfo* info = find_enum(e.name);
        if (!info) {
            check(false, name, "the type library has no such enumeration");
            continue;
        }
        TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        std::vector<std::pair<std::string, long>> library;
        for (UINT v = 0; v < attr->cVars; ++v) {
            VARDESC* desc = nullptr;
            if (FAILED(info->GetVarDesc(v, &desc))) continue;
            BSTR name = nullptr;
            UINT got = 0;
            info->GetNames(desc->memid, &name, 1, &got);
            VARIANT value;
            VariantInit(&value);
            if (desc->varkind == VAR_CONST) VariantChangeType(&value, desc->lpvarValue, 0, VT_I4);
            library.push_back({narrow(name), value.vt == VT_I4 ? value.lVal : 0x7FFFFFFF});
            SysFreeString(name);
            info->ReleaseVarDesc(desc);
        }
        info->ReleaseTypeAttr(attr);
        info->Release();
        std::string wrong;
        for (const auto& c : e.constants) {
            bool same = false;
            for (const auto& l : library) same = same || (l == c);
            if (!same) wrong += fmt(" %s=%ld", c.first.c_str(), c.second);
        }
        std::string missing;
        for (const auto& l : library) {
            bool there = false;
            for (const auto& c : e.constants) there = there || c.first == l.first;
            if (!there) missing += fmt(" %s=%ld", l.first.c_str(), l.second);
        }
        check(!e.constants.empty() && wrong.empty() && missing.empty(), name,
              fmt("%zu in the class file, %zu in the library", e.constants.size(), library.size()) +
                  (wrong.empty() ? "" : "; not so in the library:" + wrong) +
                  (missing.empty() ? "" : "; the class lacks:" + missing));
    }
}

// ---------------------------------------------------------------------------
// SAXAttributes40 through IMXAttributes, ISAXAttributes and IVBSAXAttributes.
//
// Wine's IMXAttributes answers Invoke by a vtable that lacks setType: its
// setType (DISPID 1380) sets the URI, its setURI the value, and its setValue
// calls past the table and crashes the process, so none of the three is
// called. setAttribute, addAttributeFromIndex and setAttributes answer
// E_NOTIMPL on Wine.

const char* kAddAttribute = "IMXAttributes_addAttribute__Ljava_lang_String_2Ljava_lang_String_2Ljava_lang_String_2Ljava_lang_String_2Ljava_lang_String_2";

// The attribute list x="1&2" for the writer, and an empty one.
struct Attributes {
    jobject mx = nullptr, sax = nullptr, empty = nullptr;
};

Attributes attributes() {
    Attributes a;
    a.mx = create("SAXAttributes40", "IMXAttributes");
    jobject vb = a.mx ? bind("IVBSAXAttributes", a.mx) : nullptr;
    a.sax = a.mx ? bind("ISAXAttributes", a.mx) : nullptr;
    if (!check(a.sax && vb, "SAXAttributes40 answers IMXAttributes, ISAXAttributes and IVBSAXAttributes")) return a;
    bridge<void>(kAddAttribute, env, a.mx, js(""), js("x"), js("x"), js("CDATA"), js("1&2"));
    bridge<void>(kAddAttribute, env, a.mx, js(""), js("y"), js("y"), js("CDATA"), js("v"));
    std::string p = pending();
    jint length = bridge<jint>("ISAXAttributes_getLength", env, a.sax);
    jint byQName = bridge<jint>("ISAXAttributes_getIndexFromQName__SI", env, a.sax, unit('y'), 1);
    jint byName = bridge<jint>("ISAXAttributes_getIndexFromName__SISI", env, a.sax, unit(0), 0, unit('x'), 1);
    p += pending();
    check(length == 2 && byQName == 1 && byName == 0 && p.empty(),
          "addAttribute twice, then the early-bound getLength, getIndexFromQName(y) and getIndexFromName(\"\", x)",
          fmt("%ld attributes, y at %ld, x at %ld", static_cast<long>(length), static_cast<long>(byQName), static_cast<long>(byName)) + p);

    // The Automation getters and the setters take the index as VT_INT.
    g_invokes.clear();
    std::string qname = text(bridge<jstring>("IVBSAXAttributes_getQName__I", env, vb, static_cast<jint>(1)));
    std::string value = text(bridge<jstring>("IVBSAXAttributes_getValue__I", env, vb, static_cast<jint>(0)));
    bridge<void>("IMXAttributes_setLocalName__ILjava_lang_String_2", env, a.mx, static_cast<jint>(1), js("z"));
    bridge<void>("IMXAttributes_setQName__ILjava_lang_String_2", env, a.mx, static_cast<jint>(1), js("z"));
    std::string local = text(bridge<jstring>("IVBSAXAttributes_getLocalName__I", env, vb, static_cast<jint>(1)));
    std::string renamed = text(bridge<jstring>("IVBSAXAttributes_getQName__I", env, vb, static_cast<jint>(1)));
    p = pending();
    bool asInt = g_invokes.size() == 6;
    for (const auto& sent : g_invokes) asInt = asInt && !sent.args.empty() && sent.args[0].vt == VT_INT;
    check(qname == "y" && value == "1&2" && local == "z" && renamed == "z" && asInt && p.empty(),
          "IVBSAXAttributes.getQName and getValue, IMXAttributes.setLocalName and setQName, each index as VT_INT",
          "getQName(1) " + qname + ", getValue(0) " + value + ", then " + local + " " + renamed + p);

    bridge<void>("IMXAttributes_removeAttribute__I", env, a.mx, static_cast<jint>(1));
    length = bridge<jint>("ISAXAttributes_getLength", env, a.sax);
    p = pending();
    check(length == 1 && p.empty(), "removeAttribute(1) leaves one attribute", fmt("%ld", static_cast<long>(length)) + p);

    bridge<void>("IMXAttributes_removeAttribute__I", env, a.mx, static_cast<jint>(7));
    check_failure("IMXAttributes.removeAttribute(7)", take_exception(),
                  direct_invoke(com(a.mx), 1375, DISPATCH_METHOD, {vint(VT_INT, 7)}), true);
    jint none = bridge<jint>("ISAXAttributes_getIndexFromQName__SI", env, a.sax, unit('q'), 1);
    Thrown t = take_exception();
    int index = -1;
    wchar_t q[2] = {L'q', 0};
    check_failure("ISAXAttributes.getIndexFromQName(q)", t,
                  {direct_slot(com(a.sax), 9, static_cast<const wchar_t*>(q), 1, &index), 0}, false);
    check(none == 0, "a failing int getter returns 0", fmt("%ld", static_cast<long>(none)));

    jobject other = create("SAXAttributes40", "IMXAttributes");
    a.empty = other ? bind("ISAXAttributes", other) : nullptr;
    if (a.empty) {
        bridge<void>(kAddAttribute, env, other, js(""), js("w"), js("w"), js("CDATA"), js("1"));
        bridge<void>("IMXAttributes_clear", env, other);
        length = bridge<jint>("ISAXAttributes_getLength", env, a.empty);
        p = pending();
        check(length == 0 && p.empty(), "clear empties an attribute list", fmt("%ld", static_cast<long>(length)) + p);
    }
    release(other);
    release(vb);
    return a;
}

// ---------------------------------------------------------------------------
// The MX writer through its early-bound content handler, its options read
// back and seen in the output.

struct Writer {
    jobject mx = nullptr, content = nullptr;
};

Writer new_writer() {
    Writer w;
    w.mx = create("MXXMLWriter40", "IMXWriter");
    w.content = w.mx ? bind("ISAXContentHandler", w.mx) : nullptr;
    return w;
}

void release_writer(Writer& w) {
    release(w.content);
    release(w.mx);
}

const char* kStartElement = "ISAXContentHandler_startElement__SISISILcom_msxml4_ISAXAttributes_2";
const char* kEndElement = "ISAXContentHandler_endElement__SISISI";
const char* kCharacters = "ISAXContentHandler_characters__SI";

void start_element(jobject content, char name, jobject attrs) {
    bridge<void>(kStartElement, env, content, unit(0), 0, unit(name), 1, unit(name), 1, attrs);
}

void end_element(jobject content, char name) { bridge<void>(kEndElement, env, content, unit(0), 0, unit(name), 1, unit(name), 1); }

// The sample document, one unit per name and text as a character argument
// carries it: <a x="1&2"><<b/></a>. Returns "" or what was thrown.
std::string write_sample(const Writer& w, const Attributes& a) {
    bridge<void>("ISAXContentHandler_startDocument", env, w.content);
    start_element(w.content, 'a', a.sax);
    bridge<void>(kCharacters, env, w.content, unit('<'), 1);
    start_element(w.content, 'b', a.empty);
    end_element(w.content, 'b');
    end_element(w.content, 'a');
    bridge<void>("ISAXContentHandler_endDocument", env, w.content);
    return pending();
}

std::string output(const Writer& w) { return text(bridge<jobject>("IMXWriter_getOutput", env, w.mx)); }

void set_option(const Writer& w, const char* option, bool on) {
    bridge<void>(std::string("IMXWriter_set") + option + "__Z", env, w.mx, static_cast<jboolean>(on ? JNI_TRUE : JNI_FALSE));
}

// The bytes that an HGLOBAL stream holds.
std::string stream_bytes(IStream* stream) {
    HGLOBAL memory = nullptr;
    STATSTG stat = {};
    if (FAILED(GetHGlobalFromStream(stream, &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return "";
    const char* bytes = static_cast<const char*>(GlobalLock(memory));
    std::string s(bytes, static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return s;
}

std::string byte_text(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < n; ++i) out += fmt("%02X ", static_cast<unsigned char>(s[i]));
    return out;
}

void mx_writer(const Attributes& a) {
    static const char kBody[] = "<a x=\"1&amp;2\">&lt;<b/></a>";
    Writer w = new_writer();
    if (!check(w.content != nullptr && a.empty != nullptr, "MXXMLWriter40 answers IMXWriter and ISAXContentHandler")) return;
    std::string p;

    // Each boolean option set and read back through the bridge, and read directly.
    struct Option {
        const char* name;
        DISPID dispid;
    };
    for (const Option& o : {Option{"Indent", 1389}, Option{"OmitXMLDeclaration", 1391}, Option{"Standalone", 1390},
                            Option{"ByteOrderMark", 1388}, Option{"DisableOutputEscaping", 1393}}) {
        std::string seen;
        bool ok = true;
        for (bool on : {true, false}) {
            set_option(w, o.name, on);
            jboolean got = bridge<jboolean>(std::string("IMXWriter_get") + o.name, env, w.mx);
            VARIANT direct;
            VariantInit(&direct);
            direct_invoke(com(w.mx), o.dispid, DISPATCH_PROPERTYGET, {}, &direct);
            ok = ok && got == (on ? 1 : 0) && direct.vt == VT_BOOL && (direct.boolVal != 0) == on;
            seen += fmt(" %s: get %d, directly %d", on ? "true" : "false", got, direct.boolVal);
        }
        p = pending();
        check(ok && p.empty(), std::string("set") + o.name + " and get" + o.name, seen + p);
    }
    bridge<void>("IMXWriter_setEncoding__Ljava_lang_String_2", env, w.mx, js("UTF-8"));
    std::string encoding = text(bridge<jstring>("IMXWriter_getEncoding", env, w.mx));
    bridge<void>("IMXWriter_setEncoding__Ljava_lang_String_2", env, w.mx, js("UTF-16"));
    std::string version = text(bridge<jstring>("IMXWriter_getVersion", env, w.mx));
    p = pending();
    check(encoding == "UTF-8" && version == "1.0" && p.empty(), "setEncoding and getEncoding, getVersion",
          encoding + ", version " + version + p);

    // The output as a string, with and without its declaration.
    set_option(w, "Standalone", true);
    p = write_sample(w, a);
    std::string out = output(w);
    check(without_layout(out) == std::string("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>") + kBody && p.empty(),
          "the sample through ISAXContentHandler: declaration with standalone, escaped text and attribute",
          "\"" + escaped(out) + "\"" + p);
    set_option(w, "OmitXMLDeclaration", true);
    p = write_sample(w, a);
    out = output(w);
    check(out == kBody && p.empty(), "omitXMLDeclaration leaves the declaration out", "\"" + escaped(out) + "\"" + p);
    set_option(w, "DisableOutputEscaping", true);
    p = write_sample(w, a);
    out = output(w);
    check(out == "<a x=\"1&amp;2\"><<b/></a>" && p.empty(), "disableOutputEscaping writes the text as it came",
          "\"" + escaped(out) + "\"" + p);
    set_option(w, "DisableOutputEscaping", false);
    set_option(w, "Indent", true);
    p = write_sample(w, a);
    out = output(w);
    check(out != kBody && out.find('\n') != std::string::npos && without_layout(out) == kBody && p.empty(),
          "indent lays the elements out on lines", "\"" + escaped(out) + "\"" + p);
    set_option(w, "Indent", false);

    // Character counts: 0 is an empty run; one unit is all the argument holds.
    bridge<void>("ISAXContentHandler_startDocument", env, w.content);
    start_element(w.content, 'a', a.empty);
    bridge<void>(kCharacters, env, w.content, unit('z'), 0);
    p = pending();
    bridge<void>(kCharacters, env, w.content, unit('z'), 2);
    Thrown longer = take_exception();
    start_element(w.content, 'b', nullptr);
    Thrown null = take_exception();
    end_element(w.content, 'a');
    bridge<void>("ISAXContentHandler_endDocument", env, w.content);
    p += pending();
    out = output(w);
    check(out == "<a></a>" && p.empty(), "characters with count 0 hands over an empty run", "\"" + escaped(out) + "\"" + p);
    check(longer.cls == "java/lang/IllegalArgumentException" && null.cls == "java/lang/NullPointerException" &&
              null.message == "Null Argument",
          "a count above one unit and a null ISAXAttributes are refused before the writer is called",
          longer.describe() + "; " + null.describe());

    // Output to an IStream: the encoding and the byte order mark in its bytes.
    struct Stream {
        const char* encoding;
        bool bom;
        std::string begins;
    };
    const std::string utf16Lt("<\0", 2);
    for (const Stream& s : {Stream{"UTF-8", false, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"},
                            Stream{"UTF-16", true, "\xFF\xFE" + utf16Lt}, Stream{"UTF-16", false, utf16Lt}}) {
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        Variants v;
        bridge<void>("IMXWriter_setOutput__Ldovedo_JComVariant_2", env, w.mx, v.unknown(stream));
        bridge<void>("IMXWriter_setEncoding__Ljava_lang_String_2", env, w.mx, js(s.encoding));
        set_option(w, "ByteOrderMark", s.bom);
        set_option(w, "OmitXMLDeclaration", false);
        p = write_sample(w, a);
        bridge<void>("IMXWriter_flush", env, w.mx);
        p += pending();
        std::string bytes = stream_bytes(stream);
        bool ok = bytes.compare(0, s.begins.size(), s.begins) == 0;
        if (std::string(s.encoding) == "UTF-8") ok = ok && bytes.find(kBody) != std::string::npos;
        check(ok && p.empty(), fmt("output to an IStream in %s, byte order mark %s", s.encoding, s.bom ? "on" : "off"),
              fmt("%zu bytes: ", bytes.size()) + byte_text(bytes, 12) + p);
        Variants none;
        bridge<void>("IMXWriter_setOutput__Ldovedo_JComVariant_2", env, w.mx, none.fresh());
        p = pending();
        stream->Release();
    }

    // Wine's writer takes an output only as VT_EMPTY or VT_UNKNOWN; others answer E_NOTIMPL.
    {
        Variants v;
        bridge<void>("IMXWriter_setOutput__Ldovedo_JComVariant_2", env, w.mx, v.of(VT_I4, 5));
        check_failure("IMXWriter.setOutput(5)", take_exception(),
                      direct_invoke(com(w.mx), 1385, DISPATCH_PROPERTYPUT, {vint(VT_I4, 5)}), true);
    }

    // Wine's writer answers every DISPID of its Automation handlers with
    // DISP_E_UNKNOWNNAME, so they serve only as failing calls; the in-out
    // String[] keeps its element after the failure.
    jobject vb = bind("IVBSAXContentHandler", w.mx);
    if (vb) {
        bridge<void>("IVBSAXContentHandler_startDocument", env, vb);
        check_failure("the writer's IVBSAXContentHandler.startDocument", take_exception(),
                      direct_invoke(com(vb), 1323, DISPATCH_METHOD, {}), true);
        jobjectArray chars = strings({"x"});
        bridge<void>("IVBSAXContentHandler_characters___3Ljava_lang_String_2", env, vb, chars);
        check_failure("the writer's IVBSAXContentHandler.characters", take_exception(), direct_in_out(com(vb), 1329, L"x"), true);
        check(element0(chars) == "x", "after a failed call the in-out String[] keeps its element", element0(chars));
    }
    release(vb);
    release_writer(w);
}

// ---------------------------------------------------------------------------
// The SAX reader, early-bound, with a content handler of the test's own.
//
// Wine's reader stops when a handler answers putDocumentLocator other than
// with S_OK, and Wine's writer answers it with E_NOTIMPL, so the reader
// cannot drive the writer directly: the test's handler stands between them.
// Inside its callbacks it plays Java: it reads the locator and the
// attributes through the bridge, compares them with the same calls made
// directly, and forwards each event to the writer through the bridge's
// ISAXContentHandler, one unit per character argument. The locator and
// attributes that Wine's early-bound parse hands over do not answer the
// Automation interfaces (E_NOINTERFACE): those are read in the Automation
// parse below. Names of one unit reach no feature or property of the reader,
// so getFeature, putProperty and parseURL serve as failing calls.

// What a content handler of the test's own saw, and what its callbacks found wrong.
struct Recorder {
    std::vector<std::string> events;
    std::string problems;
    jobject locator = nullptr;  // a proxy of the reader's locator

    // Takes what a call through the bridge left pending.
    void after(const char* what) {
        std::string p = pending();
        if (!p.empty()) problems += fmt(" %s: %s;", what, p.c_str());
    }
    void keep_locator(const char* event, const char* iface, IUnknown* l) {
        events.push_back(event);
        locator = bind_to(iface, l);
    }
};

struct EarlyHandler : Unknown<SaxContentHandler>, Recorder {
    jobject writer = nullptr;  // the writer's ISAXContentHandler proxy, or null
    EarlyHandler() : Unknown<SaxContentHandler>(iid_of("ISAXContentHandler")) {}
    // One unit, as a character argument holds it.
    jshort one(const wchar_t* s, int n) {
        if (n > 1) problems += " a name longer than one unit;";
        return n > 0 ? static_cast<jshort>(s[0]) : 0;
    }

    HRESULT STDMETHODCALLTYPE putDocumentLocator(IUnknown* l) override {
        keep_locator("putDocumentLocator", "ISAXLocator", l);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE startDocument() override {
        events.push_back("startDocument");
        if (writer) bridge<void>("ISAXContentHandler_startDocument", env, writer), after("startDocument");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE endDocument() override {
        events.push_back("endDocument");
        if (writer) bridge<void>("ISAXContentHandler_endDocument", env, writer), after("endDocument");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startElement(const wchar_t* uri, int uriLength, const wchar_t* local, int localLength,
                                           const wchar_t* qname, int qnameLength, IUnknown* attributes) override {
        jobject attrs = bind_to("ISAXAttributes", attributes);
        // Through the bridge, then directly.
        jint line = bridge<jint>("ISAXLocator_getLineNumber", env, locator);
        jint column = bridge<jint>("ISAXLocator_getColumnNumber", env, locator);
        jint length = bridge<jint>("ISAXAttributes_getLength", env, attrs);
        jint x = length ? bridge<jint>("ISAXAttributes_getIndexFromQName__SI", env, attrs, unit('x'), 1) : -1;
        after("startElement's reads");
        int directLine = 0, directColumn = 0, directLength = 0;
        direct_slot(com(locator), 4, &directLine);
        direct_slot(com(locator), 3, &directColumn);
        direct_slot(attributes, 3, &directLength);
        if (line != directLine || column != directColumn || length != directLength)
            problems += fmt(" %s read through the bridge line %ld column %ld attributes %ld, directly %d %d %d;",
                            units(qname, qnameLength).c_str(), static_cast<long>(line), static_cast<long>(column),
                            static_cast<long>(length), directLine, directColumn, directLength);
        events.push_back(fmt("startElement %s line %ld attributes %ld x at %ld", units(qname, qnameLength).c_str(),
                             static_cast<long>(line), static_cast<long>(length), static_cast<long>(x)));
        if (writer)
            bridge<void>(kStartElement, env, writer, one(uri, uriLength), static_cast<jint>(uriLength), one(local, localLength),
                         static_cast<jint>(localLength), one(qname, qnameLength), static_cast<jint>(qnameLength), attrs),
                after("startElement");
        release(attrs);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t* uri, int uriLength, const wchar_t* local, int localLength,
                                         const wchar_t* qname, int qnameLength) override {
        events.push_back("endElement " + units(qname, qnameLength));
        if (writer)
            bridge<void>(kEndElement, env, writer, one(uri, uriLength), static_cast<jint>(uriLength), one(local, localLength),
                         static_cast<jint>(localLength), one(qname, qnameLength), static_cast<jint>(qnameLength)),
                after("endElement");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE characters(const wchar_t* chars, int length) override {
        events.push_back("characters " + units(chars, length));
        for (int i = 0; writer && i < length; ++i)
            bridge<void>(kCharacters, env, writer, static_cast<jshort>(chars[i]), static_cast<jint>(1)), after("characters");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }
};

void sax_reader_early() {
    static const char kDocument[] = "<r x=\"1\">\n<a>t</a>\n<b/></r>";
    jobject reader = create("SAXXMLReader40", "ISAXXMLReader");
    Writer w = new_writer();
    EarlyHandler handler;
    jobject content = bind_to("ISAXContentHandler", &handler);
    if (!check(reader && w.content && content, "SAXXMLReader40 answers ISAXXMLReader; the test's handler ISAXContentHandler"))
        return;
    set_option(w, "OmitXMLDeclaration", true);
    handler.writer = w.content;

    bridge<void>("ISAXXMLReader_putContentHandler__Lcom_msxml4_ISAXContentHandler_2", env, reader, content);
    jobject got = bridge<jobject>("ISAXXMLReader_getContentHandler", env, reader);
    std::string p = pending();
    check(winjni::class_name(got) == "com/msxml4/ISAXContentHandler" && com(got) == com(content) && p.empty(),
          "putContentHandler, and getContentHandler gives the handler back", winjni::class_name(got) + p);
    release(got);

    {
        Variants v;
        bridge<void>("ISAXXMLReader_parse__Ldovedo_JComVariant_2", env, reader, v.str(kDocument));
        p = pending();
    }
    std::vector<std::string> expected = {"putDocumentLocator", "startDocument", "startElement r line 1 attributes 1 x at 0",
                                         "characters \n", "startElement a line 2 attributes 0 x at -1", "characters t",
                                         "endElement a", "characters \n", "startElement b line 3 attributes 0 x at -1",
                                         "endElement b", "endElement r", "endDocument"};
    check(handler.events == expected && handler.problems.empty() && p.empty(),
          "parse of a string VARIANT by value: the handler's events, with the locator and attributes read through the bridge",
          escaped(joined(handler.events, ", ")) + handler.problems + p);
    std::string out = output(w);
    check(out == kDocument, "the events forwarded through the bridge's ISAXContentHandler rebuild the document in the writer",
          "\"" + escaped(out) + "\"");
    handler.writer = nullptr;

    // Failing calls, each against the same call on the reader made directly.
    IUnknown* r = com(reader);
    wchar_t n[2] = {L'n', 0};
    const wchar_t* name = n;
    bridge<jboolean>("ISAXXMLReader_getFeature__S", env, reader, unit('n'));
    Thrown t = take_exception();
    VARIANT_BOOL flag = 0;
    check_failure("ISAXXMLReader.getFeature(n)", t, {direct_slot(r, 3, name, &flag), 0}, false);
    {
        Variants v;
        bridge<void>("ISAXXMLReader_putProperty__SLdovedo_JComVariant_2", env, reader, unit('n'), v.str("p"));
        t = take_exception();
        VARIANT value = vstr(L"p");
        check_failure("ISAXXMLReader.putProperty(n, a VARIANT by value)", t, {direct_slot(r, 6, name, value), 0}, false);
        VariantClear(&value);
        bridge<void>("ISAXXMLReader_parse__Ldovedo_JComVariant_2", env, reader, v.str("<r>"));
        t = take_exception();
        value = vstr(L"<r>");
        check_failure("ISAXXMLReader.parse of an unclosed element", t, {direct_slot(r, 19, value), 0}, false);
        VariantClear(&value);
    }
    bridge<void>("ISAXXMLReader_parseURL__S", env, reader, unit('n'));
    t = take_exception();
    check_failure("ISAXXMLReader.parseURL(n)", t, {direct_slot(r, 20, name), 0}, false);

    release(handler.locator);
    release(content);
    release_writer(w);
    release(reader);
}

// ---------------------------------------------------------------------------
// The SAX reader in its Automation form, with a dual content handler of the
// test's own whose late-bound calls Wine's oleaut32 dispatches by the
// library's type information. Inside startElement it reads the Automation
// attributes and locator through the bridge. The bridge's in-out String[]
// calls go to this handler too: Wine's writer answers them with
// DISP_E_UNKNOWNNAME (above). Wine answers E_NOTIMPL for the reader's
// base URLs and for most properties; max-xml-size serves as a failing call.

struct VbHandler : Dual<VbSaxContentHandler>, Recorder {
    bool replace = false;  // whether the handler rewrites the strings it is handed
    bool triedFailure = false;
    VbHandler() : Dual<VbSaxContentHandler>(iid_of("IVBSAXContentHandler")) {
        if (g_typeLib) g_typeLib->GetTypeInfoOfGuid(iid, &info);
    }
    static std::string str(const BSTR* s) { return *s ? narrow(*s) : "(null)"; }

    HRESULT STDMETHODCALLTYPE putref_documentLocator(IDispatch* l) override {
        keep_locator("documentLocator", "IVBSAXLocator", l);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE startDocument() override {
        events.push_back("startDocument");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE endDocument() override {
        events.push_back("endDocument");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(BSTR*, BSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(BSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startElement(BSTR* uri, BSTR* local, BSTR* qname, IDispatch* attributes) override {
        jobject attrs = bind_to("IVBSAXAttributes", attributes);
        jint length = bridge<jint>("IVBSAXAttributes_getLength", env, attrs);
        std::string first;
        if (length > 0) {
            first = text(bridge<jstring>("IVBSAXAttributes_getQName__I", env, attrs, static_cast<jint>(0))) + "=" +
                    text(bridge<jstring>("IVBSAXAttributes_getValue__I", env, attrs, static_cast<jint>(0)));
            jint x = bridge<jint>("IVBSAXAttributes_getIndexFromQName__Ljava_lang_String_2", env, attrs, js("x"));
            first += fmt(" x at %ld ", static_cast<long>(x)) +
                     text(bridge<jstring>("IVBSAXAttributes_getValueFromQName__Ljava_lang_String_2", env, attrs, js("x")));
        }
        after("startElement's reads");
        if (length > 0 && !triedFailure) {
            triedFailure = true;
            bridge<jstring>("IVBSAXAttributes_getValue__I", env, attrs, static_cast<jint>(9));
            Thrown t = take_exception();
            check_failure("IVBSAXAttributes.getValue(9), inside startElement", t,
                          direct_invoke(attributes, 1353, DISPATCH_METHOD, {vint(VT_INT, 9)}), true);
        }
        std::string position;
        if (locator) {
            jint line = bridge<jint>("IVBSAXLocator_getLineNumber", env, locator);
            jint column = bridge<jint>("IVBSAXLocator_getColumnNumber", env, locator);
            after("the locator");
            VARIANT directLine, directColumn;
            VariantInit(&directLine);
            VariantInit(&directColumn);
            direct_invoke(com(locator), 1314, DISPATCH_PROPERTYGET, {}, &directLine);
            direct_invoke(com(locator), 1313, DISPATCH_PROPERTYGET, {}, &directColumn);
            if (line != directLine.lVal || column != directColumn.lVal)
                problems += fmt(" line %ld column %ld through the bridge, %ld %ld directly;", static_cast<long>(line),
                                static_cast<long>(column), directLine.lVal, directColumn.lVal);
            position = fmt(" line %ld", static_cast<long>(line));
        }
        events.push_back("startElement " + str(uri) + " " + str(local) + " " + str(qname) + position +
                         fmt(" attributes %ld", static_cast<long>(length)) + (first.empty() ? "" : " " + first));
        if (replace) SysReAllocString(qname, L"Q");
        release(attrs);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE endElement(BSTR*, BSTR*, BSTR* qname) override {
        events.push_back("endElement " + str(qname));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE characters(BSTR* chars) override {
        events.push_back("characters " + str(chars));
        if (replace) SysReAllocString(chars, widen("seen:" + str(chars)).c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(BSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE processingInstruction(BSTR*, BSTR*) override { return S_OK; }
    // Changes its string, then fails: the change must not reach Java.
    HRESULT STDMETHODCALLTYPE skippedEntity(BSTR* name) override {
        events.push_back("skippedEntity " + str(name));
        SysReAllocString(name, L"gone");
        return E_FAIL;
    }
};

const char* kNamespaces = "http://xml.org/sax/features/namespaces";
const char* kPrefixes = "http://xml.org/sax/features/namespace-prefixes";
const char* kLexical = "http://xml.org/sax/properties/lexical-handler";

// A feature through the bridge and directly.
std::string feature(jobject reader, const char* name) {
    jboolean got = bridge<jboolean>("IVBSAXXMLReader_getFeature__Ljava_lang_String_2", env, reader, js(name));
    VARIANT direct;
    VariantInit(&direct);
    direct_invoke(com(reader), 1282, DISPATCH_METHOD, {vstr(widen(name).c_str())}, &direct);
    return fmt("%d/%d", got, direct.vt == VT_BOOL && direct.boolVal ? 1 : 0);
}

IUnknown* identity(IUnknown* p) {
    IUnknown* u = nullptr;
    if (p && SUCCEEDED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)))) u->Release();
    return u;
}

void sax_reader_automation(const Attributes& a) {
    jobject reader = create("SAXXMLReader40", "IVBSAXXMLReader");
    VbHandler handler;
    jobject content = bind_to("IVBSAXContentHandler", &handler);
    if (!check(reader && content && handler.info,
               "SAXXMLReader40 answers IVBSAXXMLReader; the test's dual handler IVBSAXContentHandler"))
        return;
    g_invokes.clear();
    bridge<void>("IVBSAXXMLReader_setContentHandler__Lcom_msxml4_IVBSAXContentHandler_2", env, reader, content);
    bool putref = !g_invokes.empty() && g_invokes.back().flags == DISPATCH_PROPERTYPUTREF;
    jobject got = bridge<jobject>("IVBSAXXMLReader_getContentHandler", env, reader);
    std::string p = pending();
    check(putref && winjni::class_name(got) == "com/msxml4/IVBSAXContentHandler" && com(got) == com(content) && p.empty(),
          "setContentHandler by reference, and getContentHandler gives the handler back", winjni::class_name(got) + p);
    release(got);

    {
        Variants v;
        bridge<void>("IVBSAXXMLReader_parse__Ldovedo_JComVariant_2", env, reader, v.str("<r x=\"1\">\n<a>t</a></r>"));
        p = pending();
    }
    // Wine hands a null BSTR for "no namespace".
    std::vector<std::string> expected = {"documentLocator", "startDocument",
                                         "startElement (null) r r line 1 attributes 1 x=1 x at 0 1", "characters \n",
                                         "startElement (null) a a line 2 attributes 0", "characters t", "endElement a",
                                         "endElement r", "endDocument"};
    check(handler.events == expected && handler.problems.empty() && p.empty(),
          "parse: the handler's events, with the Automation attributes and locator read through the bridge",
          escaped(joined(handler.events, ", ")) + handler.problems + p);

    // Features and properties by name.
    std::string before = feature(reader, kNamespaces) + " " + feature(reader, kPrefixes);
    bridge<void>("IVBSAXXMLReader_putFeature__Ljava_lang_String_2Z", env, reader, js(kPrefixes), static_cast<jboolean>(JNI_FALSE));
    std::string after = feature(reader, kPrefixes);
    bridge<void>("IVBSAXXMLReader_putFeature__Ljava_lang_String_2Z", env, reader, js(kPrefixes), static_cast<jboolean>(JNI_TRUE));
    p = pending();
    check(before == "1/1 1/1" && after == "0/0" && p.empty(), "getFeature and putFeature by name, through the bridge and directly",
          "namespaces, namespace-prefixes " + before + ", namespace-prefixes after putFeature(false) " + after + p);
    {
        Variants v;
        jobject writer = create("MXXMLWriter40", "IMXWriter");
        bridge<void>("IVBSAXXMLReader_putProperty__Ljava_lang_String_2Ldovedo_JComVariant_2", env, reader, js(kLexical),
                     v.object(writer));
        jobject lexical = bridge<jobject>("IVBSAXXMLReader_getProperty__Ljava_lang_String_2", env, reader, js(kLexical));
        p = pending();
        check(lexical && identity(com(lexical)) == identity(com(writer)) && p.empty(),
              "putProperty of the lexical handler, and getProperty gives a proxy of the same object",
              winjni::class_name(lexical) + p);
        release(lexical);
        release(writer);
    }
    bridge<jobject>("IVBSAXXMLReader_getProperty__Ljava_lang_String_2", env, reader, js("max-xml-size"));
    check_failure("IVBSAXXMLReader.getProperty(max-xml-size), which Wine answers with E_NOTIMPL", take_exception(),
                  direct_invoke(com(reader), 1284, DISPATCH_METHOD, {vstr(L"max-xml-size")}), true);

    // In-out String[] arguments to the test's handler: what it leaves in the
    // string comes back after success, and not after a failure.
    handler.events.clear();
    handler.replace = true;
    release(handler.locator);  // the parse's, no longer to be read
    handler.locator = nullptr;
    jobjectArray chars = strings({"abc"});
    bridge<void>("IVBSAXContentHandler_characters___3Ljava_lang_String_2", env, content, chars);
    p = pending();
    check(element0(chars) == "seen:abc" && handler.events == std::vector<std::string>{"characters abc"} && p.empty(),
          "an in-out String[] goes by reference and comes back as the handler left it", element0(chars) + p);
    jobject vbAttrs = bind("IVBSAXAttributes", a.mx);
    jobjectArray uri = strings({""}), local = strings({"l"}), qname = strings({"q"});
    bridge<void>("IVBSAXContentHandler_startElement___3Ljava_lang_String_2_3Ljava_lang_String_2_3Ljava_lang_String_2Lcom_msxml4_IVBSAXAttributes_2",
                 env, content, uri, local, qname, vbAttrs);
    p = pending();
    check(element0(uri).empty() && element0(local) == "l" && element0(qname) == "Q" && handler.events.size() == 2 &&
              handler.events[1] == "startElement  l q attributes 1 x=1&2 x at 0 1&2" && p.empty(),
          "startElement with three in-out strings and an attribute list: each array gets its own string back",
          escaped(handler.events.back()) + ", arrays \"" + element0(uri) + "\" " + element0(local) + " " + element0(qname) + p);
    jobjectArray entity = strings({"e"});
    bridge<void>("IVBSAXContentHandler_skippedEntity___3Ljava_lang_String_2", env, content, entity);
    check_failure("a handler's failing skippedEntity", take_exception(), direct_in_out(&handler, 1332, L"e"), true);
    check(element0(entity) == "e", "the failed call's change does not reach the array", element0(entity));

    // The out-parameter array checks: nothing reaches the handler.
    size_t calls = handler.events.size();
    bridge<void>("IVBSAXContentHandler_characters___3Ljava_lang_String_2", env, content, static_cast<jobjectArray>(nullptr));
    Thrown null = take_exception();
    bridge<void>("IVBSAXContentHandler_characters___3Ljava_lang_String_2", env, content, strings({"a", "b"}));
    Thrown two = take_exception();
    check(null.cls == "java/lang/NullPointerException" &&
              null.message == "Array of length 1 must be passed to retrieve out parameters, found null." &&
              two.cls == "dovedo/JComException" && two.message == "Array of length 1 must be passed for OUT parameters" &&
              handler.events.size() == calls,
          "a null String[] and one of length 2 are refused before the call", null.describe() + "; " + two.describe());

    release(vbAttrs);
    release(content);
    release(reader);
}

// ---------------------------------------------------------------------------
// The namespace managers: the early-bound one's character arguments and
// one-unit out arrays, and the Automation one, on one MXNamespaceManager40.
//
// Wine answers E_NOTIMPL for the early-bound reset, pushNodeContext and
// getURI with a node (the bridge refuses a null node, so getURI's success
// cannot be seen), and for the Automation reset, pushNodeContext, getURI,
// getURIFromNode, getPrefixes and getDeclaredPrefixes.

// A call with a short[] and int[] pair: the unit and count it left, and whether it failed.
struct OutPair {
    jshort unit;
    jint count;
    Thrown thrown;
    long overruns;  // writes past the arrays' elements during the call
};

template <class... A>
OutPair out_pair(const std::string& member, jobject mgr, jshort start, jint count, A... args) {
    jshortArray buffer = shorts(1, start);
    jintArray length = ints(count);
    long before = winjni::tally().arrayOverruns;
    bridge<void>(member, env, mgr, args..., buffer, length);
    OutPair r{0, 0, take_exception(), winjni::tally().arrayOverruns - before};
    r.unit = short0(buffer);
    r.count = int0(length);
    return r;
}

std::string describe(const OutPair& r) {
    return fmt("unit %s, count %ld, %ld overrun(s), ", r.unit >= 32 && r.unit < 127 ? fmt("'%c'", r.unit).c_str() : fmt("%d", r.unit).c_str(),
               static_cast<long>(r.count), r.overruns) + r.thrown.describe();
}

const char* kGetDeclaredPrefix = "IMXNamespaceManager_getDeclaredPrefix__I_3S_3I";
const char* kGetPrefix = "IMXNamespaceManager_getPrefix__SI_3S_3I";
const char* kDeclarePrefix = "IMXNamespaceManager_declarePrefix__SS";

void namespace_managers(jobject someNode) {
    jobject mgr = create("MXNamespaceManager40", "IMXNamespaceManager");
    jobject vb = mgr ? bind("IVBMXNamespaceManager", mgr) : nullptr;
    if (!check(mgr && vb, "MXNamespaceManager40 answers IMXNamespaceManager and IVBMXNamespaceManager")) return;
    IUnknown* m = com(mgr);
    std::string p;

    // allowOverride: a boolean that travels as i2, read back both ways.
    bridge<void>("IMXNamespaceManager_putAllowOverride__Z", env, mgr, static_cast<jboolean>(JNI_FALSE));
    jboolean early = bridge<jboolean>("IMXNamespaceManager_getAllowOverride", env, mgr);
    VARIANT_BOOL direct = -1;
    direct_slot(m, 4, &direct);
    jboolean automation = bridge<jboolean>("IVBMXNamespaceManager_getAllowOverride", env, vb);
    bridge<void>("IVBMXNamespaceManager_setAllowOverride__Z", env, vb, static_cast<jboolean>(JNI_TRUE));
    jboolean back = bridge<jboolean>("IMXNamespaceManager_getAllowOverride", env, mgr);
    p = pending();
    check(early == 0 && direct == VARIANT_FALSE && automation == 0 && back == 1 && p.empty(),
          "putAllowOverride(false) read back early-bound, directly and through the Automation form; setAllowOverride(true)",
          fmt("%d %d %d, then %d", early, direct, automation, back) + p);

    // Character arguments read up to their terminator; one-unit out arrays.
    bridge<void>(kDeclarePrefix, env, mgr, unit('p'), unit('u'));
    p = pending();
    OutPair declared = out_pair(kGetDeclaredPrefix, mgr, unit('?'), 1, static_cast<jint>(1));
    check(declared.unit == 'p' && declared.count == 1 && !declared.thrown.any && p.empty(),
          "declarePrefix(p, u) and getDeclaredPrefix(1) into a one-unit buffer", describe(declared) + p);
    OutPair prefix = out_pair(kGetPrefix, mgr, unit('?'), 1, unit('u'), static_cast<jint>(0));
    check(prefix.unit == 'p' && prefix.count == 1 && !prefix.thrown.any, "getPrefix(u, 0) gives p", describe(prefix));
    // Wine's getDeclaredPrefix and getPrefix write the unit and a NUL: the
    // wrapper's buffer has room for both, and only the unit reaches Java.
    check(declared.overruns == 0 && prefix.overruns == 0, "the member writes nothing past the Java arrays",
          fmt("%ld and %ld writes past the elements", declared.overruns, prefix.overruns));

    // A context pushed and popped: a redeclaration lives as long as its context.
    bridge<void>("IMXNamespaceManager_pushContext", env, mgr);
    bridge<void>(kDeclarePrefix, env, mgr, unit('p'), unit('v'));
    OutPair inner = out_pair(kGetPrefix, mgr, unit('?'), 1, unit('v'), static_cast<jint>(0));
    bridge<void>("IMXNamespaceManager_popContext", env, mgr);
    p = pending();
    OutPair outer = out_pair(kGetPrefix, mgr, unit('?'), 1, unit('v'), static_cast<jint>(0));
    check(inner.unit == 'p' && !inner.thrown.any && outer.thrown.any && outer.unit == '?' && p.empty(),
          "pushContext, a declaration in it, popContext takes it away", describe(inner) + "; after popContext " + describe(outer) + p);
    wchar_t v[2] = {L'v', 0}, buffer[2] = {L'?', 0};
    int count = 1;
    check_failure("getPrefix(v) after popContext", outer.thrown,
                  {direct_slot(m, 11, static_cast<const wchar_t*>(v), 0, buffer, &count), 0}, false);

    // Failures: the arrays are copied back whatever the result.
    OutPair tooSmall = out_pair(kGetDeclaredPrefix, mgr, unit('?'), 1, static_cast<jint>(0));
    count = 1;
    check_failure("getDeclaredPrefix(0), the three-unit prefix xml, into one unit", tooSmall.thrown,
                  {direct_slot(m, 10, 0, buffer, &count), 0}, false);
    check(tooSmall.unit == '?' && tooSmall.count == 1, "after the failure the arrays hold what the member left",
          describe(tooSmall));
    OutPair uri = out_pair("IMXNamespaceManager_getURI__SLcom_msxml4_IXMLDOMNode_2_3S_3I", mgr, unit('?'), 1, unit('p'), someNode);
    wchar_t pre[2] = {L'p', 0};
    count = 1;
    check_failure("getURI(p, a node), which Wine answers with E_NOTIMPL", uri.thrown,
                  {direct_slot(m, 12, static_cast<const wchar_t*>(pre), com(someNode), buffer, &count), 0}, false);
    bridge<void>("IMXNamespaceManager_reset", env, mgr);
    check_failure("IMXNamespaceManager.reset, which Wine answers with E_NOTIMPL", take_exception(), {direct_slot(m, 5), 0}, false);

    // The bridge's own refusals: the array checks, a count above the one unit, a null node.
    OutPair wide = out_pair(kGetPrefix, mgr, unit('?'), 2, unit('u'), static_cast<jint>(0));
    jshortArray two = shorts(2, unit('?'));
    bridge<void>(kGetDeclaredPrefix, env, mgr, static_cast<jint>(1), two, ints(1));
    Thrown length = take_exception();
    bridge<void>(kGetDeclaredPrefix, env, mgr, static_cast<jint>(1), static_cast<jshortArray>(nullptr), ints(1));
    Thrown null = take_exception();
    bridge<void>("IMXNamespaceManager_getURI__SLcom_msxml4_IXMLDOMNode_2_3S_3I", env, mgr, unit('p'),
                 static_cast<jobject>(nullptr), static_cast<jshortArray>(nullptr), static_cast<jintArray>(nullptr));
    Thrown node = take_exception();
    check(wide.thrown.cls == "java/lang/IllegalArgumentException" && wide.unit == '?' &&
              length.cls == "dovedo/JComException" && length.message == "Array of length 1 must be passed for OUT parameters" &&
              null.cls == "java/lang/NullPointerException" &&
              null.message == "Array of length 1 must be passed to retrieve out parameters, found null." &&
              node.cls == "java/lang/NullPointerException" && node.message == "Null Argument",
          "refused before the call: a count of 2, a short[2], a null short[], a null node before null arrays",
          wide.thrown.describe() + "; " + length.describe() + "; " + null.describe() + "; " + node.describe());
    winjni::Tally t = winjni::tally();
    check(t.arrayElementsHeld == 0, "no array is left pinned after a refusal", fmt("%ld held", t.arrayElementsHeld));

    // The Automation form on the same manager.
    bridge<void>("IVBMXNamespaceManager_declarePrefix__Ljava_lang_String_2Ljava_lang_String_2", env, vb, js("q"), js("w"));
    p = pending();
    OutPair across = out_pair(kGetPrefix, mgr, unit('?'), 1, unit('w'), static_cast<jint>(0));
    check(across.unit == 'q' && !across.thrown.any && p.empty(),
          "a prefix declared through the Automation form is found through the early-bound one", describe(across) + p);
    bridge<void>("IVBMXNamespaceManager_setAllowOverride__Z", env, vb, static_cast<jboolean>(JNI_FALSE));
    bridge<void>("IVBMXNamespaceManager_declarePrefix__Ljava_lang_String_2Ljava_lang_String_2", env, vb, js("q"), js("x"));
    check_failure("redeclaring q without allowOverride", take_exception(),
                  direct_invoke(com(vb), 1411, DISPATCH_METHOD, {vstr(L"q"), vstr(L"x")}), true);
    bridge<void>("IVBMXNamespaceManager_pushContext", env, vb);
    bridge<void>("IVBMXNamespaceManager_declarePrefix__Ljava_lang_String_2Ljava_lang_String_2", env, vb, js("r"), js("z"));
    p = pending();
    OutPair pushed = out_pair(kGetPrefix, mgr, unit('?'), 1, unit('z'), static_cast<jint>(0));
    bridge<void>("IVBMXNamespaceManager_popContext", env, vb);
    p += pending();
    OutPair popped = out_pair(kGetPrefix, mgr, unit('?'), 1, unit('z'), static_cast<jint>(0));
    check(pushed.unit == 'r' && !pushed.thrown.any && popped.thrown.any && p.empty(),
          "the Automation pushContext and popContext", describe(pushed) + "; after popContext " + describe(popped) + p);
    bridge<void>("IVBMXNamespaceManager_popContext", env, vb);
    check_failure("popContext past the first context", take_exception(),
                  direct_invoke(com(vb), 1410, DISPATCH_METHOD, {}), true);
    bridge<jobject>("IVBMXNamespaceManager_getURI__Ljava_lang_String_2", env, vb, js("q"));
    check_failure("IVBMXNamespaceManager.getURI, which Wine answers with E_NOTIMPL", take_exception(),
                  direct_invoke(com(vb), 1414, DISPATCH_METHOD, {vstr(L"q")}), true);
    release(vb);
    release(mgr);
}

// ---------------------------------------------------------------------------
// XSLT through IXMLDOMNode, XSLTemplate40 and IXSLProcessor.
//
// Wine's processor answers Invoke for setInput with DISP_E_MEMBERNOTFOUND
// while its vtable put_input works, and its transform without an input
// crashes the process: the input is set directly, never through the bridge.
// Wine answers E_NOTIMPL for getStylesheet of the template and for
// getOwnerTemplate, getStartMode, setStartMode, addObject, reset and
// getReadyState of the processor; its addParameter takes only a string value.

const char kStyle[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output method='xml' omit-xml-declaration='yes'/><xsl:param name='p' select='0'/>"
    "<xsl:template match='/'><out n='{count(//a)}' p='{$p}'/></xsl:template></xsl:stylesheet>";

// A new document of class `cls` holding `xml` (none when null), as an IXMLDOMNode proxy.
jobject document(const char* cls, const char* xml) {
    jobject doc = create(cls, "IXMLDOMDocument2");
    if (!doc) return nullptr;
    jboolean loaded = xml ? bridge<jboolean>("IXMLDOMDocument2_loadXML__Ljava_lang_String_2", env, doc, js(xml)) : JNI_TRUE;
    std::string p = pending();
    jobject node = loaded == JNI_TRUE && p.empty() ? bind("IXMLDOMNode", doc) : nullptr;
    if (!node) note(fmt("no %s of %s", cls, xml ? xml : "nothing") + p);
    release(doc);
    return node;
}

void xslt(jobject doc) {
    jobject style = document("DOMDocument40", kStyle);
    jobject target = document("DOMDocument40", nullptr);
    if (!check(style && target, "documents for the style sheet and the result")) return;
    std::string out = text(bridge<jstring>("IXMLDOMNode_transformNode__Lcom_msxml4_IXMLDOMNode_2", env, doc, style));
    std::string p = pending();
    check(out == "<out n=\"2\" p=\"0\"/>" && p.empty(), "IXMLDOMNode.transformNode", out + p);
    {
        Variants v;
        bridge<void>("IXMLDOMNode_transformNodeToObject__Lcom_msxml4_IXMLDOMNode_2Ldovedo_JComVariant_2", env, doc, style,
                     v.object(target));
        out = text(bridge<jstring>("IXMLDOMNode_getXml", env, target));
        p = pending();
        check(without_layout(out) == "<out n=\"2\" p=\"0\"/>" && p.empty(), "transformNodeToObject into a document",
              escaped(out) + p);
        bridge<void>("IXMLDOMNode_transformNodeToObject__Lcom_msxml4_IXMLDOMNode_2Ldovedo_JComVariant_2", env, doc, style,
                     v.of(VT_I4, 3));
        check_failure("transformNodeToObject into the number 3", take_exception(),
                      direct_invoke(com(doc), 35, DISPATCH_METHOD, {vdisp(com(style)), vint(VT_I4, 3)}), true);
    }

    jobject sheet = document("FreeThreadedDOMDocument40", kStyle);
    jobject tmpl = create("XSLTemplate40", "IXSLTemplate");
    if (!check(sheet && tmpl, "XSLTemplate40 answers IXSLTemplate; a free-threaded style sheet")) return;
    g_invokes.clear();
    bridge<void>("IXSLTemplate_setStylesheet__Lcom_msxml4_IXMLDOMNode_2", env, tmpl, sheet);
    bool putref = g_invokes.size() == 1 && g_invokes[0].flags == DISPATCH_PROPERTYPUTREF;
    jobject proc = bridge<jobject>("IXSLTemplate_createProcessor", env, tmpl);
    p = pending();
    check(putref && winjni::class_name(proc) == "com/msxml4/IXSLProcessor" && p.empty(),
          "setStylesheet by reference, and createProcessor gives an IXSLProcessor", winjni::class_name(proc) + p);
    bridge<jobject>("IXSLTemplate_getStylesheet", env, tmpl);
    check_failure("IXSLTemplate.getStylesheet", take_exception(), direct_invoke(com(tmpl), 2, DISPATCH_PROPERTYGET, {}), true);
    if (!proc) return;
    {
        Variants v;
        bridge<void>("IXSLProcessor_setInput__Ldovedo_JComVariant_2", env, proc, v.object(doc));
        check_failure("IXSLProcessor.setInput", take_exception(),
                      direct_invoke(com(proc), 2, DISPATCH_PROPERTYPUT, {vdisp(com(doc))}), true);
        VARIANT input = vdisp(com(doc));
        HRESULT hr = direct_slot(com(proc), 7, input);  // put_input, the first own member
        VariantClear(&input);
        bridge<void>("IXSLProcessor_addParameter__Ljava_lang_String_2Ldovedo_JComVariant_2Ljava_lang_String_2", env, proc,
                     js("p"), v.str("7"), js(""));
        jboolean done = bridge<jboolean>("IXSLProcessor_transform", env, proc);
        jobject result = bridge<jobject>("IXSLProcessor_getOutput", env, proc);
        p = pending();
        check(SUCCEEDED(hr) && done == 1 && winjni::class_name(result) == "java/lang/String" &&
                  text(result) == "<out n=\"2\" p=\"7\"/>" && p.empty(),
              "addParameter, transform and getOutput, the input set directly", text(result) + p);
    }
    bridge<jint>("IXSLProcessor_getReadyState", env, proc);
    check_failure("IXSLProcessor.getReadyState", take_exception(), direct_invoke(com(proc), 10, DISPATCH_PROPERTYGET, {}), true);
    release(proc);
    release(tmpl);
    release(sheet);
    release(target);
    release(style);
}

// ---------------------------------------------------------------------------
// An HTTP server of the test's own on 127.0.0.1, on a thread of this
// program. It answers at most kMaxRequests requests, gives each one
// kReceiveTime to arrive, and ends after kLifetime whatever happens, so no
// request of the test can make the run hang and nothing outside the
// machine's loopback is reached. GET /doc answers a document with a header
// X-Test, POST /echo echoes the body, anything else is a 404.

constexpr int kMaxRequests = 16;
constexpr DWORD kReceiveTime = 3000, kLifetime = 30000;

struct Request {
    std::string method, path, head, body;
};

struct HttpServer {
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    HANDLE thread = nullptr;
    volatile LONG stopping = 0;
    CRITICAL_SECTION lock;
    std::vector<Request> requests;

    HttpServer() { InitializeCriticalSection(&lock); }
    ~HttpServer() {
        stop();
        DeleteCriticalSection(&lock);
    }

    bool start() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof a;
        if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return false;
        port = ntohs(a.sin_port);
        thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        return thread != nullptr;
    }

    // Asks the thread to end and waits for it, at most its lifetime; true when it ended.
    bool stop() {
        if (!thread) return true;
        InterlockedExchange(&stopping, 1);
        bool ended = WaitForSingleObject(thread, kLifetime) == WAIT_OBJECT_0;
        CloseHandle(thread);
        thread = nullptr;
        closesocket(listener);
        WSACleanup();
        return ended;
    }

    std::vector<Request> seen() {
        EnterCriticalSection(&lock);
        std::vector<Request> copy = requests;
        LeaveCriticalSection(&lock);
        return copy;
    }

    static DWORD WINAPI run(LPVOID self) {
        static_cast<HttpServer*>(self)->serve();
        return 0;
    }

    void serve() {
        DWORD end = GetTickCount() + kLifetime;
        for (int served = 0; served < kMaxRequests && !stopping && GetTickCount() < end;) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(listener, &ready);
            timeval wait = {0, 100000};
            if (select(0, &ready, nullptr, nullptr, &wait) != 1) continue;
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) continue;
            ++served;
            answer(c);
            closesocket(c);
        }
    }

    void answer(SOCKET c) {
        DWORD timeout = kReceiveTime;
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        std::string in;
        char buf[2048];
        size_t headEnd = std::string::npos, want = 0;
        while (in.size() < 65536) {
            int n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
                size_t at = in.find("Content-Length: ");
                want = at < headEnd ? std::strtoul(in.c_str() + at + 16, nullptr, 10) : 0;
            }
            if (headEnd != std::string::npos && in.size() >= headEnd + 4 + want) break;
        }
        if (headEnd == std::string::npos) return;
        Request r;
        r.head = in.substr(0, headEnd);
        r.body = in.substr(headEnd + 4, want);
        r.method = r.head.substr(0, r.head.find(' '));
        r.path = r.head.substr(r.method.size() + 1, r.head.find(' ', r.method.size() + 1) - r.method.size() - 1);
        EnterCriticalSection(&lock);
        requests.push_back(r);
        LeaveCriticalSection(&lock);
        std::string status = "200 OK", type = "text/xml", body;
        if (r.method == "GET" && r.path == "/doc") body = "<r><a>1</a></r>";
        else if (r.method == "POST" && r.path == "/echo") body = "<echo>" + r.body + "</echo>";
        else status = "404 Not Found", type = "text/plain", body = "none";
        std::string out = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nX-Test: yes\r\nConnection: close\r\n" +
                          fmt("Content-Length: %zu\r\n\r\n", body.size()) + body;
        send(c, out.data(), static_cast<int>(out.size()), 0);
        shutdown(c, SD_SEND);
    }
};

// A port of 127.0.0.1 that nothing listens on: bound, read, and let go.
int closed_port() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    closesocket(s);
    return ntohs(a.sin_port);
}

// The onreadystatechange handler: a dispatch object that counts its calls.
struct ReadyHandler : Unknown<IDispatch> {
    LONG calls = 0;
    std::vector<DISPID> dispids;
    ReadyHandler() : Unknown<IDispatch>(IID_IDispatch) {}
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++calls;
        if (dispids.empty() || dispids.back() != id) dispids.push_back(id);
        return S_OK;
    }
};

// The request's readyState once it is 4, pumping the thread's messages for
// an asynchronous request; at most ten seconds.
jint wait_done(const std::string& iface, jobject request, std::string* thrown) {
    DWORD end = GetTickCount() + 10000;
    jint state = 0;
    while ((state = call<jint>(thrown, iface + "_getReadyState", request)) != 4 && thrown->empty() && GetTickCount() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    return state;
}

const char* kOpen2 = "_open__Ljava_lang_String_2Ljava_lang_String_2";
const char* kOpen3 = "_open__Ljava_lang_String_2Ljava_lang_String_2Ldovedo_JComVariant_2";

// GET `url` with the short open and send (cArgs 5 and 1, the left-out ones
// omitted) and wait for the answer; the readyState it reached.
jint get(const std::string& iface, jobject request, const std::string& url, bool* omitted, std::string* thrown) {
    g_invokes.clear();
    call<void>(thrown, iface + kOpen2, request, js("GET"), js(url.c_str()));
    call<void>(thrown, iface + "_send", request);
    *omitted = g_invokes.size() == 2 && g_invokes[0].args.size() == 5 && g_invokes[1].args.size() == 1;
    for (const auto& s : g_invokes)
        for (size_t i = s.args.size() == 5 ? 2 : 0; *omitted && i < s.args.size(); ++i)
            *omitted = s.args[i].vt == VT_ERROR && s.args[i].scode == DISP_E_PARAMNOTFOUND;
    return thrown->empty() ? wait_done(iface, request, thrown) : 0;
}

// The same send to a closed port made directly on a new object of `cls`.
Direct direct_send(const char* cls, const std::wstring& url) {
    IDispatch* request = nullptr;
    HRESULT hr = CoCreateInstance(g_lib.coclass(cls)->builtin, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&request));
    if (FAILED(hr)) return {hr, 0};
    direct_invoke(request, 1, DISPATCH_METHOD, {vstr(L"GET"), vstr(url.c_str()), vmissing(), vmissing(), vmissing()});
    Direct d = direct_invoke(request, 5, DISPATCH_METHOD, {vmissing()});
    request->Release();
    return d;
}

void xml_http(HttpServer& server, const std::string& base, const std::string& closed) {
    const std::string I = "IXMLHTTPRequest";
    jobject x = create("XMLHTTP40", I);
    if (!check(x != nullptr, "XMLHTTP40 answers IXMLHTTPRequest")) return;
    ReadyHandler ready;
    ready.AddRef();  // the holder's, given back by its release
    jobject h = holder(&ready);
    g_invokes.clear();
    bridge<void>(I + "_setOnreadystatechange__Ldovedo_JComObject_2", env, x, h);
    std::string p = pending();
    check(g_invokes.size() == 1 && g_invokes[0].flags == DISPATCH_PROPERTYPUT && p.empty(),
          "setOnreadystatechange with a handler of the test's own, a plain put", p);

    bool omitted = false;
    p.clear();
    jint state = get(I, x, base + "/doc", &omitted, &p);
    jint status = call<jint>(&p, I + "_getStatus", x);
    std::string statusText = text(call<jstring>(&p, I + "_getStatusText", x));
    std::string header = text(call<jstring>(&p, I + "_getResponseHeader__Ljava_lang_String_2", x, js("X-Test")));
    std::string all = text(call<jstring>(&p, I + "_getAllResponseHeaders", x));
    std::string body = text(call<jstring>(&p, I + "_getResponseText", x));
    check(omitted && state == 4 && status == 200 && statusText == "OK" && header == "yes" &&
              all.find("X-Test: yes") != std::string::npos && body == "<r><a>1</a></r>" && p.empty(),
          "GET with open(method, url) and send(): status, statusText, the response headers and text",
          fmt("readyState %ld, %ld %s, X-Test %s, ", static_cast<long>(state), static_cast<long>(status), statusText.c_str(),
              header.c_str()) + body + p);
    check(ready.calls > 0 && ready.dispids == std::vector<DISPID>{0}, "the handler was called as the state changed",
          fmt("%ld calls", ready.calls));

    p.clear();
    jobject xml = call<jobject>(&p, I + "_getResponseXML", x);
    std::string cls = winjni::class_name(xml);
    std::string served = xml && cls.rfind("com/msxml4/IXMLDOMDocument", 0) == 0
                             ? text(call<jstring>(&p, mangle(cls.substr(11)) + "_getXml", xml)) : "";
    jobject bytes = call<jobject>(&p, I + "_getResponseBody", x);
    check(without_layout(served) == "<r><a>1</a></r>" && p.empty(), "getResponseXML gives a document proxy",
          cls + ": " + escaped(served) + p);
    VARIANT* v = winjni::class_name(bytes) == "dovedo/JComVariant" ? variant_of(bytes) : nullptr;
    std::string got;
    if (v && v->vt == (VT_ARRAY | VT_UI1) && SafeArrayGetDim(v->parray) == 1) {
        void* data = nullptr;
        SafeArrayAccessData(v->parray, &data);
        got.assign(static_cast<const char*>(data), v->parray->rgsabound[0].cElements);
        SafeArrayUnaccessData(v->parray);
    }
    check(got == "<r><a>1</a></r>", "getResponseBody gives the bytes as a JComVariant of a byte array",
          winjni::class_name(bytes) + (v ? fmt(" vt 0x%X ", v->vt) : std::string(" ")) + got);
    if (v) runtime_native<void>("JComVariant_free", env, class_of("dovedo/JComVariant"), winjni::int_field(bytes, "ptr"));
    release(xml);

    // POST with a header and a body, through the three-argument open.
    {
        Variants a;
        g_invokes.clear();
        p.clear();
        call<void>(&p, I + kOpen3, x, js("POST"), js((base + "/echo").c_str()), a.of(VT_BOOL, 0));
        call<void>(&p, I + "_setRequestHeader__Ljava_lang_String_2Ljava_lang_String_2", x, js("X-Mine"), js("m1"));
        call<void>(&p, I + "_send__Ldovedo_JComVariant_2", x, a.str("hello"));
        if (p.empty()) wait_done(I, x, &p);
        body = text(call<jstring>(&p, I + "_getResponseText", x));
        bool three = !g_invokes.empty() && g_invokes[0].args.size() == 5 && g_invokes[0].args[2].vt == VT_BOOL &&
                     g_invokes[0].args[3].vt == VT_ERROR && g_invokes[0].args[4].vt == VT_ERROR;
        std::vector<Request> seen = server.seen();
        bool arrived = !seen.empty() && seen.back().method == "POST" && seen.back().path == "/echo" &&
                       seen.back().head.find("X-Mine: m1") != std::string::npos && seen.back().body == "hello";
        check(three && arrived && body == "<echo>hello</echo>" && p.empty(),
              "POST with a request header and a body", (arrived ? "the server saw it; " : "the server did not see it; ") + body + p);
    }

    p.clear();
    get(I, x, base + "/missing", &omitted, &p);
    status = call<jint>(&p, I + "_getStatus", x);
    statusText = text(call<jstring>(&p, I + "_getStatusText", x));
    check(status == 404 && statusText == "Not Found" && p.empty(), "a 404 is a status, not a failure",
          fmt("%ld %s", static_cast<long>(status), statusText.c_str()) + p);

    call<void>(&p, I + kOpen2, x, js("GET"), js(closed.c_str()));
    bridge<void>(I + "_send", env, x);
    check_failure("XMLHTTP40's send to a closed port", take_exception(), direct_send("XMLHTTP40", widen(closed)), true);
    release(h);
    release(x);
}

// Wine's ServerXMLHTTP40 has no IServerXMLHTTPRequest2, so setProxy and
// setProxyCredentials are never reached; it answers E_NOTIMPL for
// waitForResponse, getOption and setOption.
void server_xml_http(const std::string& base, const std::string& closed) {
    const std::string I = "IServerXMLHTTPRequest";
    jobject x = create("ServerXMLHTTP40", I);
    if (!check(x != nullptr, "ServerXMLHTTP40 answers IServerXMLHTTPRequest")) return;
    jobject second = proxy("IServerXMLHTTPRequest2");
    jboolean loaded = bridge<jboolean>("IServerXMLHTTPRequest2__1_1JComLoad", env, second, x, static_cast<jboolean>(JNI_FALSE));
    Thrown t = take_exception();
    void* q = nullptr;
    HRESULT hr = com(x)->QueryInterface(iid_of("IServerXMLHTTPRequest2"), &q);
    if (q) static_cast<IUnknown*>(q)->Release();
    check(loaded == JNI_FALSE && !com(second), "IServerXMLHTTPRequest2.__JComLoad returns false and leaves the proxy unbound", t.describe());
    check_failure("IServerXMLHTTPRequest2.__JComLoad", t, {hr, 0}, false);

    g_invokes.clear();
    std::string p;
    call<void>(&p, I + "_setTimeouts__IIII", x, static_cast<jint>(2000), static_cast<jint>(3000), static_cast<jint>(4000),
               static_cast<jint>(5000));
    bool fourInts = g_invokes.size() == 1 && g_invokes[0].args.size() == 4;
    for (size_t i = 0; fourInts && i < 4; ++i)
        fourInts = g_invokes[0].args[i].vt == VT_I4 && g_invokes[0].args[i].lVal == static_cast<LONG>(2000 + 1000 * i);
    check(fourInts && p.empty(), "setTimeouts: four ints as VT_I4, in order", sent_args(g_invokes.empty() ? Invoke{} : g_invokes[0]) + p);

    bool omitted = false;
    p.clear();
    jint state = get(I, x, base + "/doc", &omitted, &p);
    jint status = call<jint>(&p, I + "_getStatus", x);
    std::string body = text(call<jstring>(&p, I + "_getResponseText", x));
    check(omitted && state == 4 && status == 200 && body == "<r><a>1</a></r>" && p.empty(),
          "GET through IServerXMLHTTPRequest's own open and send", fmt("%ld ", static_cast<long>(status)) + body + p);

    g_invokes.clear();
    long url = constant("SERVERXMLHTTP_OPTION", "SXH_OPTION_URL");
    bridge<jobject>(I + "_getOption__Lcom_msxml4_SERVERXMLHTTP_1OPTION_2", env, x, enumeration("SERVERXMLHTTP_OPTION", url));
    t = take_exception();
    bool asInt = g_invokes.size() == 1 && g_invokes[0].args.size() == 1 && g_invokes[0].args[0].vt == VT_I4 && g_invokes[0].args[0].lVal == url;
    check(asInt, "getOption(SERVERXMLHTTP_OPTION.SXH_OPTION_URL) sends the constant's value as VT_I4",
          sent_args(g_invokes.empty() ? Invoke{} : g_invokes[0]));
    check_failure("getOption", t, direct_invoke(com(x), 17, DISPATCH_METHOD, {vint(VT_I4, url)}), true);
    bridge<jboolean>(I + "_waitForResponse", env, x);
    check_failure("waitForResponse()", take_exception(), direct_invoke(com(x), 16, DISPATCH_METHOD, {vmissing()}), true);

    call<void>(&p, I + kOpen2, x, js("GET"), js(closed.c_str()));
    bridge<void>(I + "_send", env, x);
    check_failure("ServerXMLHTTP40's send to a closed port", take_exception(), direct_send("ServerXMLHTTP40", widen(closed)), true);
    release(x);
}

void http_requests() {
    HttpServer server;
    bool listening = server.start();
    if (!check(listening, "the test's HTTP server listens on 127.0.0.1", fmt("port %d", server.port))) return;
    std::string base = fmt("http://127.0.0.1:%d", server.port);
    std::string closed = fmt("http://127.0.0.1:%d/", closed_port());
    xml_http(server, base, closed);
    server_xml_http(base, closed);
    size_t served = server.seen().size();
    check(server.stop() && served == 4, "the server answered the test's four requests and ended",
          fmt("%zu requests", served));
}

}  // namespace

int main(int argc, char** argv) {
    long globals = 0;
    if (!start(argc, argv, &g_lib, &globals)) return finish();
    g_bridge = LoadLibraryW((module_folder() + L"dombridge.dll").c_str());
    if (!check(g_bridge != nullptr, "dombridge.dll loads", g_bridge ? "" : fmt("error %lu", GetLastError()))) return finish();
    if (!run_on_load(g_bridge, "dombridge.dll", "com/msxml4/IXMLDOMDocument")) return finish();
    if (!check(watch_invokes(), "the bridge's late-bound calls can be watched"))
        return finish();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    enumerations();
    Attributes attrs = attributes();
    mx_writer(attrs);
    sax_reader_early();
    sax_reader_automation(attrs);
    jobject doc = document("DOMDocument40", "<r><a/><a/></r>");
    if (check(doc != nullptr, "a document for the node arguments")) {
        namespace_managers(doc);
        xslt(doc);
    }
    release(doc);
    http_requests();

    check_jni_use(globals);
    return finish();
}
