// Parameter and result kinds of the member wrappers. One traits type per
// kind keeps together what the kind is in Java, how it becomes a VARIANT
// element (dispatch frame) or a thunk argument (vtable frame), and what is
// freed after the call, so that each frame is one template.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime.h"
#include "tables.h"

namespace bridge {

inline bool is_fatal(JNIEnv* env) { return (dovedoCheckFatalError(env) & 0xFF) != 0; }

inline void* com_pointer(JNIEnv* env, jobject proxy) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(
        env->GetIntField(proxy, dovedoGetComId()))));
}

inline void throw_npe(JNIEnv* env, const char* text) {
    env->ThrowNew(dovedoFindClass(env, "java/lang/NullPointerException"), text);
}

// "Argument k is null", k the 1-based position among all Java parameters.
inline void throw_null_argument(JNIEnv* env, unsigned position) {
    char text[32];
    std::snprintf(text, sizeof text, "Argument %u is null", position);
    throw_npe(env, text);
}

// Vtable wrappers find the class of "Null Argument" through JNI itself.
inline void throw_vtable_null_argument(JNIEnv* env) {
    env->ThrowNew(env->FindClass("java/lang/NullPointerException"), "Null Argument");
}

inline VARIANT_BOOL to_variant_bool(jboolean b) { return (b & 0xFF) ? VARIANT_TRUE : VARIANT_FALSE; }

// ---------------------------------------------------------------------------
// Parameter kinds. Dispatch frame: `put` writes vt and value into the element
// and returns false (with an exception pending) when its check fails; `owns`
// says whether the element is cleared after the call. Vtable frame: `held` is
// the converted value kept in the wrapper's frame, `hold` makes it, `pass`
// gives the thunk argument, `release` frees it.

// A value that travels as it is (widened to `Held` for the thunk).
template <class J, class Held = J>
struct ByValue {
    using jtype = J;
    static constexpr bool owns = false;
    using held = Held;
    static bool hold(JNIEnv*, held& h, J x) {
        h = x;
        return true;
    }
    static Held pass(held& h) { return h; }
    static void release(held&) {}
};

template <VARTYPE VT>
struct IntOf : ByValue<jint, int32_t> {
    static bool put(JNIEnv*, VARIANT& v, jint x, unsigned) {
        v.vt = VT;
        v.lVal = x;
        return true;
    }
};
using Int = IntOf<VT_I4>;
using IntInt = IntOf<VT_INT>;
using IntUI4 = IntOf<VT_UI4>;

// The VARIANT_BOOL travels widened to 32 bits.
struct Bool : ByValue<jboolean, int32_t> {
    static bool put(JNIEnv*, VARIANT& v, jboolean x, unsigned) {
        v.vt = VT_BOOL;
        v.boolVal = to_variant_bool(x);
        return true;
    }
    static bool hold(JNIEnv*, held& h, jboolean x) {
        h = to_variant_bool(x);
        return true;
    }
};

struct Double : ByValue<jdouble> {
    static bool put(JNIEnv*, VARIANT& v, jdouble x, unsigned) {
        v.vt = VT_R8;
        v.dblVal = x;
        return true;
    }
};

// A float travels to the thunk widened to a double.
struct Float : ByValue<jfloat, double> {
    static bool put(JNIEnv*, VARIANT& v, jfloat x, unsigned) {
        v.vt = VT_R4;
        v.fltVal = x;
        return true;
    }
};

// A null String is not checked: the runtime makes a null BSTR of it.
struct String {
    using jtype = jstring;
    static constexpr bool owns = true;
    static bool put(JNIEnv* env, VARIANT& v, jstring s, unsigned) {
        v.vt = VT_BSTR;
        v.bstrVal = dovedoJstringToBstr(env, s);
        return true;
    }
    using held = BSTR;
    static bool hold(JNIEnv* env, held& h, jstring s) { h = dovedoJstringToBstr(env, s); return true; }
    static BSTR pass(held& h) { return h; }
    static void release(held& h) { SysFreeString(h); }
};

// An interface class or dovedo.JComObject: the argument proxy's pointer is
// lent, without a reference of its own.
struct Iface {
    using jtype = jobject;
    static constexpr bool owns = false;
    static bool put(JNIEnv* env, VARIANT& v, jobject o, unsigned position) {
        if (!o) {
            throw_null_argument(env, position);
            return false;
        }
        v.vt = VT_DISPATCH;
        v.pdispVal = static_cast<IDispatch*>(com_pointer(env, o));
        return true;
    }
    using held = void*;
    static bool hold(JNIEnv* env, held& h, jobject o) {
        if (!o) {
            throw_vtable_null_argument(env);
            return false;
        }
        h = com_pointer(env, o);
        return true;
    }
    static void* pass(held& h) { return h; }
    static void release(held&) {}
};

