// Classes as a library's load may touch them.
//
// The JDK loads a library, its JNI_OnLoad included, under a lock of its own.
// A load that initialises a class waits for any thread that is initialising
// that class, and that thread may itself be waiting for the lock: a proxy's
// static initialiser loads its library. So what runs at a load initialises
// no class but the one its own thread is initialising, and finds the others
// through Class.forName without initialising them.
#pragma once

#include "platform.h"

namespace bridge {

// The class whose code called System.load or System.loadLibrary (or
// Runtime's methods of those names) on this thread, as a new local
// reference: the first frame of the thread's stack below the JDK's frames of
// the load, reflective calls skipped. The JVM binds the library to that
// class's loader, and while it runs the library's JNI_OnLoad, FindClass looks
// there. This thread has initialised the class or is initialising it, so
// finding it waits for no other thread. Null when no library is being loaded
// on this thread, or with the lookup's error pending.
jclass loading_class(JNIEnv* env);

// The loader of loading_class, as a new local reference in *loader (null:
// the boot loader). False when no library is being loaded on this thread,
// or with the lookup's error pending.
bool loading_loader(JNIEnv* env, jobject* loader);

// The class `name` (slash form) through `loader` (null: the boot loader),
// loaded but not initialised. A class the loader lacks raises
// NoClassDefFoundError naming it, as FindClass does; other errors stand.
jclass class_through(JNIEnv* env, jobject loader, const char* name);

// The loader that defined `cls`, as a new local reference: null for the
// boot loader, or with the error pending.
jobject defining_loader(JNIEnv* env, jclass cls);

}  // namespace bridge
