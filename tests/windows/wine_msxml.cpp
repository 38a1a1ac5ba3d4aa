// The Windows flavour against the system's own COM and XML library, run under
// Wine: the program plays the JVM (standin/winjni), loads DOVedoLib18.dll and
// dombridge.dll from its own folder and calls the bridge's exports by their
// decorated names, as a 32-bit JVM does. It watches the calls the libraries
// make into ole32 and into the runtime (pe_hooks.h) to see what the bridge
// handed over. One line per check, then "N passed, M failed".
//
// Usage: wine_msxml.exe <dombridge/classes.tbl>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

using namespace wintest;

namespace {

// The library's class file.
ClassFile g_lib;

// ---------------------------------------------------------------------------
// Watching the libraries' calls

struct Lookup {
    std::string name;
    // The caller's buffer address is kept only for comparison: load_bridge checks that every
    // lookup of the bridge passed the same one.
    CLSID* out;
    HRESULT hr;
    CLSID clsid;
    // The return address of the call, which tells the bridge's own lookups from those of other
    // modules in the process.
    void* caller;
    // A copy of the runtime's log from just before the lookup, so that load_bridge can tell which
    // runtime calls had already happened by then.
    RuntimeLog logBefore;
};
// Filled while the bridge loads and not cleared afterwards, because effective_clsid reads it again
// for each class that is created later.
std::vector<Lookup> g_lookups;
HRESULT(WINAPI* g_realLookup)(LPCOLESTR, LPCLSID) = nullptr;

// Stands in for CLSIDFromProgID: it records the call, passes it on and returns the real result
// unchanged, so the bridge behaves as it would unwatched.
HRESULT WINAPI watch_lookup(LPCOLESTR name, LPCLSID out) {
    Lookup l;
    // Level 0 is the return address of this very function, so it has to be taken here and not in a
    // helper.
    l.caller = __builtin_return_address(0);
    l.logBefore = *g_log;
    l.name = narrow(name);
    l.out = out;
    l.hr = g_realLookup(name, out);
    // The value is copied now because the next lookup may write the same buffer; load_bridge in
    // fact expects all of them to share one.
    l.clsid = out ? *out : GUID_NULL;
    g_lookups.push_back(l);
    return l.hr;
}

struct Creation {
    CLSID clsid;
    HRESULT hr;
};
// create_every_class empties this before each creation, so that its size afterwards is the number
// of CoCreateInstance calls that one creation made.
std::vector<Creation> g_creations;
HRESULT(WINAPI* g_realCreate)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*) = nullptr;

// Reached through the runtime's import slot, so it sees the creations that the runtime makes, with
// the CLSID the bridge chose for them. Failures are recorded too, since a class without a server
// is a valid outcome.
HRESULT WINAPI watch_create(REFCLSID clsid, LPUNKNOWN outer, DWORD ctx, REFIID iid, LPVOID* out) {
    HRESULT hr = g_realCreate(clsid, outer, ctx, iid, out);
    g_creations.push_back({clsid, hr});
    return hr;
}

// One call of dovedoInitThread. A native called from Java passes its environment; a thread that
// merely attaches to the process passes null, and thread_attach looks for exactly that.
struct Announce {
    DWORD thread;
    JNIEnv* env;
};
std::vector<Announce> g_announces;
int(__cdecl* g_realInitThread)(JNIEnv*) = nullptr;

// Runs on the thread being announced, so GetCurrentThreadId identifies that thread and not the
// main one.
int __cdecl watch_init_thread(JNIEnv* e) {
    g_announces.push_back({GetCurrentThreadId(), e});
    return g_realInitThread(e);
}

struct Failure {
    HRESULT hr;
    // Tells a failure reported without any EXCEPINFO from one whose EXCEPINFO holds an scode of 0,
    // since scode is 0 in both cases.
    bool withExcep;
    SCODE scode;
    // Kept beside the texts because a null BSTR and an empty one may look alike once narrowed, and
    // document_session treats null as different from present.
    bool hasDescription, hasSource;
    std::string description, source;
};
std::vector<Failure> g_failures;
void(__cdecl* g_realThrow)(JNIEnv*, HRESULT, EXCEPINFO*) = nullptr;

// The strings are copied before the call goes on, so the record does not depend on what the
// runtime does with the BSTRs.
void __cdecl watch_throw(JNIEnv* e, HRESULT hr, EXCEPINFO* x) {
    Failure f{hr, x != nullptr, x ? x->scode : 0, x && x->bstrDescription, x && x->bstrSource, "", ""};
    if (x) f.description = narrow(x->bstrDescription), f.source = narrow(x->bstrSource);
    g_failures.push_back(f);
    g_realThrow(e, hr, x);
}

// ---------------------------------------------------------------------------
// The steps

