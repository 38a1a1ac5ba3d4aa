// The natives of comstandin.Servers: the tests' handle on the stand-in
// servers, the Windows stand-in's registry and the runtime's start-up log.
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <jni.h>

#include "runtime.h"
#include "runtime_log.h"
#include "servers.h"
#include "win32registry.h"

using namespace servers;

namespace {

// Handles cross to Java as a 32-bit jint. Going through uint32_t first keeps a negative jint from
// being sign-extended where pointers are wider: -2147483648 becomes address 0x80000000, not
// 0xFFFFFFFF80000000. id is the reverse and keeps the low 32 bits, so the round trip is exact just
// for addresses below 4 GB. Null and 0 map to one another.
void* ptr(jint v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }
jint id(const void* p) { return static_cast<jint>(reinterpret_cast<uintptr_t>(p)); }

// A null String gives the same empty text as "", so a caller that must tell them apart tests the
// jstring itself, as replyByRef and invokeWith do. The length is passed along, so embedded NUL
// characters survive.
std::u16string text(JNIEnv* env, jstring s) {
    if (!s) return {};
    const jchar* c = env->GetStringChars(s, nullptr);
    std::u16string r(reinterpret_cast<const char16_t*>(c), static_cast<size_t>(env->GetStringLength(s)));
    env->ReleaseStringChars(s, c);
    return r;
}

jstring jtext(JNIEnv* env, const std::u16string& s) {
    return env->NewString(reinterpret_cast<const jchar*>(s.data()), static_cast<jsize>(s.size()));
}

// Writes g only when all eleven hex fields were read. The field widths bound the digits, so the
// narrowing casts lose nothing. For "{00020400-0000-0000-C000-000000000046}", d[0] is 0x20400,
// d[3] is 0xC0 and d[10] is 0x46, which makes Data4 the bytes C0 00 00 00 00 00 00 46.
bool parse_guid(const std::string& s, GUID* g) {
    unsigned d[11];
    if (std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                    &d[6], &d[7], &d[8], &d[9], &d[10]) != 11)
        return false;
    g->Data1 = d[0];
    g->Data2 = static_cast<uint16_t>(d[1]);
    g->Data3 = static_cast<uint16_t>(d[2]);
    for (int i = 0; i < 8; ++i) g->Data4[i] = static_cast<uint8_t>(d[3 + i]);
    return true;
}

// On malformed text the IllegalArgumentException is left pending and control still returns to the
// native, with an all-zero GUID. The characters are released before the throw, since FindClass
// must not run with an exception already pending.
GUID guid(JNIEnv* env, jstring s) {
    const char* c = env->GetStringUTFChars(s, nullptr);
    GUID g{};
    bool ok = parse_guid(c, &g);
    env->ReleaseStringUTFChars(s, c);
    if (!ok) env->ThrowNew(env->FindClass("java/lang/IllegalArgumentException"), "not a GUID");
    return g;
}

// A null array counts as an empty one. The order of the IIDs and any duplicates are kept.
std::vector<IID> iids(JNIEnv* env, jobjectArray a) {
    std::vector<IID> r;
    jsize n = a ? env->GetArrayLength(a) : 0;
    for (jsize i = 0; i < n; ++i) {
        auto s = static_cast<jstring>(env->GetObjectArrayElement(a, i));
        r.push_back(guid(env, s));
        env->DeleteLocalRef(s);
    }
    return r;
}

