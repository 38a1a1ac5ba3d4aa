// How the runtime finds classes (loading_class.h).
#include "loading_class.h"

#include <cstring>

#include "class_names.h"

namespace runtime {

namespace {

// The first JNI version of the JVMs that have java.lang.StackWalker (Java 9).
constexpr jint kStackWalkerVersion = 0x00090000;

bool starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// java.lang.Class, as the class of a class: found by no name.
jclass class_class(JNIEnv* env) {
    jstring any = env->NewStringUTF("");
    if (!any) return nullptr;
    jclass stringClass = env->GetObjectClass(any);
    jclass classClass = env->GetObjectClass(stringClass);
    env->DeleteLocalRef(stringClass);
    env->DeleteLocalRef(any);
    return classClass;
}

// Class.forName(name, false, loader), its errors as they come.
jclass for_name(JNIEnv* env, jobject loader, const char* name) {
    jclass classClass = class_class(env);
    if (!classClass) return nullptr;
    jmethodID forName = env->GetStaticMethodID(classClass, "forName",
                                               "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
    jstring text = forName ? env->NewStringUTF(class_names::dotted(name).c_str()) : nullptr;
    auto cls = text ? static_cast<jclass>(env->CallStaticObjectMethod(classClass, forName, text, JNI_FALSE, loader))
                    : nullptr;
    if (text) env->DeleteLocalRef(text);
    env->DeleteLocalRef(classClass);
    return env->ExceptionCheck() ? nullptr : cls;
}

// The text of a String result; false with the error pending. Deletes `s`.
bool text_of(JNIEnv* env, jobject s, std::string* out) {
    if (env->ExceptionCheck() || !s) return false;
    const char* chars = env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
    if (chars) {
        out->assign(chars);
        env->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
    }
    env->DeleteLocalRef(s);
    return chars != nullptr;
}

// The JDK's own packages: the load's frames, reflection and method handles
// come from them.
bool jdk_class(const std::string& cls) {
    for (const char* p : {"java.", "javax.", "jdk.", "sun.", "com.sun."})
        if (starts(cls, p)) return true;
    return false;
}

// A hidden class (a VM-anonymous one before Java 15) has a '/' in its name,
// which no class that can be found by name has.
bool hidden_class(const std::string& cls) { return cls.find('/') != std::string::npos; }

// The frames of a load that the code loading it calls: System.load and
// System.loadLibrary, and Runtime's load0 and loadLibrary0 below them (and
// Runtime.load and loadLibrary when called directly). Above them stand
// ClassLoader's frames, and on Java 9 and later NativeLibraries'.
bool load_frame(const std::string& cls, const std::string& method) {
    return (cls == "java.lang.System" || cls == "java.lang.Runtime") && starts(method, "load");
}

// Reads a thread's frames from the top: the loading class's frame is the
// first below the first load frame whose class is neither the JDK's nor
// hidden.
class Below {
public:
    bool step(const std::string& cls, const std::string& method) {
        if (!inLoad_) {
            inLoad_ = load_frame(cls, method);
            return false;
        }
        return !jdk_class(cls) && !hidden_class(cls);
    }
    bool in_load() const { return inLoad_; }

private:
    bool inLoad_ = false;
};

// Java 9 and later: StackWalker.getInstance(RETAIN_CLASS_REFERENCE) hands
// the thread's frames to a Stream.Builder, read back through its iterator.
// *found: the loading class's frame's class, or null. False with an error
// pending. Runs in a local frame of its own (loading_class).
bool walk_stack(JNIEnv* env, Below& below, jclass* found) {
    jclass walker = class_through(env, nullptr, "java/lang/StackWalker");
    jclass option = walker ? class_through(env, nullptr, "java/lang/StackWalker$Option") : nullptr;
    jclass frame = option ? class_through(env, nullptr, "java/lang/StackWalker$StackFrame") : nullptr;
    jclass stream = frame ? class_through(env, nullptr, "java/util/stream/Stream") : nullptr;
    jclass builder = stream ? class_through(env, nullptr, "java/util/stream/Stream$Builder") : nullptr;
    jclass iterator = builder ? class_through(env, nullptr, "java/util/Iterator") : nullptr;
    if (!iterator) return false;
    jclass classClass = env->GetObjectClass(walker);
    jfieldID retainId = env->GetStaticFieldID(option, "RETAIN_CLASS_REFERENCE", "Ljava/lang/StackWalker$Option;");
    jobject retain = retainId ? env->GetStaticObjectField(option, retainId) : nullptr;
    jmethodID getInstance =
        retain ? env->GetStaticMethodID(walker, "getInstance", "(Ljava/lang/StackWalker$Option;)Ljava/lang/StackWalker;")
               : nullptr;
    jobject w = getInstance ? env->CallStaticObjectMethod(walker, getInstance, retain) : nullptr;
    if (env->ExceptionCheck() || !w) return false;
    jmethodID newBuilder = env->GetStaticMethodID(stream, "builder", "()Ljava/util/stream/Stream$Builder;");
    jobject frames = newBuilder ? env->CallStaticObjectMethod(stream, newBuilder) : nullptr;
    if (env->ExceptionCheck() || !frames) return false;
    jmethodID forEach = env->GetMethodID(walker, "forEach", "(Ljava/util/function/Consumer;)V");
    if (!forEach) return false;
    env->CallVoidMethod(w, forEach, frames);
    if (env->ExceptionCheck()) return false;
    jmethodID build = env->GetMethodID(builder, "build", "()Ljava/util/stream/Stream;");
    jobject built = build ? env->CallObjectMethod(frames, build) : nullptr;
    if (env->ExceptionCheck() || !built) return false;
    jmethodID iteratorOf = env->GetMethodID(stream, "iterator", "()Ljava/util/Iterator;");
    jobject it = iteratorOf ? env->CallObjectMethod(built, iteratorOf) : nullptr;
    if (env->ExceptionCheck() || !it) return false;
    jmethodID hasNext = env->GetMethodID(iterator, "hasNext", "()Z");
    jmethodID next = hasNext ? env->GetMethodID(iterator, "next", "()Ljava/lang/Object;") : nullptr;
    jmethodID declaringClass = next ? env->GetMethodID(frame, "getDeclaringClass", "()Ljava/lang/Class;") : nullptr;
    jmethodID methodName = declaringClass ? env->GetMethodID(frame, "getMethodName", "()Ljava/lang/String;") : nullptr;
    jmethodID className = methodName ? env->GetMethodID(classClass, "getName", "()Ljava/lang/String;") : nullptr;
    if (!className) return false;
    for (;;) {
        jboolean more = env->CallBooleanMethod(it, hasNext);
        if (env->ExceptionCheck()) return false;
        if (!more) return true;
        jobject f = env->CallObjectMethod(it, next);
        if (env->ExceptionCheck()) return false;
        auto cls = static_cast<jclass>(env->CallObjectMethod(f, declaringClass));
        std::string clsName, method;
        bool read = !env->ExceptionCheck() && text_of(env, env->CallObjectMethod(cls, className), &clsName) &&
                    text_of(env, env->CallObjectMethod(f, methodName), &method);
        env->DeleteLocalRef(f);
        if (read && below.step(clsName, method)) {
            *found = cls;
            return true;
        }
        if (cls) env->DeleteLocalRef(cls);
        if (!read) return false;
    }
}

// Java 8: the frames of Thread.currentThread().getStackTrace(), an
// exception's stack trace, which the JVM may cut short or leave empty.
// *caller: the loading class's name (dotted), or empty. False with an error
// pending. Runs in a local frame of its own (loading_class).
bool trace_stack(JNIEnv* env, Below& below, std::string* caller, bool* empty) {
    jclass thread = class_through(env, nullptr, "java/lang/Thread");
    jclass element = thread ? class_through(env, nullptr, "java/lang/StackTraceElement") : nullptr;
    if (!element) return false;
    jmethodID current = env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;");
    jmethodID trace = current ? env->GetMethodID(thread, "getStackTrace", "()[Ljava/lang/StackTraceElement;") : nullptr;
    jmethodID className = trace ? env->GetMethodID(element, "getClassName", "()Ljava/lang/String;") : nullptr;
    jmethodID methodName = className ? env->GetMethodID(element, "getMethodName", "()Ljava/lang/String;") : nullptr;
    jobject self = methodName ? env->CallStaticObjectMethod(thread, current) : nullptr;
    if (env->ExceptionCheck() || !self) return false;
    auto frames = static_cast<jobjectArray>(env->CallObjectMethod(self, trace));
    if (env->ExceptionCheck() || !frames) return false;
    jsize n = env->GetArrayLength(frames);
    *empty = n == 0;
    for (jsize i = 0; i < n; ++i) {
        jobject f = env->GetObjectArrayElement(frames, i);
        if (env->ExceptionCheck()) return false;
        std::string cls, method;
        bool read = text_of(env, env->CallObjectMethod(f, className), &cls) &&
                    text_of(env, env->CallObjectMethod(f, methodName), &method);
        env->DeleteLocalRef(f);
        if (!read) return false;
        if (below.step(cls, method)) {
            *caller = cls;
            return true;
        }
    }
    return true;
}

// The class whose code loads a library on this thread, in *cls (loading_loader).
// The walks' references go with a local frame of their own, which may hold
// a dozen at a time.
Loading loading_class(JNIEnv* env, const std::string& library, jclass* cls) {
    *cls = nullptr;
    if (env->PushLocalFrame(24) != 0) return Loading::Failed;
    Below below;
    jclass found = nullptr;
    bool walked, empty = false;
    if (env->GetVersion() >= kStackWalkerVersion) {
        walked = walk_stack(env, below, &found);
    } else {
        // Java 8 names the class alone; the JVM finds it through the loader
        // that loads the library.
        std::string caller;
        walked = trace_stack(env, below, &caller, &empty) &&
                 (caller.empty() || (found = env->FindClass(class_names::slashed(caller).c_str())));
    }
    *cls = static_cast<jclass>(env->PopLocalFrame(found));
    if (!walked) return Loading::Failed;
    if (empty) {
        fail_load(env, library, "the thread's stack trace is empty");
        return Loading::Failed;
    }
    if (*cls) return Loading::Found;
    if (!below.in_load()) return Loading::None;
    fail_load(env, library, "no frame below the load's is of a class outside the JDK");
    return Loading::Failed;
}

}  // namespace

Loading loading_loader(JNIEnv* env, const std::string& library, jobject* loader) {
    *loader = nullptr;
    jclass cls;
    Loading found = loading_class(env, library, &cls);
    if (found != Loading::Found) return found;
    *loader = defining_loader(env, cls);
    env->DeleteLocalRef(cls);
    return env->ExceptionCheck() ? Loading::Failed : Loading::Found;
}

void fail_load(JNIEnv* env, const std::string& library, const char* reason) {
    std::string message = library + ": the class that loads the library cannot be found: " + reason;
    raise(env, "java/lang/UnsatisfiedLinkError", message.c_str());
}

void raise(JNIEnv* env, const char* cls, const char* message) {
    jclass c = for_name(env, nullptr, cls);
    if (!c) return;
    env->ThrowNew(c, message);
    env->DeleteLocalRef(c);
}

jclass class_through(JNIEnv* env, jobject loader, const char* name) {
    jclass cls = for_name(env, loader, name);
    if (cls) return cls;
    jthrowable e = env->ExceptionOccurred();
    if (!e) return nullptr;
    env->ExceptionClear();
    jclass notFound = for_name(env, nullptr, "java/lang/ClassNotFoundException");
    bool missing = notFound && env->IsInstanceOf(e, notFound);
    if (notFound) env->DeleteLocalRef(notFound);
    if (missing) raise(env, "java/lang/NoClassDefFoundError", name);
    else if (!env->ExceptionCheck()) env->Throw(e);  // another error stands
    env->DeleteLocalRef(e);
    return nullptr;
}

jobject defining_loader(JNIEnv* env, jclass cls) {
    jclass classClass = env->GetObjectClass(cls);
    jmethodID getClassLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    env->DeleteLocalRef(classClass);
    jobject loader = getClassLoader ? env->CallObjectMethod(cls, getClassLoader) : nullptr;
    return env->ExceptionCheck() ? nullptr : loader;
}

}  // namespace runtime