bool load_bridge(const std::wstring& folder) {
    HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
    // The real address must be fetched before the export entry is replaced. Afterwards
    // GetProcAddress would return watch_lookup, which would then call itself without end.
    g_realLookup = reinterpret_cast<decltype(g_realLookup)>(reinterpret_cast<void*>(GetProcAddress(ole32, "CLSIDFromProgID")));
    // The bridge looks up its ProgIDs inside LoadLibrary, before anyone could patch its import
    // slot. Patching ole32's export instead makes the loader itself bind the bridge to the
    // watcher.
    DWORD* lookupEntry = pe::export_entry(ole32, "CLSIDFromProgID");
    // The runtime is already loaded, so here replacing its import slot is enough.
    bool watching = g_realLookup && lookupEntry &&
                    watch_import(g_runtime, "ole32.dll", "CoCreateInstance", g_realCreate, &watch_create);
    if (!check(watching, "ole32's CLSIDFromProgID and the runtime's CoCreateInstance can be watched")) return false;

    // A ProgID of the test's own, so that one lookup returns a CLSID other than its class's built-in one.
    const Coclass* aliased = g_lib.coclass("DOMDocument26");
    // The alias points DOMDocument26's ProgID at DOMDocument30's built-in CLSID. If the bridge
    // ignored lookup results, DOMDocument26 would still be created from its own CLSID and
    // create_every_class would notice.
    const Coclass* target = g_lib.coclass("DOMDocument30");
    bool alias = aliased && target && add_alias(aliased->lookup, target->builtin);
    check(alias, "a ProgID of the test's own is registered", aliased ? aliased->lookup + " -> " + guid_text(target->builtin) : "");

    // A copy, not a reference: loading the runtime has already left its own traces in the log, so
    // the checks below compare differences, such as 1 initDLL call more than before.
    RuntimeLog before = *g_log;
    DWORD previous = pe::replace_export(ole32, lookupEntry, reinterpret_cast<void*>(&watch_lookup));
    g_bridge = LoadLibraryW((folder + L"dombridge.dll").c_str());
    // Read at once, because restoring the entry and removing the alias may change the thread's
    // last error.
    DWORD error = GetLastError();
    // The export and the registry are put back before the result is checked, so the early return
    // leaves neither changed. The bridge's import slot keeps the watcher's address that the loader
    // wrote into it.
    pe::restore_export(lookupEntry, previous);
    remove_alias();
    if (!check(g_bridge != nullptr, "dombridge.dll loads under the system's loader", g_bridge ? "" : fmt("error %lu", error)))
        return false;

    // Process attach: the three runtime calls, each once, with the library's tables.
    const RuntimeLog& now = *g_log;
    // The count is compared first, and a mismatch keeps the loop from indexing either table past
    // its end. The loop also stops at the first entry that differs.
    bool mapOk = now.iidMapCount == static_cast<int>(g_lib.map.size()) && now.iidMap;
    for (size_t i = 0; mapOk && i < g_lib.map.size(); ++i)
        mapOk = IsEqualGUID(*now.iidMap[i].iid, g_lib.map[i].iid) && now.iidMap[i].javaClass == "com/msxml4/" + g_lib.map[i].name;
    check(now.initDllCalls == before.initDllCalls + 1 && now.initDllVersion == 1, "process attach calls dovedoInitDLL18(1)",
          fmt("%d calls, version %d", now.initDllCalls - before.initDllCalls, now.initDllVersion));
    check(mapOk, "process attach hands the interface map to dovedoIidMapTypes",
          fmt("%d entries, %zu in the class file, every IID and class name as there", now.iidMapCount, g_lib.map.size()));
    bool libOk = now.typeLib && IsEqualGUID(*now.typeLib->libid, kLibid) && now.typeLib->majorVersion == 4 &&
                 now.typeLib->minorVersion == 0 && now.typeLib->lcid == 0;
    // The record is compared with fixed figures: one record of 32 bytes with 8 fields. The count
    // is tested before records[0] is read.
    bool recOk = now.recordCount == 1 && now.records && std::strcmp(now.records[0].javaClass, "com/msxml4/_xml_error") == 0 &&
                 now.records[0].comSize == 32 && now.records[0].fieldCount == 8;
    check(libOk && recOk, "process attach registers the type library and the _xml_error record",
          libOk ? fmt("%s %ld.%ld, %d record", guid_text(*now.typeLib->libid).c_str(), static_cast<long>(now.typeLib->majorVersion),
                      static_cast<long>(now.typeLib->minorVersion), now.recordCount)
                : "no or a wrong type library");
    // The count of announcements without an environment must not move during the load: that kind
    // of announcement belongs to thread attach, which thread_attach provokes later.
    check(now.initThreadNullEnv == before.initThreadNullEnv, "process attach announces no thread");

    // The lookups: the library's own, in class order, after the runtime calls.
    std::vector<Lookup> mine;
    // While the export was replaced, other modules could have been bound to the watcher as well,
    // so only calls from inside the bridge's image are counted.
    for (const auto& l : g_lookups)
        if (pe::in_module(g_bridge, l.caller)) mine.push_back(l);
    std::vector<std::string> expected;
    for (const auto& c : g_lib.classes)
        if (!c.lookup.empty()) expected.push_back(c.lookup);
    // Equal sizes are required as well as equal names at each position, so a missing, repeated or
    // swapped lookup fails. The index test in the loop guards against more lookups than expected
    // names.
    bool order = mine.size() == expected.size();
    // Starts false when there was no lookup at all, so that an empty list does not pass as shared.
    bool shared = !mine.empty();
    for (size_t i = 0; i < mine.size(); ++i) {
        if (i < expected.size() && mine[i].name != expected[i]) order = false;
        if (mine[i].out != mine[0].out) shared = false;
    }
    check(order, "DllMain looks up each lookup name once, in class order",
          fmt("%zu lookups, %zu classes with a lookup name", mine.size(), expected.size()));
    check(shared, "all lookups write one CLSID of DllMain's");
    // If the log as it stood before the first lookup already matches the log after the load, none
    // of these runtime calls came later. The emptiness test must stay first, as it guards mine[0].
    check(!mine.empty() && mine[0].logBefore.initDllCalls == now.initDllCalls && mine[0].logBefore.recordCount == now.recordCount &&
              mine[0].logBefore.iidMap == now.iidMap,
          "the runtime calls come before the first lookup");
    std::string resolved, failed;
    // The conditional picks the string to append to. Each name brings its own leading space, which
    // is why the notes below end in a bare colon.
    for (const auto& l : mine) (SUCCEEDED(l.hr) ? resolved : failed) += " " + l.name;
    note("resolve:" + resolved);
    note("do not resolve (keep the built-in CLSID):" + failed);
    // JNI_OnLoad comes after the system loader's work, as in a JVM, and its result decides whether
    // main goes on to the steps that call the bridge.
    return run_on_load(g_bridge, "dombridge.dll", "com/msxml4/IXMLDOMDocument");
}