// Also the key format of factories(). Because a CLSID is parsed by guid and printed again here,
// its spelling does not matter: "{0000000a-..." and "{0000000A-..." reach the same entry. The text
// is 38 characters, 39 with the terminator, so it fits the buffer.
std::string guid_text(const GUID& g) {
    char b[40];
    std::snprintf(b, sizeof b, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return b;
}

// The factories the tests registered, by CLSID text; each holds its reference.
std::map<std::string, Factory*>& factories() {
    // The map is never deleted, so no destructor of it runs at process exit and entries still in
    // it then are not released.
    static auto* m = new std::map<std::string, Factory*>;
    return *m;
}

// A handle carries no type, so the pointer is simply taken as an IUnknown. That fits a handle made
// from an IDispatch*, as IDispatch begins with IUnknown and the address is the same.
Object* object(jint p) { return object_of(static_cast<IUnknown*>(ptr(p))); }

// Runs body on a thread of the server's own when asked, else on the caller's.
template <class F>
void on_thread(bool own, F body) {
    // The join makes it valid for body to capture the caller's locals by reference, as invoke and
    // invokeWith do: the thread has ended before they go out of scope, and what it wrote to them
    // is visible on return.
    if (own) std::thread(body).join();
    else body();
}


}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    // A JavaVM pointer may be used from any thread, whereas a JNIEnv belongs to one thread, so the
    // VM is what can be kept for later.
    javaVm = vm;
    return JNI_VERSION_1_6;
}

