// How the runtime finds classes (loading_class.h).
#include "loading_class.h"

#include "class_names.h"

namespace runtime {

namespace {

// The JDK's classes that answer getFromClass, the newer first.
constexpr const char* kFromClassHolders[] = {"jdk/internal/loader/NativeLibraries",
                                             "java/lang/ClassLoader$NativeLibrary"};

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

// The class that getFromClass answers, in *cls (null: no load in progress).
// False when this JVM's class library has neither method. What the lookups
// and the call raise is cleared: a class or method this JDK lacks, or a
// JDK before 15 throwing with no load in progress.
bool from_class(JNIEnv* env, jclass* cls) {
    *cls = nullptr;
    for (const char* holder : kFromClassHolders) {
        jclass c = for_name(env, nullptr, holder);
        jmethodID get = c ? env->GetStaticMethodID(c, "getFromClass", "()Ljava/lang/Class;") : nullptr;
        env->ExceptionClear();  // no such class or method: this JDK keeps the answer elsewhere
        if (get) {
            // JDKs before 15 throw when no load is in progress.
            *cls = static_cast<jclass>(env->CallStaticObjectMethod(c, get));
            env->ExceptionClear();
        }
        if (c) env->DeleteLocalRef(c);
        if (get) return true;
    }
    return false;
}

// JDK 17 answers Object.class when no load is in progress.
bool is_object_class(JNIEnv* env, jclass cls) {
    jclass classClass = class_class(env);
    jclass object = classClass ? env->GetSuperclass(classClass) : nullptr;
    bool same = object && env->IsSameObject(cls, object);
    if (object) env->DeleteLocalRef(object);
    if (classClass) env->DeleteLocalRef(classClass);
    return same;
}

void throw_new(JNIEnv* env, jclass c, const char* message) {
    if (!c) return;
    env->ThrowNew(c, message);
    env->DeleteLocalRef(c);
}

}  // namespace

Loading loading_loader(JNIEnv* env, const std::string& library, jobject* loader) {
    *loader = nullptr;
    jclass cls;
    if (!from_class(env, &cls)) {
        fail_load(env, library, "the JVM does not tell which class loads it");
        return Loading::Failed;
    }
    bool none = !cls || is_object_class(env, cls);
    if (!none) *loader = defining_loader(env, cls);
    if (cls) env->DeleteLocalRef(cls);
    if (env->ExceptionCheck()) return Loading::Failed;
    return none ? Loading::None : Loading::Found;
}

void fail_load(JNIEnv* env, const std::string& library, const char* reason) {
    raise_in_load(env, "java/lang/UnsatisfiedLinkError", (library + ": " + reason).c_str());
}

void raise_in_load(JNIEnv* env, const char* cls, const char* message) {
    throw_new(env, for_name(env, nullptr, cls), message);
}

void raise(JNIEnv* env, const char* cls, const char* message) { throw_new(env, env->FindClass(cls), message); }

jclass class_through(JNIEnv* env, jobject loader, const char* name) {
    jclass cls = for_name(env, loader, name);
    if (cls) return cls;
    jthrowable e = env->ExceptionOccurred();
    if (!e) return nullptr;
    env->ExceptionClear();
    jclass notFound = env->FindClass("java/lang/ClassNotFoundException");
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