// The CLSID that class c should be created from: what its lookup returned, or its own.
CLSID effective_clsid(const Coclass& c, std::string* why) {
    // The first lookup of the bridge with the class's name decides. For DOMDocument26 that is the
    // aliased one, so the CLSID expected is DOMDocument30's built-in one.
    for (const auto& l : g_lookups) {
        if (!pe::in_module(g_bridge, l.caller)) continue;
        // The emptiness test keeps a class without a lookup name from matching anything; it falls
        // through to its built-in CLSID.
        if (l.name == c.lookup && !c.lookup.empty()) {
            if (SUCCEEDED(l.hr)) {
                *why = "from lookup " + l.name;
                return l.clsid;
            }
            *why = "built-in, lookup " + l.name + " failed " + hex(l.hr);
            return c.builtin;
        }
    }
    *why = "built-in, no lookup name";
    return c.builtin;
}

// Creates each class of the class file once through its export and compares what reached
// CoCreateInstance with effective_clsid. It needs the lookups recorded by load_bridge and the
// hooks that main sets.
void create_every_class() {
    for (const auto& c : g_lib.classes) {
        std::string cls = "com/msxml4/" + c.name;
        jclass k = class_of(cls);
        // In JNI names "_1" stands for an underscore, so "__1_1JComGetGUID" is the separating
        // underscore followed by the method __JComGetGUID.
        jstring guid = bridge<jstring>(mangle(c.name) + "__1_1JComGetGUID", env, k);
        std::string guidText = text(guid);
        std::string why;
        CLSID expected = effective_clsid(c, &why);
        jobject o = new_object(cls);
        // Both recorders are emptied immediately before the call, so that whatever they hold
        // afterwards came from this creation alone.
        g_creations.clear();
        g_announces.clear();
        jboolean made = bridge<jboolean>(mangle(c.name) + "__1_1JComCreateObject", env, o, static_cast<jboolean>(JNI_FALSE));
        // Takes and clears the exception before the proxy is examined; check_jni_use at the end
        // also counts JNI calls made with one pending.
        Thrown t = take_exception();
        bool one = g_creations.size() == 1;
        // The placeholder only gives the detail line something to print when there was not exactly
        // one creation; the check fails through `one` in that case.
        Creation cr = one ? g_creations[0] : Creation{GUID_NULL, E_UNEXPECTED};
        bool announced = !g_announces.empty() && g_announces[0].env == env && g_announces[0].thread == GetCurrentThreadId();
        bool ok = guidText == c.guidText && one && IsEqualGUID(cr.clsid, expected) && announced;
        std::string detail = fmt("\"%s\", %s %s, CoCreateInstance %s", guidText.c_str(), guid_text(cr.clsid).c_str(),
                                 why.c_str(), hex(cr.hr).c_str());
        // Whether a class has a server depends on the system, so either outcome can pass. Success
        // must leave one reference in the proxy; failure must throw the same HRESULT and leave the
        // proxy unbound.
        if (SUCCEEDED(cr.hr)) {
            ok = ok && made == JNI_TRUE && !t.any && com(o) && refs(com(o)) == 1;
            detail += ", the proxy holds the one reference";
        } else {
            ok = ok && made == JNI_FALSE && t.cls == "dovedo/JComException" && t.hresult == cr.hr && !com(o);
            detail += ", thrown as " + t.describe();
        }
        check(ok, c.name + " creates from its effective CLSID", detail);
        release(o);
    }
}

