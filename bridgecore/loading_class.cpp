// Classes as a library's load may touch them (loading_class.h).
#include "loading_class.h"

#include <cstring>
#include <string>

namespace bridge {

namespace {

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A class name with one separator for another: slash form and dotted form.
std::string swapped(std::string name, char from, char to) {
    for (char& c : name)
        if (c == from) c = to;
    return name;
}

// The JDK's own frames of a load: System's and Runtime's load methods.
bool load_frame(const std::string& cls, const std::string& method) {
    return (cls == "java.lang.System" || cls == "java.lang.Runtime") && starts(method.c_str(), "load");
}

// Frames of a reflective call between the caller and the load.
bool reflection_frame(const std::string& cls) {
    return cls == "java.lang.reflect.Method" || starts(cls.c_str(), "jdk.internal.reflect.") ||
           starts(cls.c_str(), "sun.reflect.");
}

// The text of a String result of `method` on `target`; false with the error pending.
bool text_of(JNIEnv* env, jobject target, jmethodID method, std::string* out) {
    auto s = static_cast<jstring>(env->CallObjectMethod(target, method));
    if (env->ExceptionCheck() || !s) return false;
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (chars) {
        out->assign(chars);
        env->ReleaseStringUTFChars(s, chars);
    }
    env->DeleteLocalRef(s);
    return chars != nullptr;
}

// The class name (dotted) of the first frame below the load's frames; empty
// when there is none, false with an error pending.
bool caller_below_load(JNIEnv* env, jobjectArray frames, std::string* caller) {
    jclass frameClass = env->FindClass("java/lang/StackTraceElement");
    if (!frameClass) return false;
    jmethodID className = env->GetMethodID(frameClass, "getClassName", "()Ljava/lang/String;");
    jmethodID methodName = className ? env->GetMethodID(frameClass, "getMethodName", "()Ljava/lang/String;") : nullptr;
    env->DeleteLocalRef(frameClass);
    if (!methodName) return false;
    bool inLoad = false;
    jsize n = env->GetArrayLength(frames);
    for (jsize i = 0; i < n; ++i) {
        jobject frame = env->GetObjectArrayElement(frames, i);
        if (!frame) return false;
        std::string cls, method;
        bool read = text_of(env, frame, className, &cls) && text_of(env, frame, methodName, &method);
        env->DeleteLocalRef(frame);
        if (!read) return false;
        if (load_frame(cls, method)) inLoad = true;
        else if (inLoad && !reflection_frame(cls)) {
            *caller = cls;
            break;
        }
    }
    return true;
}

}  // namespace

jclass loading_class(JNIEnv* env) {
    jclass threadClass = env->FindClass("java/lang/Thread");
    if (!threadClass) return nullptr;
    jmethodID current = env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
    jmethodID trace =
        current ? env->GetMethodID(threadClass, "getStackTrace", "()[Ljava/lang/StackTraceElement;") : nullptr;
    jobject thread = trace ? env->CallStaticObjectMethod(threadClass, current) : nullptr;
    if (env->ExceptionCheck()) thread = nullptr;
    auto frames = thread ? static_cast<jobjectArray>(env->CallObjectMethod(thread, trace)) : nullptr;
    if (env->ExceptionCheck()) frames = nullptr;
    std::string caller;
    bool read = frames && caller_below_load(env, frames, &caller);
    for (jobject local : {static_cast<jobject>(frames), thread, static_cast<jobject>(threadClass)})
        if (local) env->DeleteLocalRef(local);
    if (!read || caller.empty()) return nullptr;
    return env->FindClass(swapped(caller, '.', '/').c_str());
}

bool loading_loader(JNIEnv* env, jobject* loader) {
    *loader = nullptr;
    jclass caller = loading_class(env);
    if (!caller) return false;
    *loader = defining_loader(env, caller);
    env->DeleteLocalRef(caller);
    return !env->ExceptionCheck();
}

jclass class_through(JNIEnv* env, jobject loader, const char* name) {
    jclass classClass = env->FindClass("java/lang/Class");
    if (!classClass) return nullptr;
    jmethodID forName = env->GetStaticMethodID(classClass, "forName",
                                               "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
    jstring text = forName ? env->NewStringUTF(swapped(name, '/', '.').c_str()) : nullptr;
    auto cls = text ? static_cast<jclass>(env->CallStaticObjectMethod(classClass, forName, text, JNI_FALSE, loader))
                    : nullptr;
    if (text) env->DeleteLocalRef(text);
    env->DeleteLocalRef(classClass);
    jthrowable e = env->ExceptionOccurred();
    if (!e) return cls;
    if (cls) env->DeleteLocalRef(cls);
    env->ExceptionClear();
    jclass notFound = env->FindClass("java/lang/ClassNotFoundException");
    bool missing = notFound && env->IsInstanceOf(e, notFound);
    if (notFound) env->DeleteLocalRef(notFound);
    if (missing) {
        jclass error = env->FindClass("java/lang/NoClassDefFoundError");
        if (error) {
            env->ThrowNew(error, name);
            env->DeleteLocalRef(error);
        }
    } else if (!env->ExceptionCheck()) {
        env->Throw(e);  // another error stands
    }
    env->DeleteLocalRef(e);
    return nullptr;
}

jobject defining_loader(JNIEnv* env, jclass cls) {
    jclass classClass = env->FindClass("java/lang/Class");
    if (!classClass) return nullptr;
    jmethodID getClassLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    env->DeleteLocalRef(classClass);
    jobject loader = getClassLoader ? env->CallObjectMethod(cls, getClassLoader) : nullptr;
    return env->ExceptionCheck() ? nullptr : loader;
}

}  // namespace bridge