// dovedo.JComVariant: a copy of its VARIANT. In the vtable frame `ByValue`
// says whether the member takes the VARIANT itself or its address. A null
// variant is refused in both frames before anything reaches COM.
template <bool ByValue>
struct VariantOf {
    using jtype = jobject;
    static constexpr bool owns = true;
    static bool put(JNIEnv* env, VARIANT& v, jobject o, unsigned position) {
        if (!o) {
            throw_null_argument(env, position);
            return false;
        }
        v.vt = VT_VARIANT;
        VariantCopy(&v, dovedoGetJComVariant(env, o));
        return true;
    }
    using held = VARIANT;
    static bool hold(JNIEnv* env, held& h, jobject o) {
        if (!o) {
            throw_vtable_null_argument(env);
            return false;
        }
        h.vt = VT_EMPTY;
        VariantCopy(&h, dovedoGetJComVariant(env, o));
        return true;
    }
    static auto pass(held& h) {
        if constexpr (ByValue) return h;
        else return &h;
    }
    static void release(held& h) { VariantClear(&h); }
};
using Variant = VariantOf<false>;
using VariantByValue = VariantOf<true>;

// An enumeration class: its int value as VT_I4; not checked.
struct Enum {
    using jtype = jobject;
    static constexpr bool owns = false;
    static bool put(JNIEnv* env, VARIANT& v, jobject o, unsigned) {
        v.vt = VT_I4;
        v.lVal = dovedoEnumeratedObjectToInt(env, o);
        return true;
    }
};

// ---------------------------------------------------------------------------
// Result kinds. `failure` is the value of every failure path. Dispatch frame:
// `from_variant` converts the result VARIANT and clears it where the VARIANT
// owns what was converted. Vtable frame: `local` is the result local,
// `prepare` readies it before the call, `take` converts and frees it.

struct Void {
    using jtype = void;
    static void failure() {}
    static void from_variant(JNIEnv*, VARIANT&, const char*) {}
    using local = int;  // no result local reaches the member
    static void prepare(local&) {}
    static void take(JNIEnv*, local&, const char*) {}
};

template <class J>
struct Scalar {
    using jtype = J;
    static J failure() { return 0; }
};

struct IntResult : Scalar<jint> {
    static jint from_variant(JNIEnv*, VARIANT& v, const char*) { return v.lVal; }
    using local = int32_t;
    static void prepare(local&) {}
    static jint take(JNIEnv*, local& r, const char*) { return r; }
};

struct BoolResult : Scalar<jboolean> {
    static jboolean from_variant(JNIEnv*, VARIANT& v, const char*) { return v.boolVal != 0 ? 1 : 0; }
    using local = VARIANT_BOOL;
    static void prepare(local&) {}
    static jboolean take(JNIEnv*, local& r, const char*) { return r != 0 ? 1 : 0; }
};

struct FloatResult : Scalar<jfloat> {
    static jfloat from_variant(JNIEnv*, VARIANT& v, const char*) { return v.fltVal; }
    using local = float;
    static void prepare(local&) {}
    static jfloat take(JNIEnv*, local& r, const char*) { return r; }
};

struct DoubleResult : Scalar<jdouble> {
    static jdouble from_variant(JNIEnv*, VARIANT& v, const char*) { return v.dblVal; }
    using local = double;
    static void prepare(local&) {}
    static jdouble take(JNIEnv*, local& r, const char*) { return r; }
};

struct StringResult : Scalar<jstring> {
    static jstring failure() { return nullptr; }
    static jstring from_variant(JNIEnv* env, VARIANT& v, const char*) {
        jstring s = dovedoBstrToJstr(env, v.bstrVal);
        VariantClear(&v);
        return s;
    }
    using local = BSTR;
    static void prepare(local&) {}
    static jstring take(JNIEnv* env, local& r, const char*) {
        jstring s = dovedoBstrToJstr(env, r);
        SysFreeString(r);
        return s;
    }
};

struct ObjectResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char*) {
        jobject o = dovedoVariantObject(env, &v);
        VariantClear(&v);
        return o;
    }
    using local = VARIANT;
    static void prepare(local& r) { VariantInit(&r); }
    static jobject take(JNIEnv* env, local& r, const char*) {
        jobject o = dovedoVariantObject(env, &r);
        VariantClear(&r);
        return o;
    }
};

// An interface result: the reference passes to the new proxy of the declared class.
struct IfaceResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char* cls) {
        return dovedoUnknownToInterfaceObject(env, v.punkVal, cls);
    }
    using local = IUnknown*;
    static void prepare(local&) {}
    static jobject take(JNIEnv* env, local& r, const char* cls) { return dovedoUnknownToInterfaceObject(env, r, cls); }
};

// A best-match result: the runtime picks the proxy class from the library's map.
struct BestResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char*) {
        return dovedoBestUnknownToJobject(env, v.punkVal, iidMap, iidMapCount);
    }
    using local = IUnknown*;
    static void prepare(local&) {}
    static jobject take(JNIEnv* env, local& r, const char*) {
        return dovedoBestUnknownToJobject(env, r, iidMap, iidMapCount);
    }
};

struct EnumResult {
    using jtype = jobject;
    static jobject failure() { return nullptr; }
    static jobject from_variant(JNIEnv* env, VARIANT& v, const char* cls) {
        return dovedoIntToEnumeratedObject(env, v.lVal, cls);
    }
};

}  // namespace bridge
