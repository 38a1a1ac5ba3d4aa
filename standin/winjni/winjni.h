// A small Java VM of the project's own for Windows test programs, where no
// JVM runs: a JavaVM and a JNIEnv per attached thread over a heap of plain
// objects (classes with int, long, double and reference fields; strings;
// object arrays; short and int arrays; one pending exception per thread).
// The thread that calls init() is attached for good; others attach through
// the JavaVM and may detach. It knows the classes that the bridge runtime
// and the libraries use (java.lang's boxes and exceptions and the dovedo
// classes) and makes proxy classes of a package on demand. The JDK's classes
// are the boot loader's, every other class one application loader's. Java
// methods that native code calls are recorded, not run, and answer 0, false
// or null, but for a few that it runs itself: Class.forName and
// getClassLoader, and the JDK's answer to which class loads a library, the
// static getFromClass of jdk.internal.loader.NativeLibraries (Java 15 and
// later) or of java.lang.ClassLoader$NativeLibrary (Java 8 to 14), of which
// only the played JVM's class exists. GetVersion answers as Java 17 does
// unless java_version says otherwise. A JNI function it does not implement,
// or a misuse that a checked JVM would report as fatal (an environment used
// on another thread among them), ends the program with a message; so does a
// class looked up by name while a library loads (JNI FindClass, or
// Class.forName through a class loader), which would load it through the
// loading class's loader, under that loader's locks. A write past lent array
// elements is counted instead (Tally), so that a test can name the call that
// made it.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace winjni {

// The environment of the thread that called init(), and the VM.
void init();
JNIEnv* env();
JavaVM* vm();

// Classes whose slash name begins with `prefix` are proxy classes made on
// first use: subclasses of dovedo.JComObject with a no-argument constructor.
void add_proxy_package(const char* prefix);
// An enumeration class: constructor (I)V and the int field "value".
void define_enum(const char* name);
// A class with a no-argument constructor, and a field or a method of a defined class.
void define_class(const char* name, const char* super);
void define_field(const char* cls, const char* name, const char* sig);
void define_method(const char* cls, const char* name, const char* sig);
// Runs after the constructors of class `name`, as the Java constructor body would.
void on_construct(const char* name, void (*hook)(JNIEnv*, jobject));

// While `cls` (slash form, a class winjni knows or makes) is not null, a
// library is loading, from the code of `cls`, as when the JVM runs a
// library's JNI_OnLoad: getFromClass answers its class, and a class looked
// up by name as above ends the program. With null no load is in progress:
// getFromClass answers Object.class from Java 15 and throws
// java.util.EmptyStackException before.
void load_from(const char* cls);

// The JVM played: GetVersion answers Java 8's version below 9 and Java 17's
// from 9 (17, the default); its class library has NativeLibraries from 15
// and ClassLoader$NativeLibrary below.
void java_version(int major);

// Whether the played JVM's class library tells which class loads a library
// (the default): false plays one that has neither class, whatever its
// version, so that Class.forName of either fails with
// ClassNotFoundException.
void tells_loading_class(bool tells);

// The next n NewObjectArray calls fail with OutOfMemoryError pending, as with the heap exhausted.
void fail_object_arrays(int n);

// Reading objects, as a Java test would see them.
std::string class_name(jobject o);  // slash form; "" for null
bool is_instance(jobject o, const char* cls);
jint int_field(jobject o, const char* name);  // an int field, or a narrower integral one widened
jobject object_field(jobject o, const char* name);
std::string utf8(jstring s);  // the string as UTF-8

// The Java methods that native code called (no Java code runs here): the
// target, the method, the arguments in order (references in refs, null for
// the others; integral values in values, 0 for the others) and the thread
// that called.
struct JavaCall {
    jobject target;
    std::string method, signature;
    std::vector<jobject> refs;
    std::vector<jlong> values;
    unsigned long thread;
};
const std::vector<JavaCall>& java_calls();
void clear_java_calls();

// What a checked JVM would count against the caller.
struct Tally {
    long globalRefs;            // created and not deleted
    long weakRefs;              // weak global references created and not deleted
    long utfCharsHeld;          // GetStringUTFChars not yet released
    long callsWithPending;      // JNI calls, other than the exception calls, made with an exception pending
    const char* firstPendingCall;
    long arrayElementsHeld;     // Get<Type>ArrayElements not yet released
    long threadsAttached, threadsDetached;  // beside the first thread
    long arrayOverruns;         // releases that found a write past the lent elements
};
Tally tally();

}  // namespace winjni