// Takes one document through reads, puts, failures and refusals. The steps build on each other:
// item1, attr and textNode are reached from one another, and the reference counts at the end only
// add up if each earlier call kept its balance.
void document_session() {
    // The root has three children, two items and a comment, which gives the length 3 below, while
    // the selection of items gives 2.
    static const char kXml[] = "<root a=\"1\"><item n=\"x\">one</item><item n=\"y\">two</item><!--c--></root>";
    std::string p;

    jobject doc = proxy("DOMDocument40");
    jboolean made = bridge<jboolean>("DOMDocument40__1_1JComCreateObject", env, doc, static_cast<jboolean>(JNI_FALSE));
    p = pending();
    if (!check(made == JNI_TRUE && p.empty() && com(doc), "DOMDocument40.__JComCreateObject(false)", p)) return;
    // The baseline for the counts at the end. With r0 at 1, a second proxy makes it 2, and
    // releasing one proxy must bring it back to 1.
    ULONG r0 = refs(com(doc));
    check(r0 == 1, "the new document is held by its proxy alone", fmt("%lu references", r0));

    jobject doc2 = proxy("IXMLDOMDocument2");
    jboolean loaded = bridge<jboolean>("IXMLDOMDocument2__1_1JComLoad", env, doc2, doc, static_cast<jboolean>(JNI_FALSE));
    p = pending();
    check(loaded == JNI_TRUE && p.empty() && com(doc2) && refs(com(doc2)) == r0 + 1,
          "IXMLDOMDocument2.__JComLoad binds a second proxy with a reference of its own",
          fmt("%lu references%s", refs(com(doc2)), p.c_str()));

    // The part after the double underscore is the argument signature in the JNI encoding:
    // "Ljava/lang/String;" becomes "Ljava_lang_String_2", with "_" for the slash and "_2" for the
    // semicolon.
    jboolean parsed = bridge<jboolean>("IXMLDOMDocument2_loadXML__Ljava_lang_String_2", env, doc2, js(kXml));
    p = pending();
    check(parsed == JNI_TRUE && p.empty(), "loadXML returns true", p);
    // How the text is laid out between tags is the server's choice.
    std::string xml = text(bridge<jstring>("IXMLDOMDocument2_getXml", env, doc2));
    check(without_layout(xml) == kXml, "getXml returns the document", "\"" + escaped(xml) + "\"");

    jobject root = bridge<jobject>("IXMLDOMDocument2_getDocumentElement", env, doc2);
    p = pending();
    check(winjni::class_name(root) == "com/msxml4/IXMLDOMElement" && refs(com(root)) == 1 && p.empty(),
          "getDocumentElement gives an IXMLDOMElement proxy owning one reference",
          winjni::class_name(root) + fmt(", %lu references", refs(com(root))) + p);
    std::string rootName = text(bridge<jstring>("IXMLDOMElement_getNodeName", env, root));
    check(rootName == "root", "getNodeName of the element", rootName);
    jobject type = bridge<jobject>("IXMLDOMElement_getNodeType", env, root);
    check(winjni::class_name(type) == "com/msxml4/DOMNodeType" && winjni::int_field(type, "value") == 1,
          "getNodeType gives the enumeration object NODE_ELEMENT", winjni::class_name(type));

    jobject children = bridge<jobject>("IXMLDOMElement_getChildNodes", env, root);
    jint count = bridge<jint>("IXMLDOMNodeList_getLength", env, children);
    check(winjni::class_name(children) == "com/msxml4/IXMLDOMNodeList" && refs(com(children)) == 1 && count == 3,
          "getChildNodes and the node list's getLength", fmt("%ld nodes", static_cast<long>(count)));
    jobject item0 = bridge<jobject>("IXMLDOMNodeList_getItem__I", env, children, static_cast<jint>(0));
    jobject item1 = bridge<jobject>("IXMLDOMNodeList_getItem__I", env, children, static_cast<jint>(1));
    std::string itemName = text(bridge<jstring>("IXMLDOMNode_getNodeName", env, item1));
    p = pending();
    check(winjni::class_name(item1) == "com/msxml4/IXMLDOMNode" && itemName == "item" && refs(com(item1)) == 1 && p.empty(),
          "the node list's indexed getItem(1)", itemName + p);
    // Indexes start at 0, so the count itself, 3, is the first one past the end.
    jobject beyond = bridge<jobject>("IXMLDOMNodeList_getItem__I", env, children, count);
    p = pending();
    check(!beyond && p.empty(), "getItem past the end gives null and no exception", p);

    jobject attrs = bridge<jobject>("IXMLDOMNode_getAttributes", env, item1);
    jint attrCount = bridge<jint>("IXMLDOMNamedNodeMap_getLength", env, attrs);
    jobject attr = bridge<jobject>("IXMLDOMNamedNodeMap_getItem__I", env, attrs, static_cast<jint>(0));
    std::string attrName = text(bridge<jstring>("IXMLDOMNode_getNodeName", env, attr));
    jobject value = bridge<jobject>("IXMLDOMNode_getNodeValue", env, attr);
    p = pending();
    check(winjni::class_name(attrs) == "com/msxml4/IXMLDOMNamedNodeMap" && attrCount == 1 && attrName == "n" &&
              winjni::class_name(value) == "java/lang/String" && text(value) == "y" && p.empty(),
          "getAttributes, its getItem(0), and the attribute's getNodeValue as a String",
          fmt("%ld attribute %s=%s", static_cast<long>(attrCount), attrName.c_str(), text(value).c_str()) + p);

    // A JComVariant argument: the runtime's VARIANT, copied into the call and cleared after it.
    jobject variant = new_object("dovedo/JComVariant");
    runtime_native<void>("JComVariant_setString", env, variant, js("z"));
    bridge<void>("IXMLDOMNode_setNodeValue__Ldovedo_JComVariant_2", env, attr, variant);
    p = pending();
    std::string changed = text(bridge<jobject>("IXMLDOMNode_getNodeValue", env, attr));
    check(changed == "z" && p.empty(), "setNodeValue with a JComVariant", changed + p);
    // The VARIANT belongs to the JComVariant and not to the call that used it, so it is freed here
    // through the address in the object's ptr field.
    runtime_native<void>("JComVariant_free", env, class_of("dovedo/JComVariant"), winjni::int_field(variant, "ptr"));

    jobject selected = bridge<jobject>("IXMLDOMDocument2_selectNodes__Ljava_lang_String_2", env, doc2, js("//item"));
    // The -1 marks a null list, so that it cannot be mistaken for a selection that matched
    // nothing.
    jint selectedCount = selected ? bridge<jint>("IXMLDOMNodeList_getLength", env, selected) : -1;
    p = pending();
    check(winjni::class_name(selected) == "com/msxml4/IXMLDOMNodeList" && selectedCount == 2 && p.empty(),
          "selectNodes(\"//item\")", fmt("%ld nodes", static_cast<long>(selectedCount)) + p);

    // A failing call: the server's EXCEPINFO goes to the runtime with the HRESULT.
    jobject first = bridge<jobject>("IXMLDOMNode_getFirstChild", env, item1);
    jobject textNode = proxy("IXMLDOMText");
    jboolean isText = bridge<jboolean>("IXMLDOMText__1_1JComLoad", env, textNode, first, static_cast<jboolean>(JNI_FALSE));
    // The text node is the child of the second item, whose text is "two", so three characters from
    // offset 0 are the whole of it.
    std::string part = text(bridge<jstring>("IXMLDOMText_substringData__II", env, textNode, static_cast<jint>(0), static_cast<jint>(3)));
    p = pending();
    check(isText == JNI_TRUE && part == "two" && p.empty(), "IXMLDOMText.__JComLoad and substringData(0, 3)", part + p);
    g_failures.clear();
    // A negative offset is what makes the server refuse the call. The recorder was emptied just
    // before, so it must then hold this one failure.
    jstring none = bridge<jstring>("IXMLDOMText_substringData__II", env, textNode, static_cast<jint>(-5), static_cast<jint>(1));
    Thrown t = take_exception();
    bool handed = g_failures.size() == 1 && g_failures[0].withExcep;
    Failure f = handed ? g_failures[0] : Failure{};
    // Each text must be null on both sides or present and equal on both. A null description from
    // the server that arrived in Java as an empty string would fail.
    bool sameText = t.any && (t.description ? f.hasDescription && text(t.description) == f.description : !f.hasDescription) &&
                    (t.source ? f.hasSource && text(t.source) == f.source : !f.hasSource);
    check(!none && handed && FAILED(f.hr) && t.cls == "dovedo/JComException" && t.hresult == f.hr &&
              t.scode == f.scode && sameText,
          "substringData(-5, 1) fails into a JComException",
          fmt("the server answered %s with EXCEPINFO scode %s, description %s, source %s; Java sees ", hex(f.hr).c_str(),
              hex(f.scode).c_str(), f.hasDescription ? f.description.c_str() : "<null>", f.hasSource ? f.source.c_str() : "<null>") +
              t.describe());

    // A put: one argument named DISPID_PROPERTYPUT.
    g_invokes.clear();
    bridge<void>("IXMLDOMNode_setText__Ljava_lang_String_2", env, item0, js("new text"));
    p = pending();
    // Copied before the getters below, which can add calls of their own and would change which one
    // is last. Without a recorded call the empty Invoke fails the check on its flags.
    Invoke put = g_invokes.empty() ? Invoke{} : g_invokes.back();
    std::string after = text(bridge<jstring>("IXMLDOMNode_getText", env, item0));
    xml = text(bridge<jstring>("IXMLDOMDocument2_getXml", env, doc2));
    check(put.flags == DISPATCH_PROPERTYPUT && put.args.size() == 1 && put.named == 1 && put.firstNamed == DISPID_PROPERTYPUT &&
              after == "new text" && xml.find("<item n=\"x\">new text</item>") != std::string::npos && p.empty(),
          "setText", fmt("DISPID %ld flags %u, %zu argument named %ld; getText \"%s\"", static_cast<long>(put.dispid), put.flags,
                         put.args.size(), static_cast<long>(put.firstNamed), after.c_str()) + p);

    // The frame's own refusals: no COM call is made.
    jobject unset = proxy("IXMLDOMNode");
    // Both refusals are compared with this one count: neither the unbound proxy nor the null
    // argument may lead to a call through the invoke helper.
    size_t invokes = g_invokes.size();
    jstring nothing = bridge<jstring>("IXMLDOMNode_getXml", env, unset);
    t = take_exception();
    check(!nothing && t.cls == "java/lang/NullPointerException" && t.message == "Uninitialized JComObject" &&
              g_invokes.size() == invokes,
          "a proxy without a pointer", t.describe());
    bridge<void>("IXMLDOMDocument2_setDocumentElement__Lcom_msxml4_IXMLDOMElement_2", env, doc2, static_cast<jobject>(nullptr));
    t = take_exception();
    // The message counts arguments from 1, so the only argument of this method is number 1.
    check(t.cls == "java/lang/NullPointerException" && t.message == "Argument 1 is null" && g_invokes.size() == invokes,
          "a null interface argument", t.describe());

    // A put by reference: the argument's pointer is lent, not kept or released.
    jobject other = bridge<jobject>("IXMLDOMDocument2_createElement__Ljava_lang_String_2", env, doc2, js("other"));
    // Measured before the call, because the server may hold references of its own on a new
    // element. Only an unchanged count shows that the lent pointer was neither kept nor released.
    ULONG otherRefs = refs(com(other));
    g_invokes.clear();
    bridge<void>("IXMLDOMDocument2_setDocumentElement__Lcom_msxml4_IXMLDOMElement_2", env, doc2, other);
    p = pending();
    Invoke putref = g_invokes.empty() ? Invoke{} : g_invokes.back();
    ULONG otherAfter = refs(com(other));
    jobject newRoot = bridge<jobject>("IXMLDOMDocument2_getDocumentElement", env, doc2);
    std::string newName = text(bridge<jstring>("IXMLDOMElement_getNodeName", env, newRoot));
    xml = text(bridge<jstring>("IXMLDOMDocument2_getXml", env, doc2));
    // A put by reference differs from setText's only in its flags; the value is still the one
    // argument named DISPID_PROPERTYPUT. The new element replaces the whole old root, so nothing
    // but <other/> is left.
    check(putref.flags == DISPATCH_PROPERTYPUTREF && putref.named == 1 && putref.firstNamed == DISPID_PROPERTYPUT &&
              otherAfter == otherRefs && newName == "other" && without_layout(xml) == "<other/>" && p.empty(),
          "setDocumentElement (put by reference)",
          fmt("flags %u, the argument's references %lu before and %lu after; root \"%s\"", putref.flags, otherRefs, otherAfter,
              newName.c_str()) + p);

    // __JComNewObj: the class's no-argument constructor, or an allocation without one.
    jclass docClass = class_of("com/msxml4/DOMDocument40");
    // The class is passed twice: first as the receiver of the static native, then as the class to
    // instantiate. The next call changes only the second, to Integer, which has no constructor
    // without arguments.
    jobject fresh = bridge<jobject>("DOMDocument40__1_1JComNewObj", env, docClass, docClass);
    jclass integer = class_of("java/lang/Integer");
    jobject allocated = bridge<jobject>("DOMDocument40__1_1JComNewObj", env, docClass, integer);
    p = pending();
    check(winjni::class_name(fresh) == "com/msxml4/DOMDocument40" && winjni::class_name(allocated) == "java/lang/Integer" && p.empty(),
          "__JComNewObj with and without a no-argument constructor", p);

    // Two proxies, doc and doc2, still hold the document, hence r0 + 1. The count is read before
    // any proxy is released, so that a reference left by an earlier call would show.
    ULONG rEnd = refs(com(doc2));
    check(rEnd == r0 + 1, "no call left a reference on the document", fmt("%lu references, %lu expected", rEnd, r0 + 1));
    for (jobject o : {root, children, item0, item1, attrs, attr, selected, first, textNode, other, newRoot}) release(o);
    release(doc);
    ULONG rAlone = refs(com(doc2));
    check(rAlone == r0, "releasing a proxy drops its reference", fmt("%lu references", rAlone));
    release(doc2);
}

