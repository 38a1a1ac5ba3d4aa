// How the runtime finds classes, while a library loads and after.
//
// The JDK loads a library, its JNI_OnLoad included, under a lock of its own,
// and loading a class takes other locks: the loader's lock for that name,
// the class path's, the loader itself when it is not parallel capable. A
// thread that holds one of those may be waiting for the JDK's lock (the
// first jar that a class path opens, or the first use of NIO, makes the JDK
// load a library of its own), so nothing that runs while a library loads
// loads a class through a class loader, and nothing there asks for a
// permission: the code on the thread's stack (the application's, a proxy's)
// may have none.
//
// While a library loads:
// - The JDK classes that a load uses come from the boot loader, through
//   Class.forName(name, false, null) called from the JDK's own frame of the
//   load, which the check of that call lets through. The boot loader loads a
//   class that it has not loaded yet itself, under no Java class loader's
//   lock.
// - The class whose loader the library belongs to is the JDK's own answer:
//   the JDK records, for each load, the class whose code asked for it (its
//   "fromClass", the caller of System.load or System.loadLibrary, with
//   reflection, method handles and method references resolved) and binds the
//   library to that class's loader. HotSpot asks for it itself, to choose
//   the loader of a FindClass inside JNI_OnLoad, through a static method that
//   takes nothing and checks nothing: jdk.internal.loader.NativeLibraries'
//   getFromClass (JDK 15 and later) or java.lang.ClassLoader$NativeLibrary's
//   (JDK 8 to 14). Through JDK 17 that record is one for the whole JVM,
//   guarded by the JDK's library lock, so it tells this thread's load only
//   while this thread runs a JNI_OnLoad; the caller makes sure of that
//   (libraries.h). With no load in progress JDK 17 answers Object.class and
//   older JDKs throw.
//
// After a load (at a class's first use), the JDK's classes that the runtime
// uses (java.lang's boxes, the errors it raises) come from JNI FindClass in
// the caller's context, whose loader hands them to the boot loader.
#pragma once

#include <string>

#include "platform.h"

namespace runtime {

// What asking for the class whose code loads a library came to.
enum class Loading {
    None,   // the JDK tells of no load in progress; nothing is pending
    Found,  // the JDK named the class
    Failed, // an error is pending (fail_load's, or a JNI call's)
};

// The loader that the JDK binds the library being loaded to: that of the
// class whose code loads it, as a new local reference in *loader (null: the
// boot loader). Called only from a JNI_OnLoad that the JDK runs on this
// thread. A JVM whose class library answers neither getFromClass fails the
// load with UnsatisfiedLinkError "<library>: the JVM does not tell which
// class loads it".
Loading loading_loader(JNIEnv* env, const std::string& library, jobject* loader);

// While a library loads: raises UnsatisfiedLinkError "<library>: <reason>".
void fail_load(JNIEnv* env, const std::string& library, const char* reason);

// While a library loads: raises a new JDK throwable of class `cls` (slash
// form), found through the boot loader, with `message`.
void raise_in_load(JNIEnv* env, const char* cls, const char* message);

// Outside a load: the same, the class found through JNI FindClass.
void raise(JNIEnv* env, const char* cls, const char* message);

// Outside a load: the class `name` (slash form) through `loader` (null: the
// boot loader), loaded but not initialised. A class the loader lacks raises
// NoClassDefFoundError naming it, as FindClass does; other errors stand.
jclass class_through(JNIEnv* env, jobject loader, const char* name);

// The loader that defined `cls`, as a new local reference: null for the
// boot loader, or with the error pending.
jobject defining_loader(JNIEnv* env, jclass cls);

}  // namespace runtime
