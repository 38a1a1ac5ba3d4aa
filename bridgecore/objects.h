// The bridge's own natives that put a COM pointer into a proxy or serve a
// creatable class's Java side: the coclass trio and __JComLoad.
#pragma once

#include "platform.h"

namespace bridge {

// How an interface's __JComLoad treats a failed query.
enum class LoadStyle {
    Dispatch,  // falls back to IDispatch when allowed
    Vtable,    // never falls back: an IDispatch pointer lacks the early-bound slots
    Event,     // the event interface: falls back when allowed, never raises
};

// Class k counts from 1, in the order of coclassClsids.
jstring coclass_guid(JNIEnv* env, int k);
jobject coclass_new_object(JNIEnv* env, jclass cls);
jboolean coclass_create(JNIEnv* env, jobject self, jboolean active, int k);
jboolean load_interface(JNIEnv* env, jobject self, jobject other, jboolean allowDispatch, const IID& iid,
                        LoadStyle style);

}  // namespace bridge