// The Java calls that events made since the last clear: on `target`, of `method`.
size_t calls_of(jobject target, const std::string& method) {
    size_t n = 0;
    // Handles are compared directly, so this relies on the test VM recording the same jobject that
    // the test holds.
    for (const auto& c : winjni::java_calls())
        if (c.target == target && c.method == method) ++n;
    return n;
}

// Server-mode calls of __JComServerEvent on `source` for the event `name`.
size_t server_events(jobject source, const std::string& name, std::string* eventClass) {
    size_t n = 0;
    for (const auto& c : winjni::java_calls()) {
        // Only calls with three object arguments count: the first is read as the event interface's
        // class name and the second as the event's name. With no match, *eventClass keeps its old
        // value.
        if (c.target != source || c.method != "__JComServerEvent" || c.refs.size() != 3) continue;
        if (text(c.refs[1]) != name) continue;
        *eventClass = text(c.refs[0]);
        ++n;
    }
    return n;
}

// The sink whose address the listener's eventId holds.
IDispatch* sink_of(jobject listener) {
    // A Java int is signed, so a sink at 0x80001000 is stored as a negative number. Going through
    // uint32_t first keeps the sign from spreading if pointers are wider. No reference is added
    // for the caller.
    return reinterpret_cast<IDispatch*>(static_cast<uintptr_t>(static_cast<uint32_t>(winjni::int_field(listener, "eventId"))));
}

