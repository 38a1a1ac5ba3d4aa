// How the runtime finds classes, while a library loads and after.
//
// The JDK loads a library, its JNI_OnLoad included, under one lock of its
// own, and loading a class takes other locks: the loader's lock for that
// name, the class path's, the loader itself when it is not parallel capable.
// A thread that holds one of those may be waiting for the JDK's lock (the
// first jar that a class path opens makes the JDK load a library of its own),
// so nothing that runs while a library loads loads a class through a class
// loader. The JDK classes that a load uses come from the boot loader, which
// they are loaded by already, and the class that loads the library comes out
// of the walk of the thread's stack itself, with no lookup by name. Only on
// Java 8, which has no stack walker, is that class found by its name in the
// thread's stack trace.
#pragma once

#include <string>

#include "platform.h"

namespace runtime {

// What looking for the class whose code loads a library on this thread came to.
enum class Loading {
    None,   // no library is being loaded on this thread; nothing is pending
    Found,  // the class is the first frame below the load's that is the application's
    Failed, // an error is pending (fail_load's, or a JNI call's)
};

// The loader that defined the class whose code called System.load or
// System.loadLibrary (or Runtime's methods of those names) on this thread,
// as a new local reference in *loader (null: the boot loader). That class is
// the first frame of the thread's stack below the JDK's frames of the load
// whose class is neither in the JDK's own packages nor hidden: reflection,
// method handles and hidden classes stand between the load and the code that
// asked for it. On Java 9 and later the frames come from a StackWalker that
// keeps their classes, whatever exceptions' stack traces hold; on Java 8
// from the thread's stack trace, and the class is found by its name.
// `library` names the library in the error of a load whose class cannot be
// found.
Loading loading_loader(JNIEnv* env, const std::string& library, jobject* loader);

// Raises UnsatisfiedLinkError "<library>: the class that loads the library
// cannot be found: <reason>".
void fail_load(JNIEnv* env, const std::string& library, const char* reason);

// Raises a new JDK throwable of class `cls` (slash form), found through the
// boot loader, with `message`.
void raise(JNIEnv* env, const char* cls, const char* message);

// The class `name` (slash form) through `loader` (null: the boot loader,
// which a load may ask), loaded but not initialised. A class the loader lacks
// raises NoClassDefFoundError naming it, as FindClass does; other errors stand.
jclass class_through(JNIEnv* env, jobject loader, const char* name);

// The loader that defined `cls`, as a new local reference: null for the
// boot loader, or with the error pending.
jobject defining_loader(JNIEnv* env, jclass cls);

}  // namespace runtime