JNIEXPORT void JNICALL Java_comstandin_Servers_registerProgId(JNIEnv* env, jclass, jstring name, jstring clsid) {
    std::u16string n = text(env, name);
    // A null CLSID is dealt with before guid, which reads the string's characters and needs a real
    // one. The registry then gets a null GUID pointer for the name.
    if (!clsid) {
        win32_register_progid(n.c_str(), nullptr);
        return;
    }
    GUID g = guid(env, clsid);
    win32_register_progid(n.c_str(), &g);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_registerClass(JNIEnv* env, jclass, jstring clsid, jobjectArray a,
                                                              jboolean fatal) {
    GUID g = guid(env, clsid);
    auto* f = new Factory(iids(env, a), fatal);
    win32_register_class(&g, f);
    // operator[] makes a null slot for a CLSID not seen before, hence the test below. On a second
    // registration the slot holds the earlier factory, whose reference is given up after the
    // registry has been handed the new one.
    Factory*& slot = factories()[guid_text(g)];
    if (slot) slot->Release();
    slot = f;  // keeps the reference new gave
}

JNIEXPORT void JNICALL Java_comstandin_Servers_unregisterClass(JNIEnv* env, jclass, jstring clsid) {
    GUID g = guid(env, clsid);
    // The registry is told first, and the map's reference is dropped after that, so the factory is
    // not released here while still registered. A CLSID without a map entry just skips the second
    // part.
    win32_register_class(&g, nullptr);
    auto it = factories().find(guid_text(g));
    if (it != factories().end()) {
        it->second->Release();
        factories().erase(it);
    }
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_lastCreated(JNIEnv* env, jclass, jstring clsid) {
    auto it = factories().find(guid_text(guid(env, clsid)));
    // Answers 0 both when no factory is registered for the CLSID and when its factory has no last
    // object. Otherwise the caller receives a reference of its own and has to release it.
    if (it == factories().end() || !it->second->last()) return 0;
    it->second->last()->AddRef();
    return id(it->second->last());
}

JNIEXPORT void JNICALL Java_comstandin_Servers_registerActive(JNIEnv* env, jclass, jstring clsid, jint o) {
    GUID g = guid(env, clsid);
    win32_register_active(&g, static_cast<IUnknown*>(ptr(o)));
}

JNIEXPORT jobjectArray JNICALL Java_comstandin_Servers_lookups(JNIEnv* env, jclass) {
    int n = win32_lookup_count();
    jobjectArray a = env->NewObjectArray(n, env->FindClass("java/lang/String"), nullptr);
    for (int i = 0; i < n; ++i) {
        jstring s = jtext(env, win32_lookup_name(i));
        env->SetObjectArrayElement(a, i, s);
        env->DeleteLocalRef(s);
    }
    return a;
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_liveBstrs(JNIEnv*, jclass) { return win32_live_bstrs(); }
JNIEXPORT jint JNICALL Java_comstandin_Servers_liveObjects(JNIEnv*, jclass) {
    return static_cast<jint>(liveObjects.load());
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_loadedLibraries(JNIEnv*, jclass) { return win32_loaded_libraries(); }

// Maps a library as a plain shared library, as a dependency of another would be, and answers its handle.
JNIEXPORT jint JNICALL Java_comstandin_Servers_mapLibrary(JNIEnv* env, jclass, jstring path) {
    const char* file = env->GetStringUTFChars(path, nullptr);
    if (!file) return 0;
    // RTLD_NOW resolves the library's functions here, so a missing one shows up as this call's
    // failure and not at some later call. On failure id(null) makes the answer 0, with the
    // exception pending. dlopen counts its callers, so each successful mapLibrary needs one
    // unmapLibrary.
    void* lib = dlopen(file, RTLD_NOW);
    env->ReleaseStringUTFChars(path, file);
    if (!lib) env->ThrowNew(env->FindClass("java/lang/UnsatisfiedLinkError"), dlerror());
    return id(lib);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_unmapLibrary(JNIEnv*, jclass, jint handle) { dlclose(ptr(handle)); }

JNIEXPORT void JNICALL Java_comstandin_Servers_failLibraryRecords(JNIEnv*, jclass, jint n) {
    dovedo_runtime_fail_records(n);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_failLoaderLearning(JNIEnv*, jclass, jint n) {
    dovedo_runtime_fail_learning(n);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_deliverThreadAttach(JNIEnv*, jclass) {
    // The notice is delivered from a fresh thread, not from the Java caller's, and the join means
    // it has been dealt with on return.
    std::thread([] { win32_deliver_thread_attach(); }).join();
}

JNIEXPORT jobjectArray JNICALL Java_comstandin_Servers_runtimeLog(JNIEnv* env, jclass) {
    std::vector<std::string> lines;
    // The callback runs under the registry's lock and may make no JNI call, so it just collects
    // C++ strings, and the Java array is built after the lock is gone. It must also copy what it
    // needs, as the tables may be replaced once it returns. A plain function pointer cannot carry
    // captures, so the vector travels through the context argument.
    dovedo_runtime_read_log(
        [](const RuntimeLog& log, void* out) {
            auto& lines = *static_cast<std::vector<std::string>*>(out);
            auto add = [&](const std::string& k, const std::string& v) { lines.push_back(k + "=" + v); };
            add("initDllCalls", std::to_string(log.initDllCalls));
            add("initDllVersion", std::to_string(log.initDllVersion));
            add("initThreadNullEnv", std::to_string(log.initThreadNullEnv));
            add("liveVariants", std::to_string(log.liveVariants));
            add("classesKept", std::to_string(log.classesKept));
            add("copiesKept", std::to_string(log.copiesKept));
            add("loadersLearnt", std::to_string(log.loadersLearnt));
            add("iidMapCount", std::to_string(log.iidMapCount));
            // Entries are numbered from 1 in the text: index 0 gives "iidMap.1=" followed by the
            // IID, a space and the Java class. Records and their fields below are numbered the
            // same way.
            for (int i = 0; i < log.iidMapCount; ++i)
                add("iidMap." + std::to_string(i + 1), guid_text(*log.iidMap[i].iid) + " " + log.iidMap[i].javaClass);
            // With no type library registered the line is left out altogether, so a test looks for
            // its absence and not for an empty value.
            if (log.typeLib)
                add("typeLib", guid_text(*log.typeLib->libid) + " " + std::to_string(log.typeLib->majorVersion) + " " +
                                   std::to_string(log.typeLib->minorVersion) + " " + std::to_string(log.typeLib->lcid));
            add("recordCount", std::to_string(log.recordCount));
            for (int i = 0; i < log.recordCount; ++i) {
                const RecordTypeDesc& r = log.records[i];
                std::string p = "record." + std::to_string(i + 1);
                add(p, std::to_string(r.reserved) + " " + std::to_string(r.comSize) + " " + r.javaClass + " " +
                           std::to_string(r.fieldCount));
                for (int f = 0; f < r.fieldCount; ++f) {
                    const RecordFieldDesc& d = r.fieldTable[f];
                    std::string wide;
                    // Keeps the low byte of each character, which is exact for ASCII names.
                    for (const OLECHAR* c = d.comName; *c; ++c) wide += static_cast<char>(*c);
                    add(p + ".field." + std::to_string(f + 1),
                        std::to_string(d.varType) + " " + std::to_string(d.comOffset) + " " + wide + " " + d.javaName + " " +
                            d.jniSignature + " " + d.javaType + " " + std::to_string(d.reserved));
                }
            }
        },
        &lines);
    jobjectArray a = env->NewObjectArray(static_cast<jsize>(lines.size()), env->FindClass("java/lang/String"), nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        jstring s = env->NewStringUTF(lines[i].c_str());
        env->SetObjectArrayElement(a, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    return a;
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_newRecorder(JNIEnv* env, jclass, jobjectArray a) {
    // The cast to IDispatch fixes which address the handle stands for. Code that turns the number
    // back into a pointer cannot adjust it, so it has to start from the same type.
    return id(static_cast<IDispatch*>(new Recorder(iids(env, a))));
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_newProbe(JNIEnv* env, jclass, jobjectArray a) {
    std::vector<IID> v = iids(env, a);
    // The object also answers for IProbe whatever the test asked for, matching the interface that
    // its handle points to.
    v.push_back(IID_IProbe);
    return id(static_cast<IProbe*>(new Probe(v)));
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_newSlotRecorder(JNIEnv* env, jclass, jobjectArray a, jintArray words) {
    std::vector<int> w(static_cast<size_t>(env->GetArrayLength(words)));
    env->GetIntArrayRegion(words, 0, static_cast<jsize>(w.size()), reinterpret_cast<jint*>(w.data()));
    return id(new_slot_recorder(iids(env, a), w));
}

JNIEXPORT void JNICALL Java_comstandin_Servers_replyOut(JNIEnv*, jclass, jint o, jchar kind) {
    set_slot_out(static_cast<IUnknown*>(ptr(o)), static_cast<char>(kind));
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_refs(JNIEnv*, jclass, jint o) { return object(o)->refs(); }
JNIEXPORT void JNICALL Java_comstandin_Servers_addRef(JNIEnv*, jclass, jint o) {
    static_cast<IUnknown*>(ptr(o))->AddRef();
}
JNIEXPORT void JNICALL Java_comstandin_Servers_release(JNIEnv*, jclass, jint o) {
    static_cast<IUnknown*>(ptr(o))->Release();
}

JNIEXPORT jobjectArray JNICALL Java_comstandin_Servers_calls(JNIEnv* env, jclass, jint o) {
    // Works on a copy of the recorded calls, so the loop's size and elements stay put while the
    // Java objects are built.
    std::vector<Call> calls = object(o)->calls();
    jclass cls = env->FindClass("comstandin/Call");
    jobjectArray out = env->NewObjectArray(static_cast<jsize>(calls.size()), cls, nullptr);
    auto setInt = [&](jobject j, const char* f, jint v) { env->SetIntField(j, env->GetFieldID(cls, f, "I"), v); };
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        // AllocObject runs no constructor, so a field not set below keeps its zero or null
        // default. Fields are found by name and signature, so renaming or retyping one in
        // comstandin.Call has to be matched here.
        jobject j = env->AllocObject(cls);
        setInt(j, "dispid", c.dispid);
        setInt(j, "slot", static_cast<jint>(c.slot));
        setInt(j, "flags", c.flags);
        setInt(j, "cArgs", static_cast<jint>(c.cArgs));
        setInt(j, "cNamedArgs", static_cast<jint>(c.cNamedArgs));
        env->SetBooleanField(j, env->GetFieldID(cls, "resultNull", "Z"), c.resultNull);
        env->SetBooleanField(j, env->GetFieldID(cls, "argsNull", "Z"), c.argsNull);
        jintArray named = env->NewIntArray(static_cast<jsize>(c.named.size()));
        // An empty vector may have a null data pointer, so the copy is skipped and the Java array
        // stays at length 0.
        if (!c.named.empty()) env->SetIntArrayRegion(named, 0, static_cast<jsize>(c.named.size()), reinterpret_cast<const jint*>(c.named.data()));
        env->SetObjectField(j, env->GetFieldID(cls, "named", "[I"), named);
        auto n = static_cast<jsize>(c.args.size());
        jintArray vt = env->NewIntArray(n);
        jlongArray bits = env->NewLongArray(n);
        jobjectArray txt = env->NewObjectArray(n, env->FindClass("java/lang/String"), nullptr);
        for (jsize k = 0; k < n; ++k) {
            jint v = c.args[k].vt;
            jlong b = c.args[k].bits;
            env->SetIntArrayRegion(vt, k, 1, &v);
            env->SetLongArrayRegion(bits, k, 1, &b);
            // An argument without text leaves its element null, which keeps it apart from one
            // whose text is empty.
            if (c.args[k].hasText) {
                jstring s = jtext(env, c.args[k].text);
                env->SetObjectArrayElement(txt, k, s);
                env->DeleteLocalRef(s);
            }
        }
        env->SetObjectField(j, env->GetFieldID(cls, "vt", "[I"), vt);
        env->SetObjectField(j, env->GetFieldID(cls, "bits", "[J"), bits);
        env->SetObjectField(j, env->GetFieldID(cls, "text", "[Ljava/lang/String;"), txt);
        env->SetObjectArrayElement(out, static_cast<jsize>(i), j);
        // A local reference otherwise lives until the native returns. These can go now, because
        // the array out holds the object and the object holds its arrays.
        env->DeleteLocalRef(named);
        env->DeleteLocalRef(vt);
        env->DeleteLocalRef(bits);
        env->DeleteLocalRef(txt);
        env->DeleteLocalRef(j);
    }
    return out;
}

JNIEXPORT void JNICALL Java_comstandin_Servers_reply(JNIEnv* env, jclass, jint o, jint hr, jobject result) {
    // The reply setters share one pattern: fetch the current Reply, change their own fields, put
    // it back. Settings thus add up: replyFatal after reply keeps the hr and result given before.
    // The closing VariantClear gives up the result held in the local r once setReply has been
    // handed it.
    Reply r = object(o)->reply();
    // Needed for a null result: VariantCopy would clear its destination itself, but it is skipped
    // then, and the clear is what leaves VT_EMPTY in place of the earlier result.
    VariantClear(&r.result);
    r.hr = hr;
    // VariantCopy duplicates a BSTR and adds a reference to an object, so the reply does not
    // depend on how long the JComVariant lives.
    if (result) VariantCopy(&r.result, dovedoGetJComVariant(env, result));
    object(o)->setReply(r);
    VariantClear(&r.result);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_replyException(JNIEnv* env, jclass, jint o, jint hr, jint scode,
                                                               jstring source, jstring description) {
    Reply r = object(o)->reply();
    r.hr = hr;
    // reply changes just hr and result, so a later reply on the same object does not itself turn
    // this flag off again.
    r.fillException = true;
    r.scode = scode;
    r.source = text(env, source);
    r.description = text(env, description);
    object(o)->setReply(r);
    VariantClear(&r.result);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_replyFatal(JNIEnv*, jclass, jint o, jboolean fatal) {
    Reply r = object(o)->reply();
    r.fatal = fatal;
    object(o)->setReply(r);
    VariantClear(&r.result);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_misbehave(JNIEnv*, jclass, jint o, jint how) {
    Reply r = object(o)->reply();
    r.rogue = how;
    object(o)->setReply(r);
    VariantClear(&r.result);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_failBstrAllocations(JNIEnv*, jclass, jint after, jint n) {
    win32_fail_bstr_allocations(after, n);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_emptyStringsAsNull(JNIEnv*, jclass, jboolean on) {
    dovedo_runtime_empty_strings_as_null(on);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_refuseEnvironments(JNIEnv*, jclass, jboolean refuse) {
    dovedo_runtime_refuse_environments(refuse);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_replyFatalQuery(JNIEnv*, jclass, jint o, jboolean fatal) {
    Reply r = object(o)->reply();
    r.fatalQuery = fatal;
    object(o)->setReply(r);
    VariantClear(&r.result);
}

JNIEXPORT void JNICALL Java_comstandin_Servers_describe(JNIEnv* env, jclass, jint o, jstring iid) {
    object(o)->setDescribed(guid(env, iid));
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_queries(JNIEnv*, jclass, jint o) { return object(o)->queries(); }

JNIEXPORT void JNICALL Java_comstandin_Servers_replyByRef(JNIEnv* env, jclass, jint o, jstring s) {
    Reply r = object(o)->reply();
    // text gives an empty string for null as well, so this flag is what tells "no text" from
    // "empty text".
    r.hasByRefText = s != nullptr;
    r.byRefText = text(env, s);
    object(o)->setReply(r);
    VariantClear(&r.result);
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_newEventSource(JNIEnv* env, jclass, jstring eventIid, jobjectArray a) {
    return id(static_cast<IDispatch*>(new EventSource(guid(env, eventIid), iids(env, a))));
}

JNIEXPORT void JNICALL Java_comstandin_Servers_raise(JNIEnv*, jclass, jint source, jint dispid, jboolean named,
                                                     jboolean ownThread) {
    // Retraces in reverse the conversion by which newEventSource made the handle. static_cast
    // checks nothing at run time, so the handle must come from there and not from newRecorder or
    // newProbe.
    auto* s = static_cast<EventSource*>(static_cast<Recorder*>(static_cast<IDispatch*>(ptr(source))));
    on_thread(ownThread, [=] { s->raise(dispid, named); });
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_sinks(JNIEnv*, jclass, jint source) {
    return static_cast<EventSource*>(static_cast<Recorder*>(static_cast<IDispatch*>(ptr(source))))->sinks();
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_invoke(JNIEnv*, jclass, jint target, jint dispid, jboolean named,
                                                      jboolean ownThread) {
    // Captured by reference and filled in by body, on whichever thread it runs; on_thread has
    // finished with it before the return.
    HRESULT hr = E_FAIL;
    on_thread(ownThread, [&] { hr = invoke_plain(static_cast<IDispatch*>(ptr(target)), dispid, named); });
    return hr;
}

// Invoke with arguments given in rgvarg order (the event's last argument
// first): vt[i] with bits[i] as the value, text[i] as a BSTR's text, and for
// VT_BYREF|VT_I2 a 16-bit integer holding bits[i] that the argument points at.
JNIEXPORT jint JNICALL Java_comstandin_Servers_invokeWith(JNIEnv* env, jclass, jint target, jint dispid,
                                                          jintArray vts, jlongArray bits, jobjectArray texts,
                                                          jboolean named, jboolean ownThread) {
    jsize n = env->GetArrayLength(vts);
    std::vector<jint> vt(static_cast<size_t>(n));
    std::vector<jlong> value(static_cast<size_t>(n));
    env->GetIntArrayRegion(vts, 0, n, vt.data());
    env->GetLongArrayRegion(bits, 0, n, value.data());
    std::vector<VARIANT> args(static_cast<size_t>(n));
    // Sized before the loop and never grown, because arguments point into it and a reallocation
    // would leave those pointers dangling. What the target writes through them stays here and is
    // not reported to Java.
    std::vector<SHORT> shorts(static_cast<size_t>(n));
    for (jsize i = 0; i < n; ++i) {
        VARIANT& v = args[static_cast<size_t>(i)];
        VariantInit(&v);
        v.vt = static_cast<VARTYPE>(vt[static_cast<size_t>(i)]);
        // Fills the eight bytes of the value union, so one assignment serves the plain types:
        // VT_I4 with bits 7 reads as lVal 7, and VT_R8 with bits 0x3FF0000000000000 reads as 1.0.
        // The branches below replace it where a pointer is needed.
        v.llVal = value[static_cast<size_t>(i)];
        if (v.vt == VT_BSTR) {
            auto t = static_cast<jstring>(env->GetObjectArrayElement(texts, i));
            std::u16string u = text(env, t);
            // A null String becomes a null BSTR, while "" becomes an allocated one of length 0, so
            // a test can send either.
            v.bstrVal = t ? SysAllocStringLen(u.data(), static_cast<UINT>(u.size())) : nullptr;
            env->DeleteLocalRef(t);
        } else if (v.vt == (VT_BYREF | VT_I2)) {
            // Keeps the low 16 bits: 70000 arrives as 4464.
            shorts[static_cast<size_t>(i)] = static_cast<SHORT>(value[static_cast<size_t>(i)]);
            v.piVal = &shorts[static_cast<size_t>(i)];
        } else if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) {
            // The argument borrows the object: no reference is added here, and the loop after the
            // call frees BSTRs and nothing else. The test has to keep its own reference during the
            // call.
            v.punkVal = static_cast<IUnknown*>(ptr(static_cast<jint>(value[static_cast<size_t>(i)])));
        }
    }
    DISPID name = 1;
    // Named arguments come first in rgvarg, so with named set the single DISPID belongs to
    // args[0]. Three arguments then give cArgs 3 and cNamedArgs 1, leaving args[1] and args[2]
    // positional.
    DISPPARAMS params = {n ? args.data() : nullptr, named ? &name : nullptr, static_cast<UINT>(n),
                         named ? 1u : 0u};
    HRESULT hr = E_FAIL;
    auto* p = static_cast<IDispatch*>(ptr(target));
    on_thread(ownThread, [&] { hr = invoke_with(p, dispid, params); });
    for (VARIANT& v : args)
        if (v.vt == VT_BSTR) SysFreeString(v.bstrVal);  // the caller of Invoke owns its arguments
    return hr;
}

JNIEXPORT jintArray JNICALL Java_comstandin_Servers_query(JNIEnv* env, jclass, jint target, jstring iid) {
    IID i = guid(env, iid);
    // Starts non-null so that a test can see whether a failing QueryInterface cleared it: the
    // second result is 0 if it did and 1515870810 if it was left alone. On success the new
    // reference passes to the Java caller.
    void* out = reinterpret_cast<void*>(0x5A5A5A5A);
    jint r[2];
    r[0] = static_cast<IUnknown*>(ptr(target))->QueryInterface(i, &out);
    r[1] = id(out);
    jintArray a = env->NewIntArray(2);
    env->SetIntArrayRegion(a, 0, 2, r);
    return a;
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_addRefCount(JNIEnv*, jclass, jint target) {
    return static_cast<jint>(static_cast<IUnknown*>(ptr(target))->AddRef());
}

JNIEXPORT jint JNICALL Java_comstandin_Servers_releaseCount(JNIEnv*, jclass, jint target) {
    return static_cast<jint>(static_cast<IUnknown*>(ptr(target))->Release());
}

JNIEXPORT jintArray JNICALL Java_comstandin_Servers_typeInfoCount(JNIEnv* env, jclass, jint target) {
    // Starts at a nonzero value, so an answer of 0 shows that the target really wrote it; 85
    // coming back means it was left as it was.
    UINT n = 0x55;
    jint r[2];
    r[0] = static_cast<IDispatch*>(ptr(target))->GetTypeInfoCount(&n);
    r[1] = static_cast<jint>(n);
    jintArray a = env->NewIntArray(2);
    env->SetIntArrayRegion(a, 0, 2, r);
    return a;
}

JNIEXPORT jstring JNICALL Java_comstandin_Servers_guidAt(JNIEnv* env, jclass, jint address) {
    // The address is read directly as a GUID of 16 bytes, so it must point at one that is still in
    // memory.
    return env->NewStringUTF(guid_text(*static_cast<const GUID*>(ptr(address))).c_str());
}

// AddRef, Invoke and Release on one sink from several threads at once.
JNIEXPORT void JNICALL Java_comstandin_Servers_stress(JNIEnv*, jclass, jint target, jint dispid, jint threads,
                                                      jint rounds) {
    // The caller's own reference must last for the whole run. Each round pairs one AddRef with one
    // Release, so 8 threads of 1000 rounds make 8000 pairs, and this loop leaves the count where
    // it began.
    auto* p = static_cast<IDispatch*>(ptr(target));
    std::vector<std::thread> pool;
    for (jint t = 0; t < threads; ++t)
        pool.emplace_back([=] {
            for (jint r = 0; r < rounds; ++r) {
                p->AddRef();
                invoke_plain(p, dispid, false);
                p->Release();
            }
        });
    // Every thread has to be joined before pool goes, as destroying a std::thread that is still
    // joinable ends the process.
    for (auto& t : pool) t.join();
}

// Calls an exported native without parameters the way the JVM would and
// hands back {its return value, boxed, the exception it left pending}, so that
// tests can see the failure value that a Java caller never sees.
JNIEXPORT jobjectArray JNICALL Java_comstandin_Servers_callRaw(JNIEnv* env, jclass, jstring library, jstring symbol,
                                                               jchar kind, jobject self) {
    const char* libName = env->GetStringUTFChars(library, nullptr);
    const char* symName = env->GetStringUTFChars(symbol, nullptr);
    // RTLD_NOLOAD finds a library that is already mapped and loads nothing, so the call reaches
    // the copy in use, with its present state. The dlclose below drops just the reference taken
    // here; fn stays valid as long as whoever loaded the library keeps it.
    void* lib = dlopen(libName, RTLD_NOW | RTLD_NOLOAD);
    void* fn = lib ? dlsym(lib, symName) : nullptr;
    env->ReleaseStringUTFChars(library, libName);
    env->ReleaseStringUTFChars(symbol, symName);
    if (lib) dlclose(lib);
    if (!fn) {
        env->ThrowNew(env->FindClass("java/lang/UnsatisfiedLinkError"), "no such export");
        return nullptr;
    }
    jobject value = nullptr;
    jvalue raw{};
    // kind must match the native's real return type, since the cast decides where the result is
    // read from, and floating-point results may come back elsewhere than integers. Other letters
    // run it as void and leave value null. This is a plain call without a JNI frame of its own, so
    // a local reference it returns stays valid here.
    switch (kind) {
    case 'I': raw.i = reinterpret_cast<jint (*)(JNIEnv*, jobject)>(fn)(env, self); break;
    case 'Z': raw.z = reinterpret_cast<jboolean (*)(JNIEnv*, jobject)>(fn)(env, self); break;
    case 'F': raw.f = reinterpret_cast<jfloat (*)(JNIEnv*, jobject)>(fn)(env, self); break;
    case 'D': raw.d = reinterpret_cast<jdouble (*)(JNIEnv*, jobject)>(fn)(env, self); break;
    case 'L': value = reinterpret_cast<jobject (*)(JNIEnv*, jobject)>(fn)(env, self); break;
    default: reinterpret_cast<void (*)(JNIEnv*, jobject)>(fn)(env, self); break;
    }
    // The exception has to be taken and cleared before boxing, because FindClass and NewObject
    // must not be called with one pending. That is why the switch on kind is split in two.
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    switch (kind) {
    case 'I': value = env->NewObject(env->FindClass("java/lang/Integer"), env->GetMethodID(env->FindClass("java/lang/Integer"), "<init>", "(I)V"), raw.i); break;
    // Boxed as an Integer and not a Boolean, so the exact jboolean value can be seen: a native
    // returning 2 shows as 2.
    case 'Z': value = env->NewObject(env->FindClass("java/lang/Integer"), env->GetMethodID(env->FindClass("java/lang/Integer"), "<init>", "(I)V"), static_cast<jint>(raw.z)); break;
    case 'F': value = env->NewObject(env->FindClass("java/lang/Float"), env->GetMethodID(env->FindClass("java/lang/Float"), "<init>", "(F)V"), raw.f); break;
    case 'D': value = env->NewObject(env->FindClass("java/lang/Double"), env->GetMethodID(env->FindClass("java/lang/Double"), "<init>", "(D)V"), raw.d); break;
    default: break;
    }
    // Both elements may be set, as a native that throws still returns something. A void native
    // that succeeds gives two nulls.
    jobjectArray out = env->NewObjectArray(2, env->FindClass("java/lang/Object"), nullptr);
    env->SetObjectArrayElement(out, 0, value);
    env->SetObjectArrayElement(out, 1, pending);
    return out;
}

}  // extern "C"