// What the server does to raise an event without arguments: the sink's Invoke.
HRESULT raise(IDispatch* sink, DISPID id) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

// The document's events through the bridge's sinks, connected to the
// server's own connection point, in both modes.
void document_events() {
    static const char kXml[] = "<a><b/></a>";
    // Points into g_lib, which is not changed after the start, so it stays valid for the whole
    // function.
    const EventMethod* ready = nullptr;
    for (const auto& m : g_lib.eventMethods)
        if (m.name == "onreadystatechange") ready = &m;
    if (!check(ready != nullptr, "the class file names the event onreadystatechange")) return;
    std::string p;
    jobject doc = proxy("DOMDocument40");
    bridge<jboolean>("DOMDocument40__1_1JComCreateObject", env, doc, static_cast<jboolean>(JNI_FALSE));
    jobject doc2 = proxy("IXMLDOMDocument2");
    bridge<jboolean>("IXMLDOMDocument2__1_1JComLoad", env, doc2, doc, static_cast<jboolean>(JNI_FALSE));
    p = pending();
    if (!check(com(doc2) && p.empty(), "a document for the events", p)) return;
    // The class file holds the slash form, while __RemoteEventAdd and __JComServerEvent use the
    // dotted one: "com/msxml4/" becomes "com.msxml4.".
    std::string dotted = g_lib.eventClass;
    for (char& c : dotted)
        if (c == '/') c = '.';
    // Taken before the first sink exists, so that the count after both sinks are gone can be
    // compared with it.
    long globals = winjni::tally().globalRefs;

    // Client mode: the listener's own sink, connected by the runtime's __JComAdvise.
    jobject listener = new_object(g_lib.eventClass);
    // The package prefix is cut off because bridge() already puts Java_com_msxml4_ in front of the
    // member.
    jboolean made = bridge<jboolean>(mangle(g_lib.eventClass.substr(std::strlen("com/msxml4/"))) + "__1_1JComEventListenerInit", env,
                                     listener);
    IDispatch* sink = sink_of(listener);
    // The sink starts with one reference, held for its listener. A successful connection must
    // raise it to 2, and __JComUnadvise must bring it back to 1.
    ULONG alone = refs(sink);
    jint cookie = runtime_native<jint>("JComObject__1_1JComAdvise", env, doc, listener);
    p = pending();
    ULONG connected = refs(sink);
    check(made == JNI_TRUE && sink && alone == 1 && cookie != 0 && connected == alone + 1 && p.empty(),
          "a client-mode sink connects to the document's connection point",
          fmt("cookie %ld, sink references %lu alone and %lu connected", static_cast<long>(cookie), alone, connected) + p);
    winjni::clear_java_calls();
    bridge<jboolean>("IXMLDOMDocument2_loadXML__Ljava_lang_String_2", env, doc2, js(kXml));
    // How often the server raises the event while loading is its own choice, so the number is only
    // noted. The check that follows raises the event once by hand and can demand exactly one Java
    // call.
    note(fmt("the server raised %zu events to the listener during loadXML", calls_of(listener, ready->name)));
    winjni::clear_java_calls();
    HRESULT hr = sink ? raise(sink, ready->dispid) : E_POINTER;
    p = pending();
    check(hr == S_OK && calls_of(listener, ready->name) == 1 && winjni::java_calls().size() == 1 && p.empty(),
          "the sink's Invoke, called as the server does, reaches the listener's onreadystatechange",
          fmt("Invoke %s, %zu Java calls", hex(hr).c_str(), winjni::java_calls().size()) + p);
    runtime_native<void>("JComObject__1_1JComUnadvise", env, doc, listener, cookie);
    p = pending();
    ULONG unadvised = refs(sink);
    check(unadvised == alone && p.empty(), "__JComUnadvise: the connection point lets the sink go",
          fmt("sink references %lu", unadvised) + p);

    // Server mode: __RemoteEventAdd makes the sink and the listener and connects them.
    jobject none = bridge<jobject>("DOMDocument40__1_1RemoteEventAdd", env, doc, js("com.msxml4.SomethingElse"));
    p = pending();
    check(!none && p.empty(), "__RemoteEventAdd of another class name gives null", p);
    // The result is a pair: the listener at index 0 and the connection's cookie at index 1, boxed
    // as an Integer. Both are needed again for __JComUnadvise.
    auto pair = static_cast<jobjectArray>(bridge<jobject>("DOMDocument40__1_1RemoteEventAdd", env, doc, js(dotted.c_str())));
    p = pending();
    bool two = pair && env->GetArrayLength(pair) == 2;
    jobject serverListener = two ? env->GetObjectArrayElement(pair, 0) : nullptr;
    jobject boxed = two ? env->GetObjectArrayElement(pair, 1) : nullptr;
    // A box of any other class gives 0, which the check below rejects as a cookie.
    jint serverCookie = winjni::class_name(boxed) == "java/lang/Integer" ? winjni::int_field(boxed, "value") : 0;
    IDispatch* serverSink = serverListener ? sink_of(serverListener) : nullptr;
    ULONG serverRefs = refs(serverSink);
    check(winjni::class_name(serverListener) == "dovedo/JComEventListener" && serverSink && serverCookie != 0 &&
              serverRefs == 2 && p.empty(),
          "__RemoteEventAdd connects a server-mode sink",
          fmt("cookie %ld, sink references %lu", static_cast<long>(serverCookie), serverRefs) + p);
    winjni::clear_java_calls();
    bridge<jboolean>("IXMLDOMDocument2_loadXML__Ljava_lang_String_2", env, doc2, js(kXml));
    std::string eventClass;
    note(fmt("the server raised %zu events to the source proxy during loadXML", server_events(doc, ready->name, &eventClass)));
    winjni::clear_java_calls();
    // With no sink, E_POINTER takes the place of a result, so the check fails without a call
    // through a null pointer.
    hr = serverSink ? raise(serverSink, ready->dispid) : E_POINTER;
    p = pending();
    size_t events = server_events(doc, ready->name, &eventClass);
    check(hr == S_OK && events == 1 && eventClass == dotted && p.empty(),
          "the server-mode sink's Invoke reaches the source proxy's __JComServerEvent",
          fmt("%zu calls of __JComServerEvent(\"%s\", \"%s\", ...)", events, eventClass.c_str(), ready->name.c_str()) + p);
    if (serverListener) runtime_native<void>("JComObject__1_1JComUnadvise", env, doc, serverListener, serverCookie);
    p = pending();
    ULONG serverAfter = refs(serverSink);
    check(serverAfter == 1 && p.empty(), "__JComUnadvise of the server-mode sink", fmt("sink references %lu", serverAfter) + p);

    // Each sink keeps its first reference for its listener; the last Release frees its global references.
    ULONG last = sink ? sink->Release() : 1;
    ULONG serverLast = serverSink ? serverSink->Release() : 1;
    long left = winjni::tally().globalRefs;
    check(last == 0 && serverLast == 0 && left == globals, "the sinks' last Release deletes their global references",
          fmt("%ld global references, %ld before the sinks", left, globals));
    release(doc2);
    release(doc);
}

// A thread of the process that is not Java's: it asks for a single-threaded apartment.
DWORD WINAPI apartment_thread(LPVOID result) {
    // The libraries are told of the thread before this function runs. Had one of them entered a
    // multithreaded apartment there, this call would fail with RPC_E_CHANGED_MODE.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    *static_cast<HRESULT*>(result) = hr;
    // Only a successful CoInitializeEx is to be balanced by CoUninitialize.
    if (SUCCEEDED(hr)) CoUninitialize();
    return 0;
}

void thread_attach() {
    g_announces.clear();
    DWORD id = 0;
    // Stays in place if the thread never writes its result, so the check below cannot pass by
    // accident.
    HRESULT apartment = E_UNEXPECTED;
    HANDLE h = CreateThread(nullptr, 0, apartment_thread, &apartment, 0, &id);
    // The thread writes to a local variable of this function and to g_announces, so neither may be
    // read, nor this function left, before it has ended.
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    bool seen = false;
    // Other threads may have been announced meanwhile, so the entry must match the new thread's id
    // as well as lack an environment.
    for (const auto& a : g_announces)
        if (a.thread == id && !a.env) seen = true;
    check(seen, "a thread that attaches is announced to the runtime with no environment",
          fmt("%zu announcements", g_announces.size()));
    // S_OK means that this call set up the apartment. S_FALSE, also a success code, would mean
    // that COM was already initialised on the thread.
    check(apartment == S_OK, "the attaching thread still chooses its own COM apartment",
          "CoInitializeEx(COINIT_APARTMENTTHREADED) " + hex(apartment));
}

}  // namespace

// The runtime has to be loaded before the bridge, whose process attach calls into it and whose
// lookups are recorded with a copy of its log. When a step fails, finish() still prints the
// summary and gives the exit code.
int main(int argc, char** argv) {
    long globals = 0;
    if (!start(argc, argv, &g_lib, &globals) || !load_bridge(module_folder())) return finish();
    // These slots belong to the bridge's image, so they can be replaced only once it is loaded.
    // What it does during the load is judged from the runtime's log instead.
    bool watching = watch_import(g_bridge, "DOVedoLib18.dll", "dovedoInitThread", g_realInitThread, &watch_init_thread) &&
                    watch_import(g_bridge, "DOVedoLib18.dll", "dovedoThrowComExceptionObject", g_realThrow, &watch_throw) &&
                    watch_invokes();
    if (!check(watching, "the bridge's calls into the runtime can be watched")) return finish();

    create_every_class();
    document_session();
    document_events();
    thread_attach();

    // Runs last, since it compares the global references still held with those the runtime had
    // after its first use; each step above must have released its own by now.
    check_jni_use(globals);
    return finish();
}
