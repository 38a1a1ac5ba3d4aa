// The test programs' Java VM (winjni.h): the JNI function table over a heap
// of plain objects that are never collected. Local and global references
// are the objects' addresses; global references are counted. Each attached
// thread has an environment of its own; one lock keeps the threads' JNI
// calls apart.
#include "winjni.h"

#include "class_names.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace winjni {
namespace {

// Plays a Java VM inside the test process: init() builds the class table and fills the JNI
// function table, and native code then works through the environment of its thread. A jobject is
// the address of an Obj, a jclass that of a class's mirror object, and jmethodID and jfieldID are
// the addresses of a Method and a Field, so the functions here mostly cast, check and act. The JNI
// functions do their work under an Entry, which holds g_lock and yields the thread's ThreadEnv.
// Misuse of JNI ends the process through fatal(), while errors that Java itself would report
// become the thread's pending exception. Calls of Java methods either run a Body here or are
// appended to g_calls for the tests to read. init() has to come first, since the lock, the first
// thread and the classes exist only after it.
struct Klass;
struct Obj;

// Its address is the jfieldID and also the key in Obj::fields. Klass holds it through a unique_ptr
// for that reason: growth of the vector must not move a Field that native code or an object
// already refers to.
struct Field {
    Klass* owner;
    std::string name, sig;
};

struct ThreadEnv;
struct Value;

// A method that winjni runs itself: the object (null for a static method)
// and the arguments in, its result out.
using Body = Value (*)(ThreadEnv* t, Obj* self, const std::vector<Value>& args);

// Its address is the jmethodID, so it must not move once it has been handed out. The signature
// decides how call arguments are read. With a null body a call is recorded instead of run.
struct Method {
    Klass* owner;
    std::string name, sig;
    std::vector<std::string> assigns;  // a constructor's parameters go to these fields, in order
    bool isStatic = false;
    Body body = nullptr;
};

// One class of the played VM, linked to its superclass alone; interfaces have no representation of
// their own. Members are only added, so IDs given out earlier stay valid as long as the Klass
// does.
struct Klass {
    std::string name;
    Obj* loader = nullptr;  // the defining loader: null for the boot loader's classes
    Klass* super = nullptr;
    std::vector<std::unique_ptr<Field>> fields;
    std::vector<std::unique_ptr<Method>> methods;
    // Run by construct() after the constructor's parameters are stored. Only the nearest hook up
    // the superclass chain runs, so a hook on a subclass hides that of its superclass.
    void (*hook)(JNIEnv*, jobject) = nullptr;
    Obj* mirror = nullptr;  // the java.lang.Class object that stands for it
};

// Carries no tag: the kind letter from the signature tells which member counts. Integral kinds and
// booleans use i, F and D use d, references use o. A default Value therefore serves as 0, false or
// null alike.
struct Value {
    jlong i = 0;
    double d = 0;
    Obj* o = nullptr;
};

Value of(Obj* o) {
    Value v;
    v.o = o;
    return v;
}

// One struct plays plain objects, class mirrors, strings and arrays; asClass, isString and isArray
// tell them apart. Objects are made with new and never deleted, so an address stays a valid
// reference to the end of the process.
struct Obj {
    explicit Obj(Klass* k) : cls(k) {}
    Klass* cls;
    Klass* asClass = nullptr;           // a class mirror's class
    // Holds only the fields touched so far. The accessors use operator[], which adds a zero Value
    // for a missing key, so an unset field reads as 0 or null, as in Java.
    std::map<const Field*, Value> fields;
    std::u16string text;                // a string's characters
    bool isString = false;
    std::vector<Obj*> elems;            // an object array's elements
    std::vector<unsigned char> prims;   // a primitive array's elements, as bytes
    size_t primSize = 0;                // their element size; 0 for an object array
    bool isArray = false;
};

// An attached thread: its JNIEnv comes first, so that the JNIEnv* handed to
// native code is the address of its ThreadEnv.
struct ThreadEnv {
    JNIEnv_ env;
    DWORD thread;
    // The exception waiting on this thread, or null. It belongs to the thread, so one thread's
    // exception never shows up in another's calls.
    Obj* pending;
};

JNINativeInterface_ g_table;
JNIInvokeInterface_ g_invoke;
JavaVM_ g_vm;
// Held by pointer, because native code keeps the address of a ThreadEnv as its JNIEnv* while this
// vector grows and shrinks. The front entry is never erased, and env() relies on that.
std::vector<std::unique_ptr<ThreadEnv>> g_threads;  // the first: the thread that called init()
// A critical section may be entered again by the thread that owns it. That is needed here: a
// constructor hook runs while NewObject still holds the lock and calls JNI functions that enter it
// again.
CRITICAL_SECTION g_lock;
// Keyed by the slash form of the name, such as java/lang/String. There is one table for all
// loaders, so a name stands for one class whichever loader is asked.
std::map<std::string, std::unique_ptr<Klass>> g_classes;
std::vector<std::string> g_proxyPackages;
Tally g_tally = {0, 0, 0, 0, nullptr, 0, 0, 0, 0};
Obj* g_appLoader = nullptr;  // the application's class loader, which defines every class but the JDK's
int g_java = 17;             // the JVM played (java_version)
bool g_tells = true;         // whether its class library tells which class loads a library

// Get<Type>ArrayElements hands out a copy between two guards, as a checked
// JVM does; the release copies it back and looks at the guards.
constexpr size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xA5;
struct Lent {
    Obj* array;
    unsigned char* block;  // guard, elements, guard
};
// Keyed by the pointer given to native code, which is the address after the front guard and not
// the start of the allocated block. A release can thus tell a lent pointer from any other.
std::map<const void*, Lent> g_lent;
std::vector<JavaCall> g_calls;
// How many of the next NewObjectArray calls still fail with OutOfMemoryError; each failure takes
// one off.
int g_failingArrays = 0;
std::string g_loadingClass;  // the class whose code loads a library now (slash form), or none

// Never returns, so checks can go on after it without a fallback. Both streams are flushed because
// abort() need not write out buffered text, and the test's own output up to this point would be
// lost.
[[noreturn]] void fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "winjni: ");
    std::vfprintf(stderr, fmt, ap);
    std::fprintf(stderr, "\n");
    va_end(ap);
    std::fflush(stdout);
    std::fflush(stderr);
    std::abort();
}

Obj* O(jobject o) { return reinterpret_cast<Obj*>(o); }
template <class T = jobject>
T J(Obj* o) { return reinterpret_cast<T>(o); }

// Goes from a class reference to its Klass by way of the mirror. An object that is not a mirror
// has a null asClass, so passing an ordinary object where a class belongs ends the process at
// once.
Klass* K(jclass c) {
    if (!c) fatal("a null class reference");
    Obj* m = O(c);
    if (!m->asClass) fatal("a reference that is no class was used as a class");
    return m->asClass;
}

// A class counts as a subclass of itself, and a null k gives false.
bool subclass(const Klass* k, const Klass* of) {
    for (; k; k = k->super)
        if (k == of) return true;
    return false;
}

// Null means that the thread is not attached. The caller should hold g_lock, since another thread
// may be attaching or detaching and so changing the vector.
ThreadEnv* thread_env(DWORD thread) {
    for (auto& t : g_threads)
        if (t->thread == thread) return t.get();
    return nullptr;
}

// Does not look for an existing entry: the caller makes sure that the thread has none. A second
// entry would stay hidden behind the first one that thread_env finds.
ThreadEnv* attach(DWORD thread) {
    auto t = std::make_unique<ThreadEnv>();
    t->env.functions = &g_table;
    t->thread = thread;
    t->pending = nullptr;
    g_threads.push_back(std::move(t));
    return g_threads.back().get();
}

// Holds the lock while one JNI function runs. Every function checks that
// the environment is the calling thread's; all but the exception calls and
// the releases check the pending exception.
class Entry {
public:
    Entry(JNIEnv* e, const char* name, bool exceptionSafe = false) {
        // The lock comes before the lookup, because the list of threads may change under another
        // thread until it is held.
        EnterCriticalSection(&g_lock);
        ThreadEnv* mine = thread_env(GetCurrentThreadId());
        if (!mine) fatal("%s called on a thread that has no environment", name);
        // Comparing addresses is enough, because env is the first member of ThreadEnv. A JNIEnv*
        // cached on one thread and used on another is caught here.
        if (reinterpret_cast<ThreadEnv*>(e) != mine) fatal("%s called with the environment of another thread", name);
        t_ = mine;
        // A call made with an exception pending is counted and goes on, rather than ending the
        // process, so a test can check the tally afterwards. The name is kept for the first such
        // call only, as the later ones are often its consequences.
        if (!exceptionSafe && t_->pending) {
            if (!g_tally.callsWithPending) g_tally.firstPendingCall = name;
            ++g_tally.callsWithPending;
        }
    }
    ~Entry() { LeaveCriticalSection(&g_lock); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ThreadEnv* operator->() const { return t_; }
    ThreadEnv* get() const { return t_; }

private:
    ThreadEnv* t_;
};

// The invocation interface's functions hold the lock too.
struct Locked {
    // Unlike Entry this asks for no environment, since GetEnv and AttachCurrentThread must work on
    // a thread that has none yet.
    Locked() { EnterCriticalSection(&g_lock); }
    ~Locked() { LeaveCriticalSection(&g_lock); }
};

// The JDK's own classes are the boot loader's.
bool jdk_name(const std::string& name) {
    // compare() with a length beyond the end of a short name just compares what is there, and
    // name[0] of an empty string is NUL, so no length test is needed. Array classes count as the
    // boot loader's whatever their elements are.
    return name.compare(0, 5, "java/") == 0 || name.compare(0, 4, "jdk/") == 0 || name.compare(0, 4, "sun/") == 0 ||
           name[0] == '[';
}

// Define a name once only: a second definition replaces the map entry and frees the first Klass,
// while its mirror, IDs and objects still point to it. The loader is copied from g_appLoader now,
// so classes outside the JDK must be defined after that object exists.
Klass* define(const std::string& name, Klass* super) {
    auto k = std::make_unique<Klass>();
    k->name = name;
    k->loader = jdk_name(name) ? nullptr : g_appLoader;
    k->super = super;
    Klass* raw = k.get();
    g_classes[name] = std::move(k);
    return raw;
}

Klass* find(const std::string& name);

// Makes the class object on first use and keeps it, so a class has exactly one reference.
// IsSameObject compares addresses and depends on that. java/lang/Class must be defined before the
// first call.
Obj* mirror_of(Klass* k) {
    if (!k->mirror) {
        k->mirror = new Obj(find("java/lang/Class"));
        k->mirror->asClass = k;
    }
    return k->mirror;
}

void field(Klass* k, const char* name, const char* sig) {
    k->fields.push_back(std::make_unique<Field>(Field{k, name, sig}));
}

// Adds an instance method without a body, so that calls of it are recorded. For a constructor,
// assigns names the field that takes each parameter; with an empty list the arguments are read and
// dropped.
void method(Klass* k, const char* name, const char* sig, std::vector<std::string> assigns = {}) {
    k->methods.push_back(std::make_unique<Method>(Method{k, name, sig, std::move(assigns)}));
}

// Adds a method with a body that is run here when it is called, and so never reaches the recorded
// calls.
void run(Klass* k, const char* name, const char* sig, Body body, bool isStatic = false) {
    k->methods.push_back(std::make_unique<Method>(Method{k, name, sig, {}, isStatic, body}));
}

Klass* proxy_class(const std::string& name) {
    Klass* k = define(name, find("dovedo/JComObject"));
    method(k, "<init>", "()V");
    return k;
}

// Not a pure lookup: a name under a registered proxy prefix that is not yet known gets its class
// defined on the spot, and later lookups find that same class in the table. Any other unknown name
// gives null, and it is for the caller to turn that into a Java exception or a fatal error.
Klass* find(const std::string& name) {
    auto it = g_classes.find(name);
    if (it != g_classes.end()) return it->second.get();
    for (const auto& prefix : g_proxyPackages)
        if (name.compare(0, prefix.size(), prefix) == 0) return proxy_class(name);
    return nullptr;
}

// Starts at the class itself and climbs, so a field declared in a subclass hides one of the same
// name above it. A null sig accepts a field of any type.
const Field* find_field(Klass* k, const std::string& name, const std::string* sig) {
    for (; k; k = k->super)
        for (auto& f : k->fields)
            if (f->name == name && (!sig || f->sig == *sig)) return f.get();
    return nullptr;
}

Obj* new_object(Klass* k) {
    return new Obj(k);
}

Obj* new_string(std::u16string text) {
    Obj* s = new_object(find("java/lang/String"));
    s->isString = true;
    s->text = std::move(text);
    return s;
}

Obj* string_of(const char* utf8);

// Builds the exception directly, running no constructor and no hook, and replaces whatever was
// pending. The class has to descend from Throwable, which is where the message field is found.
void throw_new(ThreadEnv* t, const char* cls, const std::string& message) {
    Klass* k = find(cls);
    if (!k) fatal("no class %s to throw", cls);
    Obj* e = new_object(k);
    e->fields[find_field(k, "message", nullptr)].o = string_of(message.c_str());
    t->pending = e;
}

// Modified UTF-8 as JNI speaks it, to and from UTF-16.
std::u16string from_utf8(const char* s) {
    std::u16string out;
    auto u = reinterpret_cast<const unsigned char*>(s);
    // Each branch tests that the following bytes are not NUL before using them, so a sequence cut
    // short at the end of the string ends the process instead of being read past its terminator.
    // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    while (*u) {
        char32_t c;
        if (*u < 0x80) c = *u++;
        else if ((*u & 0xE0) == 0xC0 && u[1]) c = ((u[0] & 0x1F) << 6) | (u[1] & 0x3F), u += 2;
        else if ((*u & 0xF0) == 0xE0 && u[1] && u[2]) c = ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F), u += 3;
        else if ((*u & 0xF8) == 0xF0 && u[1] && u[2] && u[3])
            c = ((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) | (u[3] & 0x3F), u += 4;
        else fatal("a malformed UTF-8 string");
        // Beyond 16 bits a character becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00. A surrogate
        // that arrives as three bytes, as modified UTF-8 writes it, passes through below as one
        // unit.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Encodes each UTF-16 unit by itself, so a surrogate pair takes two times three bytes and never
// the four of standard UTF-8. For example U+20AC gives E2 82 AC, and U+0000 gives C0 80.
std::string to_modified_utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c != 0 && c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {  // U+0000 too: two bytes, so the text has no NUL inside
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

Obj* string_of(const char* utf8) { return new_string(from_utf8(utf8)); }

Obj* checked_string(jstring s, const char* what) {
    if (!s) fatal("%s of a null string", what);
    Obj* o = O(s);
    if (!o->isString) fatal("%s of an object that is no string", what);
    return o;
}

Obj* checked_array(jarray a, const char* what) {
    if (!a) fatal("%s of a null array", what);
    Obj* o = O(a);
    if (!o->isArray) fatal("%s of an object that is no array", what);
    return o;
}

// size is the width of an element in bytes. Passing 0 asks for an array of references, because
// primSize stays 0 for those, and this is how the object array functions refuse a primitive array.
Obj* checked_primitive_array(jarray a, size_t size, const char* what) {
    Obj* o = checked_array(a, what);
    if (o->primSize != size) fatal("%s of an array of class %s", what, o->cls->name.c_str());
    return o;
}

// type is matched as a prefix of the field's signature, so an empty string accepts any type and
// leaves the test to the caller. The object may be of a subclass of the field's owner, but a field
// ID from an unrelated class ends the process.
const Field* checked_field(jobject o, jfieldID id, const char* type, const char* what) {
    if (!o) fatal("%s on a null object", what);
    auto f = reinterpret_cast<const Field*>(id);
    if (!f) fatal("%s with a null field ID", what);
    if (f->sig.compare(0, std::strlen(type), type) != 0) fatal("%s on %s.%s of type %s", what, f->owner->name.c_str(), f->name.c_str(), f->sig.c_str());
    if (!subclass(O(o)->cls, f->owner))
        fatal("%s of %s.%s on an object of class %s", what, f->owner->name.c_str(), f->name.c_str(), O(o)->cls->name.c_str());
    return f;
}

// The parameter types of a method signature, one letter each ('L' for any reference).
std::string parameter_kinds(const std::string& sig) {
    // Index 0 is the opening parenthesis, so reading starts at 1. For example
    // (ILjava/lang/String;[I[[Lx/Y;)V gives ILLL: a class name is skipped up to its semicolon, and
    // an array counts as one reference whatever its depth or element type.
    std::string kinds;
    size_t i = 1;
    while (i < sig.size() && sig[i] != ')') {
        char c = sig[i];
        if (c == '[') {
            while (sig[i] == '[') ++i;
            if (sig[i] == 'L') i = sig.find(';', i);
            kinds.push_back('L');
            ++i;
        } else if (c == 'L') {
            i = sig.find(';', i) + 1;
            kinds.push_back('L');
        } else {
            kinds.push_back(c);
            ++i;
        }
    }
    return kinds;
}

// An empty field name means that the constructor ignores this parameter, and its value is dropped.
// The field may be inherited, as message is for the exception classes.
void store(Obj* o, const std::string& fieldName, const Value& v) {
    if (fieldName.empty()) return;
    const Field* f = find_field(o->cls, fieldName, nullptr);
    if (!f) fatal("class %s has no field %s", o->cls->name.c_str(), fieldName.c_str());
    o->fields[f] = v;
}

// The constructor call behind NewObject, NewObjectV and NewObjectA: `read`
// gives the next parameter, of the kind it is handed.
template <class Read>
jobject construct(ThreadEnv* t, jclass cls, jmethodID id, Read read) {
    Klass* k = K(cls);
    auto m = reinterpret_cast<const Method*>(id);
    if (!m || m->name != "<init>") fatal("NewObject of %s with a method that is no constructor", k->name.c_str());
    // Constructors are not inherited, so an ID taken from a superclass is refused even though its
    // signature might fit.
    if (m->owner != k) fatal("NewObject of %s with a constructor of %s", k->name.c_str(), m->owner->name.c_str());
    Obj* o = new_object(k);
    std::string kinds = parameter_kinds(m->sig);
    // Every parameter is read, also one that no field takes, because a va_list can only be walked
    // in order: skipping one would shift all that follow.
    for (size_t p = 0; p < kinds.size(); ++p) {
        Value v = read(kinds[p]);
        store(o, p < m->assigns.size() ? m->assigns[p] : std::string(), v);
    }
    // The fields are already stored when the hook runs, so it sees the object as constructed. The
    // superclasses' constructors do not run; only the fields named by this constructor are set.
    for (Klass* c = k; c; c = c->super)
        if (c->hook) {
            c->hook(&t->env, J(o));
            break;
        }
    return J(o);
}

// Variadic arguments arrive promoted: types narrower than int come as int, and float comes as
// double, so they must be fetched as such. The list is taken by reference so that each call goes
// on where the last one stopped.
Value from_va(va_list& ap, char kind) {
    Value v;
    switch (kind) {
    case 'Z': case 'B': case 'C': case 'S': case 'I': v.i = va_arg(ap, int); break;
    case 'J': v.i = va_arg(ap, jlong); break;
    case 'F': case 'D': v.d = va_arg(ap, double); break;
    default: v.o = O(va_arg(ap, jobject)); break;
    }
    return v;
}

// A jvalue is a union without promotion, so each kind has to be read from its own member; a float,
// for instance, lies in j.f and not in j.d.
Value from_jvalue(const jvalue& j, char kind) {
    Value v;
    switch (kind) {
    case 'Z': v.i = j.z; break;
    case 'B': v.i = j.b; break;
    case 'C': v.i = j.c; break;
    case 'S': v.i = j.s; break;
    case 'I': v.i = j.i; break;
    case 'J': v.i = j.j; break;
    case 'F': v.d = j.f; break;
    case 'D': v.d = j.d; break;
    default: v.o = O(j.l); break;
    }
    return v;
}

// Accepts a method inherited from a superclass of the object's class. A method ID from an
// unrelated class ends the process, where a real JVM may simply misbehave.
const Method* checked_method(jobject o, jmethodID id, const char* what) {
    if (!o) fatal("%s on a null object", what);
    auto m = reinterpret_cast<const Method*>(id);
    if (!m) fatal("%s with a null method ID", what);
    if (!subclass(O(o)->cls, m->owner)) fatal("%s of %s.%s on a %s", what, m->owner->name.c_str(), m->name.c_str(), O(o)->cls->name.c_str());
    return m;
}

// The JDK's two classes that answer getFromClass: a JVM's class library has
// one of them at most.
constexpr const char* kNativeLibraries = "jdk/internal/loader/NativeLibraries";   // Java 15 and later
constexpr const char* kNativeLibrary = "java/lang/ClassLoader$NativeLibrary";     // Java 8 to 14

// A class by name, as the played JVM's class library has it: of those two,
// only its own, so that looking for the other fails as on a real JDK.
Klass* find_played(const std::string& name) {
    Klass* k = find(name);
    bool newer = name == kNativeLibraries;
    if (!k || (!newer && name != kNativeLibrary)) return k;
    // With version 17 newer must be true, so NativeLibraries is found and
    // ClassLoader$NativeLibrary is not; with version 8 it is the other way round. With g_tells
    // false neither is found, and the caller gets the same class-not-found exception as for an
    // unknown name.
    return g_tells && newer == (g_java >= 15) ? k : nullptr;
}

// While a library loads, a class looked up by name through JNI comes from
// the loading class's loader, as HotSpot does inside JNI_OnLoad, and takes
// that loader's locks, which a thread waiting for the JDK's library lock may
// hold: the runtime must never.
void check_no_load(const std::string& lookup) {
    if (!g_loadingClass.empty())
        fatal("%s while a library loads: it would load through the loading class's loader", lookup.c_str());
}

// ---------------------------------------------------------------------------
// The JNI functions

jint JNICALL GetVersion(JNIEnv* e) {
    Entry in(e, "GetVersion");
    return g_java >= 9 ? JNI_VERSION_10 : JNI_VERSION_1_8;  // JDK 17 answers JNI_VERSION_10
}

jclass JNICALL FindClass(JNIEnv* e, const char* name) {
    Entry in(e, "FindClass");
    if (!name) fatal("FindClass of a null name");
    check_no_load(std::string("FindClass of ") + name);
    Klass* k = find_played(name);
    if (!k) {
        throw_new(in.get(), "java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    return J<jclass>(mirror_of(k));
}

jclass JNICALL GetSuperclass(JNIEnv* e, jclass cls) {
    Entry in(e, "GetSuperclass");
    Klass* k = K(cls);
    return k->super ? J<jclass>(mirror_of(k->super)) : nullptr;
}

jboolean JNICALL IsAssignableFrom(JNIEnv* e, jclass sub, jclass sup) {
    Entry in(e, "IsAssignableFrom");
    return subclass(K(sub), K(sup)) ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL Throw(JNIEnv* e, jthrowable obj) {
    Entry in(e, "Throw");
    if (!obj) fatal("Throw of null");
    if (!subclass(O(obj)->cls, find("java/lang/Throwable"))) fatal("Throw of a %s", O(obj)->cls->name.c_str());
    in->pending = O(obj);
    return 0;
}

// Like throw_new it runs no constructor. A null message is allowed and leaves the field null.
jint JNICALL ThrowNew(JNIEnv* e, jclass cls, const char* message) {
    Entry in(e, "ThrowNew");
    Klass* k = K(cls);
    if (!subclass(k, find("java/lang/Throwable"))) fatal("ThrowNew of %s, which is no Throwable", k->name.c_str());
    Obj* thrown = new_object(k);
    thrown->fields[find_field(k, "message", nullptr)].o = message ? string_of(message) : nullptr;
    in->pending = thrown;
    return 0;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv* e) { Entry in(e, "ExceptionOccurred", true); return J<jthrowable>(in->pending); }

// Clears the exception as a side effect, as JNI specifies, so a later ExceptionCheck on this
// thread answers false.
void JNICALL ExceptionDescribe(JNIEnv* e) {
    Entry in(e, "ExceptionDescribe", true);
    if (!in->pending) return;
    std::fprintf(stderr, "winjni: pending %s\n", in->pending->cls->name.c_str());
    in->pending = nullptr;
}

void JNICALL ExceptionClear(JNIEnv* e) { Entry in(e, "ExceptionClear", true); in->pending = nullptr; }
jboolean JNICALL ExceptionCheck(JNIEnv* e) { Entry in(e, "ExceptionCheck", true); return in->pending ? JNI_TRUE : JNI_FALSE; }

// Opens no Entry, so it also reports from a thread that is not attached.
void JNICALL FatalError(JNIEnv* e, const char* msg) { fatal("FatalError: %s", msg ? msg : ""); }

// Local references are plain addresses of objects that are never freed, so frames and capacities
// have nothing to manage. PopLocalFrame hands its argument back as the same reference.
jint JNICALL PushLocalFrame(JNIEnv* e, jint) { Entry in(e, "PushLocalFrame"); return 0; }
jobject JNICALL PopLocalFrame(JNIEnv* e, jobject result) { Entry in(e, "PopLocalFrame", true); return result; }
jint JNICALL EnsureLocalCapacity(JNIEnv* e, jint) { Entry in(e, "EnsureLocalCapacity"); return 0; }

// The global reference is the same address as the local one; only the count changes. Null is not
// counted here nor in DeleteGlobalRef, so matched pairs bring the tally back to where it was.
jobject JNICALL NewGlobalRef(JNIEnv* e, jobject o) {
    Entry in(e, "NewGlobalRef");
    if (o) ++g_tally.globalRefs;
    return o;
}

void JNICALL DeleteGlobalRef(JNIEnv* e, jobject o) {
    Entry in(e, "DeleteGlobalRef", true);
    if (o) --g_tally.globalRefs;
}

// Counted apart from the strong references. As nothing is ever collected, a weak reference never
// turns null here.
jweak JNICALL NewWeakGlobalRef(JNIEnv* e, jobject o) {
    Entry in(e, "NewWeakGlobalRef");
    if (o) ++g_tally.weakRefs;
    return o;
}

void JNICALL DeleteWeakGlobalRef(JNIEnv* e, jweak o) {
    Entry in(e, "DeleteWeakGlobalRef", true);
    if (o) --g_tally.weakRefs;
}

void JNICALL DeleteLocalRef(JNIEnv* e, jobject) { Entry in(e, "DeleteLocalRef", true); }
jobject JNICALL NewLocalRef(JNIEnv* e, jobject o) { Entry in(e, "NewLocalRef"); return o; }
jboolean JNICALL IsSameObject(JNIEnv* e, jobject a, jobject b) { Entry in(e, "IsSameObject", true); return a == b ? JNI_TRUE : JNI_FALSE; }

// Unlike NewObject this runs neither a constructor nor a hook, so the fields read as 0 or null.
jobject JNICALL AllocObject(JNIEnv* e, jclass cls) {
    Entry in(e, "AllocObject");
    return J(new_object(K(cls)));
}

jobject JNICALL NewObjectV(JNIEnv* e, jclass cls, jmethodID id, va_list args) {
    Entry in(e, "NewObjectV");
    va_list ap;
    // from_va needs a real va_list to refer to, and where that type is an array a parameter has
    // decayed to a pointer. The local copy solves this and leaves the caller's list unread.
    va_copy(ap, args);
    jobject o = construct(in.get(), cls, id, [&](char kind) { return from_va(ap, kind); });
    va_end(ap);
    return o;
}

jobject JNICALL NewObjectA(JNIEnv* e, jclass cls, jmethodID id, const jvalue* args) {
    Entry in(e, "NewObjectA");
    size_t p = 0;
    // construct() asks for each parameter exactly once and in order, which is what keeps p in step
    // with the signature.
    return construct(in.get(), cls, id, [&](char kind) { return from_jvalue(args[p++], kind); });
}

jclass JNICALL GetObjectClass(JNIEnv* e, jobject o) {
    Entry in(e, "GetObjectClass");
    if (!o) fatal("GetObjectClass of null");
    return J<jclass>(mirror_of(O(o)->cls));
}

jboolean JNICALL IsInstanceOf(JNIEnv* e, jobject o, jclass cls) {
    Entry in(e, "IsInstanceOf");
    // Null counts as an instance of every class, as JNI defines it, which differs from Java's
    // instanceof.
    return !o || subclass(O(o)->cls, K(cls)) ? JNI_TRUE : JNI_FALSE;
}

jmethodID JNICALL GetMethodID(JNIEnv* e, jclass cls, const char* name, const char* sig) {
    Entry in(e, "GetMethodID");
    Klass* k = K(cls);
    bool ctor = std::strcmp(name, "<init>") == 0;
    // A constructor is looked for in the class itself only; any other method also in its
    // superclasses. Name and signature must both match exactly, and a miss leaves
    // NoSuchMethodError pending.
    for (Klass* c = k; c; c = ctor ? nullptr : c->super)
        for (auto& m : c->methods)
            if (m->name == name && m->sig == sig) return reinterpret_cast<jmethodID>(m.get());
    throw_new(in.get(), "java/lang/NoSuchMethodError", std::string(name) + sig);
    return nullptr;
}

// refs and values both get one entry per parameter, so an index means the same in each. A call of
// (Ljava/lang/String;I)V with s and 7 gives refs {s, null} and values {0, 7}. The thread ID lets a
// test see where the call was made.
template <class Read>
void record_call(jobject o, const Method* m, Read read) {
    JavaCall call{o, m->name, m->sig, {}, {}, GetCurrentThreadId()};
    for (char kind : parameter_kinds(m->sig)) {
        Value v = read(kind);
        call.refs.push_back(J(v.o));
        call.values.push_back(v.i);
    }
    g_calls.push_back(call);
}

// The calls behind Call<Type>MethodV: recorded with their arguments.
void record_va_call(JNIEnv* e, const char* what, jobject o, jmethodID id, va_list args) {
    Entry in(e, what);
    const Method* m = checked_method(o, id, what);
    va_list ap;
    va_copy(ap, args);
    record_call(o, m, [&](char kind) { return from_va(ap, kind); });
    va_end(ap);
}

void JNICALL CallVoidMethodA(JNIEnv* e, jobject o, jmethodID id, const jvalue* args) {
    Entry in(e, "CallVoidMethodA");
    const Method* m = checked_method(o, id, "CallVoidMethodA");
    size_t p = 0;
    record_call(o, m, [&](char kind) { return from_jvalue(args[p++], kind); });
}

// The arguments of a call, read by the method's parameter kinds.
template <class Read>
std::vector<Value> arguments(const Method* m, Read read) {
    std::vector<Value> args;
    for (char kind : parameter_kinds(m->sig)) args.push_back(read(kind));
    return args;
}

// A method that winjni runs itself, on the object (null: a static method).
Value run_body(ThreadEnv* t, const Method* m, Obj* self, va_list args) {
    va_list ap;
    va_copy(ap, args);
    std::vector<Value> values = arguments(m, [&](char kind) { return from_va(ap, kind); });
    va_end(ap);
    // The caller's Entry is still open, so the body runs under the lock. A body reports failure by
    // setting t->pending and returning an empty Value.
    return m->body(t, self, values);
}

// A call that winjni runs itself when it has the method's body; otherwise it
// is recorded, and answers 0, false or null.
Value call_method(JNIEnv* e, const char* what, jobject o, jmethodID id, va_list args) {
    const Method* m = reinterpret_cast<const Method*>(id);
    // A null ID fails this test and goes on to record_va_call, whose check ends the process. Each
    // path opens just one Entry, so a call made with an exception pending is counted once.
    if (m && m->body) {
        Entry in(e, what);
        checked_method(o, id, what);
        return run_body(in.get(), m, O(o), args);
    }
    record_va_call(e, what, o, id, args);
    return Value();
}

jobject JNICALL CallObjectMethodV(JNIEnv* e, jobject o, jmethodID id, va_list args) {
    return J(call_method(e, "CallObjectMethodV", o, id, args).o);
}

void JNICALL CallVoidMethodV(JNIEnv* e, jobject o, jmethodID id, va_list args) {
    call_method(e, "CallVoidMethodV", o, id, args);
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* e, jclass cls, const char* name, const char* sig) {
    Entry in(e, "GetStaticMethodID");
    // Searches the given class alone, not its superclasses, and skips instance methods of the same
    // name.
    for (auto& m : K(cls)->methods)
        if (m->isStatic && m->name == name && m->sig == sig) return reinterpret_cast<jmethodID>(m.get());
    throw_new(in.get(), "java/lang/NoSuchMethodError", std::string(name) + sig);
    return nullptr;
}

// Only the static methods that winjni runs itself can be called.
jobject JNICALL CallStaticObjectMethodV(JNIEnv* e, jclass cls, jmethodID id, va_list args) {
    Entry in(e, "CallStaticObjectMethodV");
    auto m = reinterpret_cast<const Method*>(id);
    if (!m || !m->isStatic || !m->body || m->owner != K(cls)) fatal("CallStaticObjectMethodV of a method it does not run");
    return J(run_body(in.get(), m, nullptr, args).o);
}

// A call's variadic form, through its va_list form.
template <class R, class Target, R(JNICALL* V)(JNIEnv*, Target, jmethodID, va_list)>
R JNICALL with_varargs(JNIEnv* e, Target target, jmethodID id, ...) {
    va_list ap;
    va_start(ap, id);
    // va_end must run before the function returns, so a result has to be held in a variable
    // meanwhile; void has none to hold and needs its own branch. V is a template argument, which
    // gives each variadic function exactly the signature its table slot wants.
    if constexpr (std::is_void_v<R>) {
        V(e, target, id, ap);
        va_end(ap);
    } else {
        R r = V(e, target, id, ap);
        va_end(ap);
        return r;
    }
}

jfieldID JNICALL GetFieldID(JNIEnv* e, jclass cls, const char* name, const char* sig) {
    Entry in(e, "GetFieldID");
    std::string s = sig;
    // The ID of an inherited field is that of the class declaring it, so superclass and subclass
    // give the same ID.
    const Field* f = find_field(K(cls), name, &s);
    if (!f) {
        throw_new(in.get(), "java/lang/NoSuchFieldError", name);
        return nullptr;
    }
    return reinterpret_cast<jfieldID>(const_cast<Field*>(f));
}

jint JNICALL GetIntField(JNIEnv* e, jobject o, jfieldID id) {
    Entry in(e, "GetIntField");
    const Field* f = checked_field(o, id, "I", "GetIntField");
    return static_cast<jint>(O(o)->fields[f].i);
}

void JNICALL SetIntField(JNIEnv* e, jobject o, jfieldID id, jint v) {
    Entry in(e, "SetIntField");
    const Field* f = checked_field(o, id, "I", "SetIntField");
    O(o)->fields[f].i = v;
}

jobject JNICALL GetObjectField(JNIEnv* e, jobject o, jfieldID id) {
    Entry in(e, "GetObjectField");
    const Field* f = checked_field(o, id, "", "GetObjectField");
    // The empty prefix above lets every type through, because a reference field may begin with
    // either L or [, and one prefix cannot express both.
    if (f->sig[0] != 'L' && f->sig[0] != '[') fatal("GetObjectField on %s of type %s", f->name.c_str(), f->sig.c_str());
    return J(O(o)->fields[f].o);
}

void JNICALL SetObjectField(JNIEnv* e, jobject o, jfieldID id, jobject v) {
    Entry in(e, "SetObjectField");
    const Field* f = checked_field(o, id, "", "SetObjectField");
    if (f->sig[0] != 'L' && f->sig[0] != '[') fatal("SetObjectField on %s of type %s", f->name.c_str(), f->sig.c_str());
    O(o)->fields[f].o = O(v);
}

jstring JNICALL NewString(JNIEnv* e, const jchar* chars, jsize len) {
    Entry in(e, "NewString");
    // Null characters are accepted for a length of 0. The text is copied by length, so it may
    // contain U+0000 and the caller's buffer can go away afterwards.
    if (len < 0 || (len > 0 && !chars)) fatal("NewString of %ld characters at %p", static_cast<long>(len), static_cast<const void*>(chars));
    return J<jstring>(new_string(std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(len))));
}

jsize JNICALL GetStringLength(JNIEnv* e, jstring s) {
    Entry in(e, "GetStringLength");
    return static_cast<jsize>(checked_string(s, "GetStringLength")->text.size());
}

void JNICALL GetStringRegion(JNIEnv* e, jstring s, jsize start, jsize len, jchar* buf) {
    Entry in(e, "GetStringRegion");
    Obj* o = checked_string(s, "GetStringRegion");
    // Both values are known to be non-negative here, and adding them as size_t keeps a large start
    // plus a large len from overflowing jsize. An empty region right at the end of the string is
    // allowed.
    if (start < 0 || len < 0 || static_cast<size_t>(start) + static_cast<size_t>(len) > o->text.size()) {
        throw_new(in.get(), "java/lang/StringIndexOutOfBoundsException", "GetStringRegion");
        return;
    }
    if (len) std::memcpy(buf, o->text.data() + start, static_cast<size_t>(len) * sizeof(jchar));
}

jstring JNICALL NewStringUTF(JNIEnv* e, const char* utf) {
    Entry in(e, "NewStringUTF");
    if (!utf) return nullptr;
    return J<jstring>(string_of(utf));
}

jsize JNICALL GetStringUTFLength(JNIEnv* e, jstring s) {
    Entry in(e, "GetStringUTFLength");
    return static_cast<jsize>(to_modified_utf8(checked_string(s, "GetStringUTFLength")->text).size());
}

const char* JNICALL GetStringUTFChars(JNIEnv* e, jstring s, jboolean* isCopy) {
    Entry in(e, "GetStringUTFChars");
    std::string utf = to_modified_utf8(checked_string(s, "GetStringUTFChars")->text);
    char* copy = static_cast<char*>(std::malloc(utf.size() + 1));
    if (!copy) fatal("out of memory");
    // The extra byte is the terminating NUL. A U+0000 inside the text has become C0 80, so native
    // code that uses strlen still sees the whole string.
    std::memcpy(copy, utf.c_str(), utf.size() + 1);
    if (isCopy) *isCopy = JNI_TRUE;
    ++g_tally.utfCharsHeld;
    return copy;
}

// Allowed with an exception pending, since cleanup code has to release what it holds. The
// characters must come from GetStringUTFChars, whose malloc this free undoes.
void JNICALL ReleaseStringUTFChars(JNIEnv* e, jstring s, const char* chars) {
    Entry in(e, "ReleaseStringUTFChars", true);
    checked_string(s, "ReleaseStringUTFChars");
    if (!chars) fatal("ReleaseStringUTFChars of null characters");
    --g_tally.utfCharsHeld;
    std::free(const_cast<char*>(chars));
}

jsize JNICALL GetArrayLength(JNIEnv* e, jarray a) {
    Entry in(e, "GetArrayLength");
    Obj* o = checked_array(a, "GetArrayLength");
    // prims counts bytes, so an int array holding 12 bytes has length 3. An object array has
    // primSize 0 and counts its elements directly.
    return static_cast<jsize>(o->primSize ? o->prims.size() / o->primSize : o->elems.size());
}

jobjectArray JNICALL NewObjectArray(JNIEnv* e, jsize len, jclass elementClass, jobject init) {
    Entry in(e, "NewObjectArray");
    Klass* element = K(elementClass);
    // The failure asked for by fail_object_arrays comes before the length test, so it is used up
    // by the next call whatever its length.
    if (g_failingArrays > 0) {
        --g_failingArrays;
        throw_new(in.get(), "java/lang/OutOfMemoryError", "NewObjectArray");
        return nullptr;
    }
    if (len < 0) {
        throw_new(in.get(), "java/lang/NegativeArraySizeException", "NewObjectArray");
        return nullptr;
    }
    // For java/lang/String this gives [Ljava/lang/String;. The array class is defined when first
    // needed and found again afterwards, so arrays of one element class share a class.
    std::string name = "[L" + element->name + ";";
    Klass* k = find(name);
    if (!k) k = define(name, find("java/lang/Object"));
    Obj* a = new_object(k);
    a->isArray = true;
    a->elems.assign(static_cast<size_t>(len), O(init));
    return J<jobjectArray>(a);
}

jobject JNICALL GetObjectArrayElement(JNIEnv* e, jobjectArray a, jsize i) {
    Entry in(e, "GetObjectArrayElement");
    Obj* o = checked_primitive_array(a, 0, "GetObjectArrayElement");
    if (i < 0 || static_cast<size_t>(i) >= o->elems.size()) {
        throw_new(in.get(), "java/lang/ArrayIndexOutOfBoundsException", "GetObjectArrayElement");
        return nullptr;
    }
    return J(o->elems[static_cast<size_t>(i)]);
}

void JNICALL SetObjectArrayElement(JNIEnv* e, jobjectArray a, jsize i, jobject v) {
    Entry in(e, "SetObjectArrayElement");
    Obj* o = checked_primitive_array(a, 0, "SetObjectArrayElement");
    if (i < 0 || static_cast<size_t>(i) >= o->elems.size()) {
        throw_new(in.get(), "java/lang/ArrayIndexOutOfBoundsException", "SetObjectArrayElement");
        return;
    }
    o->elems[static_cast<size_t>(i)] = O(v);
}

// E fixes the element width, and cls is the JVM's name for the array class, such as [I; the two
// must agree, since later access checks only the width. Elements start at zero, as in Java.
template <class E>
jarray new_primitive_array(ThreadEnv* t, jsize len, const char* cls) {
    if (len < 0) {
        throw_new(t, "java/lang/NegativeArraySizeException", cls);
        return nullptr;
    }
    Klass* k = find(cls);
    if (!k) k = define(cls, find("java/lang/Object"));
    Obj* a = new_object(k);
    a->isArray = true;
    a->primSize = sizeof(E);
    a->prims.assign(static_cast<size_t>(len) * sizeof(E), 0);
    return J<jarray>(a);
}

// For three ints, n is 12 and the block 44 bytes: guard at 0 to 15, elements at 16 to 27, guard at
// 28 to 43. Native code never sees the array's own storage, so its writes reach the array only
// when they are copied back. An empty array still yields a pointer of its own.
template <class E>
E* lend_elements(jarray a, jboolean* isCopy, const char* what) {
    Obj* o = checked_primitive_array(a, sizeof(E), what);
    size_t n = o->prims.size();
    auto* block = static_cast<unsigned char*>(std::malloc(n + 2 * kGuard));
    if (!block) fatal("out of memory");
    std::memset(block, kGuardByte, kGuard);
    std::memcpy(block + kGuard, o->prims.data(), n);
    std::memset(block + kGuard + n, kGuardByte, kGuard);
    g_lent[block + kGuard] = {o, block};
    ++g_tally.arrayElementsHeld;
    if (isCopy) *isCopy = JNI_TRUE;
    return reinterpret_cast<E*>(block + kGuard);
}

// Modes as JNI has them: 0 copies back and frees, JNI_COMMIT copies back, JNI_ABORT frees.
template <class E>
void give_back(jarray a, E* elems, jint mode, const char* what) {
    Obj* o = checked_primitive_array(a, sizeof(E), what);
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) fatal("%s with mode %ld", what, static_cast<long>(mode));
    auto it = g_lent.find(elems);
    // Catches a second release of the same elements as well as elements given back to the wrong
    // array, since a released pointer is no longer in the map.
    if (it == g_lent.end() || it->second.array != o) fatal("%s of elements that this array did not lend", what);
    unsigned char* block = it->second.block;
    size_t n = o->prims.size();
    bool intact = true;
    // Looks at the bytes just before and just after the elements in one pass. However many of them
    // changed, the release adds one to arrayOverruns, and copying back goes on as usual. This is
    // checked in all three modes.
    for (size_t i = 0; i < kGuard; ++i)
        if (block[i] != kGuardByte || block[kGuard + n + i] != kGuardByte) intact = false;
    if (!intact) ++g_tally.arrayOverruns;
    if (mode != JNI_ABORT) std::memcpy(o->prims.data(), block + kGuard, n);
    // After JNI_COMMIT the loan stays open: the block remains valid and counted until a later
    // release with mode 0 or JNI_ABORT.
    if (mode != JNI_COMMIT) {
        g_lent.erase(it);
        std::free(block);
        --g_tally.arrayElementsHeld;
    }
}

// One routine for both directions: in means from buf into the array. The range is counted in
// elements and turned into bytes only after the check; start 2 with len 2 on an array of 3 throws
// and copies nothing.
template <class E>
void copy_region(ThreadEnv* t, jarray a, jsize start, jsize len, E* buf, bool in, const char* what) {
    Obj* o = checked_primitive_array(a, sizeof(E), what);
    size_t count = o->prims.size() / sizeof(E);
    if (start < 0 || len < 0 || static_cast<size_t>(start) + static_cast<size_t>(len) > count) {
        throw_new(t, "java/lang/ArrayIndexOutOfBoundsException", what);
        return;
    }
    unsigned char* at = o->prims.data() + static_cast<size_t>(start) * sizeof(E);
    size_t bytes = static_cast<size_t>(len) * sizeof(E);
    if (in) std::memcpy(at, buf, bytes);
    else std::memcpy(buf, at, bytes);
}

jshortArray JNICALL NewShortArray(JNIEnv* e, jsize len) {
    Entry in(e, "NewShortArray");
    return static_cast<jshortArray>(new_primitive_array<jshort>(in.get(), len, "[S"));
}
jintArray JNICALL NewIntArray(JNIEnv* e, jsize len) {
    Entry in(e, "NewIntArray");
    return static_cast<jintArray>(new_primitive_array<jint>(in.get(), len, "[I"));
}
jshort* JNICALL GetShortArrayElements(JNIEnv* e, jshortArray a, jboolean* isCopy) {
    Entry in(e, "GetShortArrayElements");
    return lend_elements<jshort>(a, isCopy, "GetShortArrayElements");
}
jint* JNICALL GetIntArrayElements(JNIEnv* e, jintArray a, jboolean* isCopy) {
    Entry in(e, "GetIntArrayElements");
    return lend_elements<jint>(a, isCopy, "GetIntArrayElements");
}
void JNICALL ReleaseShortArrayElements(JNIEnv* e, jshortArray a, jshort* elems, jint mode) {
    Entry in(e, "ReleaseShortArrayElements", true);
    give_back(a, elems, mode, "ReleaseShortArrayElements");
}
void JNICALL ReleaseIntArrayElements(JNIEnv* e, jintArray a, jint* elems, jint mode) {
    Entry in(e, "ReleaseIntArrayElements", true);
    give_back(a, elems, mode, "ReleaseIntArrayElements");
}
void JNICALL GetShortArrayRegion(JNIEnv* e, jshortArray a, jsize start, jsize len, jshort* buf) {
    Entry in(e, "GetShortArrayRegion");
    copy_region(in.get(), a, start, len, buf, false, "GetShortArrayRegion");
}
void JNICALL GetIntArrayRegion(JNIEnv* e, jintArray a, jsize start, jsize len, jint* buf) {
    Entry in(e, "GetIntArrayRegion");
    copy_region(in.get(), a, start, len, buf, false, "GetIntArrayRegion");
}
void JNICALL SetShortArrayRegion(JNIEnv* e, jshortArray a, jsize start, jsize len, const jshort* buf) {
    Entry in(e, "SetShortArrayRegion");
    // Casting const away is harmless here because with in set to true copy_region only reads from
    // buf.
    copy_region(in.get(), a, start, len, const_cast<jshort*>(buf), true, "SetShortArrayRegion");
}
void JNICALL SetIntArrayRegion(JNIEnv* e, jintArray a, jsize start, jsize len, const jint* buf) {
    Entry in(e, "SetIntArrayRegion");
    copy_region(in.get(), a, start, len, const_cast<jint*>(buf), true, "SetIntArrayRegion");
}

// The invocation interface: the first thread is attached from the start;
// any other attaches on demand and may detach again.
jint JNICALL GetEnv(JavaVM*, void** penv, jint version) {
    Locked held;
    // An unsupported version answers JNI_EVERSION whether or not the thread is attached, and the
    // environment pointer is nulled in both failing cases.
    if (version < JNI_VERSION_1_1 || version > JNI_VERSION_10) {
        *penv = nullptr;
        return JNI_EVERSION;
    }
    ThreadEnv* t = thread_env(GetCurrentThreadId());
    *penv = t ? &t->env : nullptr;
    return t ? JNI_OK : JNI_EDETACHED;
}

jint JNICALL AttachCurrentThread(JavaVM*, void** penv, void*) {
    Locked held;
    ThreadEnv* t = thread_env(GetCurrentThreadId());
    // A thread that is already attached gets its existing environment back, and the tally stays as
    // it is. Hence one detach is enough however often a thread attached itself.
    if (!t) {
        t = attach(GetCurrentThreadId());
        ++g_tally.threadsAttached;
    }
    *penv = &t->env;
    return JNI_OK;
}

jint JNICALL DetachCurrentThread(JavaVM*) {
    Locked held;
    DWORD self = GetCurrentThreadId();
    if (!thread_env(self)) fatal("DetachCurrentThread of a thread that is not attached");
    // The thread that called init() keeps its environment and still gets JNI_OK, without being
    // counted as detached.
    if (g_threads.front()->thread == self) return JNI_OK;  // the first thread stays
    for (auto it = g_threads.begin(); it != g_threads.end(); ++it)
        if ((*it)->thread == self) {
            if ((*it)->pending) fatal("DetachCurrentThread with an exception pending");
            // Destroys the ThreadEnv, so a JNIEnv* kept from before is dead; attaching again makes
            // a new one.
            g_threads.erase(it);
            ++g_tally.threadsDetached;
            break;
        }
    return JNI_OK;
}

jint JNICALL DestroyJavaVM(JavaVM*) { fatal("DestroyJavaVM is not supported"); }

// A slot that no function fills: its number is its index in the JNI function table.
template <size_t N>
void JNICALL unimplemented() {
    fatal("JNI function %u (its index in the function table) is not implemented", static_cast<unsigned>(N));
}

// Makes a separate function for each index, so that the message can name the slot. These functions
// never return, so it does not matter that their parameters differ from what the slot's callers
// pass.
template <size_t... I>
void fill_unimplemented(void** slots, std::index_sequence<I...>) {
    ((slots[I] = reinterpret_cast<void*>(&unimplemented<I>)), ...);
}

// What winjni runs itself: Class.forName and getClassLoader, and
// getFromClass, the JDK's answer to which class loads a library.

// Class.forName(name, initialize, loader): the boot loader (null) finds the
// JDK's classes alone, the application's loader every class.
Value for_name(ThreadEnv* t, Obj*, const std::vector<Value>& args) {
    std::string name = utf8(J<jstring>(args[0].o));
    // Only a lookup through a loader is refused while a library loads. With a null loader the boot
    // loader's classes can still be asked for, which is the way left open for code running in
    // JNI_OnLoad.
    if (args[2].o) check_no_load("Class.forName of " + name + " through a class loader");
    Klass* k = find_played(class_names::slashed(name));
    // A class outside the JDK asked for through the boot loader exists in the table but has a
    // loader, so it is reported as not found.
    if (k && (args[2].o || !k->loader)) return of(mirror_of(k));
    throw_new(t, "java/lang/ClassNotFoundException", name);
    return Value();
}

// getFromClass: the class whose code loads a library now, as load_from names
// it. With no load in progress Java 15 and later answer Object.class; the
// older ClassLoader$NativeLibrary peeks at its empty stack of loads, which
// throws.
Value from_class(ThreadEnv* t, Obj*, const std::vector<Value>&) {
    if (!g_loadingClass.empty()) {
        Klass* k = find(g_loadingClass);
        if (!k) fatal("load_from names %s, which is no class", g_loadingClass.c_str());
        return of(mirror_of(k));
    }
    if (g_java >= 15) return of(mirror_of(find("java/lang/Object")));
    t->pending = new_object(find("java/util/EmptyStackException"));  // with no message, as Stack.peek throws it
    return Value();
}

// The order matters. A superclass must be defined before its subclasses, java/lang/Class before
// the first mirror, and g_appLoader set before the first class outside the JDK, since define()
// copies the loader into the class at that moment.
void define_classes() {
    Klass* object = define("java/lang/Object", nullptr);
    method(object, "<init>", "()V");
    Klass* cls = define("java/lang/Class", object);
    run(cls, "getClassLoader", "()Ljava/lang/ClassLoader;",
        [](ThreadEnv*, Obj* self, const std::vector<Value>&) { return of(self->asClass->loader); });
    run(cls, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", for_name, true);
    // Both are defined; find_played shows the played JVM's alone.
    for (const char* holder : {kNativeLibraries, kNativeLibrary})
        run(define(holder, object), "getFromClass", "()Ljava/lang/Class;", from_class, true);

    Klass* loader = define("java/lang/ClassLoader", object);
    method(loader, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    field(loader, "parent", "Ljava/lang/ClassLoader;");
    g_appLoader = new_object(define("jdk/internal/loader/ClassLoaders$AppClassLoader", loader));
    define("java/lang/String", object);

    Klass* throwable = define("java/lang/Throwable", object);
    field(throwable, "message", "Ljava/lang/String;");
    method(throwable, "<init>", "()V");
    method(throwable, "<init>", "(Ljava/lang/String;)V", {"message"});
    Klass* exception = define("java/lang/Exception", throwable);
    define("java/lang/ClassNotFoundException", define("java/lang/ReflectiveOperationException", exception));
    Klass* runtime = define("java/lang/RuntimeException", exception);
    define("java/util/EmptyStackException", runtime);
    Klass* error = define("java/lang/Error", throwable);
    // These declare the String constructor themselves, because construct() accepts no constructor
    // of a superclass. Classes defined without one can still be thrown through throw_new and
    // ThrowNew, which use none.
    for (const char* name : {"java/lang/NullPointerException", "java/lang/IllegalArgumentException",
                             "java/lang/IndexOutOfBoundsException", "java/lang/NegativeArraySizeException"})
        method(define(name, runtime), "<init>", "(Ljava/lang/String;)V", {"message"});
    Klass* bounds = find("java/lang/IndexOutOfBoundsException");
    define("java/lang/StringIndexOutOfBoundsException", bounds);
    define("java/lang/ArrayIndexOutOfBoundsException", bounds);
    Klass* linkage = define("java/lang/LinkageError", error);
    define("java/lang/NoClassDefFoundError", linkage);
    define("java/lang/UnsatisfiedLinkError", linkage);
    Klass* incompatible = define("java/lang/IncompatibleClassChangeError", linkage);
    define("java/lang/NoSuchFieldError", incompatible);
    define("java/lang/NoSuchMethodError", incompatible);
    define("java/lang/OutOfMemoryError", error);

    Klass* number = define("java/lang/Number", object);
    struct Box {
        const char* name;
        Klass* super;
        const char* sig;
    };
    // The one-letter sig serves twice: as the type of the value field and inside the constructor's
    // signature, so Integer gets (I)V, which stores its parameter in value.
    for (const Box& b : {Box{"java/lang/Integer", number, "I"}, Box{"java/lang/Long", number, "J"},
                         Box{"java/lang/Float", number, "F"}, Box{"java/lang/Double", number, "D"},
                         Box{"java/lang/Short", number, "S"}, Box{"java/lang/Boolean", object, "Z"}}) {
        Klass* k = define(b.name, b.super);
        field(k, "value", b.sig);
        method(k, "<init>", std::string("(").append(b.sig).append(")V").c_str(), {"value"});
    }

    Klass* com = define("dovedo/JComObject", object);
    field(com, "comId", "I");
    method(com, "<init>", "()V");
    // It has no body, so a call of it lands in g_calls with its arguments, where java_calls()
    // shows it.
    method(com, "__JComServerEvent", "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/Object;)V");
    method(com, "__JComUnadvise", "(Ldovedo/JComEventListener;I)V");
    Klass* variant = define("dovedo/JComVariant", object);
    field(variant, "ptr", "I");
    method(variant, "<init>", "()V");
    Klass* comException = define("dovedo/JComException", runtime);
    field(comException, "hresult", "I");
    field(comException, "scode", "I");
    field(comException, "description", "Ljava/lang/String;");
    field(comException, "source", "Ljava/lang/String;");
    method(comException, "<init>", "(Ljava/lang/String;)V", {"message"});
    // Fills the four fields in parameter order and leaves the inherited message null; the
    // constructor above does the reverse.
    method(comException, "<init>", "(IILjava/lang/String;Ljava/lang/String;)V",
           {"hresult", "scode", "description", "source"});
    Klass* listener = define("dovedo/JComEventListener", com);
    field(listener, "eventId", "I");
    method(listener, "<init>", "()V");
}

}  // namespace

// To be called once, on the thread that is to own env(). That thread is attached directly and not
// through AttachCurrentThread, so it does not count in threadsAttached.
void init() {
    InitializeCriticalSection(&g_lock);
    attach(GetCurrentThreadId());
    constexpr size_t slots = sizeof(JNINativeInterface_) / sizeof(void*);
    // Every slot first gets the function that reports its index, and the assignments below then
    // replace those that are supported. Done the other way round this would wipe them out.
    fill_unimplemented(reinterpret_cast<void**>(&g_table), std::make_index_sequence<slots>{});
    JNINativeInterface_& t = g_table;
    t.reserved0 = t.reserved1 = t.reserved2 = t.reserved3 = nullptr;
    t.GetVersion = GetVersion;
    t.FindClass = FindClass;
    t.GetSuperclass = GetSuperclass;
    t.IsAssignableFrom = IsAssignableFrom;
    t.Throw = Throw;
    t.ThrowNew = ThrowNew;
    t.ExceptionOccurred = ExceptionOccurred;
    t.ExceptionDescribe = ExceptionDescribe;
    t.ExceptionClear = ExceptionClear;
    t.ExceptionCheck = ExceptionCheck;
    t.FatalError = FatalError;
    t.PushLocalFrame = PushLocalFrame;
    t.PopLocalFrame = PopLocalFrame;
    t.EnsureLocalCapacity = EnsureLocalCapacity;
    t.NewGlobalRef = NewGlobalRef;
    t.DeleteGlobalRef = DeleteGlobalRef;
    t.DeleteLocalRef = DeleteLocalRef;
    t.NewLocalRef = NewLocalRef;
    t.IsSameObject = IsSameObject;
    t.AllocObject = AllocObject;
    // The variadic slots are made from the va_list functions, so both forms share one behaviour.
    t.NewObject = with_varargs<jobject, jclass, NewObjectV>;
    t.NewObjectV = NewObjectV;
    t.NewObjectA = NewObjectA;
    t.GetObjectClass = GetObjectClass;
    t.IsInstanceOf = IsInstanceOf;
    t.GetMethodID = GetMethodID;
    t.CallObjectMethod = with_varargs<jobject, jobject, CallObjectMethodV>;
    t.CallObjectMethodV = CallObjectMethodV;
    t.GetStaticMethodID = GetStaticMethodID;
    t.CallStaticObjectMethod = with_varargs<jobject, jclass, CallStaticObjectMethodV>;
    t.CallStaticObjectMethodV = CallStaticObjectMethodV;
    t.NewWeakGlobalRef = NewWeakGlobalRef;
    t.DeleteWeakGlobalRef = DeleteWeakGlobalRef;
    t.CallVoidMethod = with_varargs<void, jobject, CallVoidMethodV>;
    t.CallVoidMethodV = CallVoidMethodV;
    t.CallVoidMethodA = CallVoidMethodA;
    t.GetFieldID = GetFieldID;
    t.GetIntField = GetIntField;
    t.SetIntField = SetIntField;
    t.GetObjectField = GetObjectField;
    t.SetObjectField = SetObjectField;
    t.NewString = NewString;
    t.GetStringLength = GetStringLength;
    t.GetStringRegion = GetStringRegion;
    t.NewStringUTF = NewStringUTF;
    t.GetStringUTFLength = GetStringUTFLength;
    t.GetStringUTFChars = GetStringUTFChars;
    t.ReleaseStringUTFChars = ReleaseStringUTFChars;
    t.GetArrayLength = GetArrayLength;
    t.NewObjectArray = NewObjectArray;
    t.GetObjectArrayElement = GetObjectArrayElement;
    t.SetObjectArrayElement = SetObjectArrayElement;
    t.NewShortArray = NewShortArray;
    t.NewIntArray = NewIntArray;
    t.GetShortArrayRegion = GetShortArrayRegion;
    t.GetIntArrayRegion = GetIntArrayRegion;
    t.SetShortArrayRegion = SetShortArrayRegion;
    t.SetIntArrayRegion = SetIntArrayRegion;
    t.GetShortArrayElements = GetShortArrayElements;
    t.GetIntArrayElements = GetIntArrayElements;
    t.ReleaseShortArrayElements = ReleaseShortArrayElements;
    t.ReleaseIntArrayElements = ReleaseIntArrayElements;

    g_invoke.reserved0 = g_invoke.reserved1 = g_invoke.reserved2 = nullptr;
    g_invoke.DestroyJavaVM = DestroyJavaVM;
    g_invoke.AttachCurrentThread = AttachCurrentThread;
    g_invoke.DetachCurrentThread = DetachCurrentThread;
    g_invoke.GetEnv = GetEnv;
    g_invoke.AttachCurrentThreadAsDaemon = AttachCurrentThread;
    g_vm.functions = &g_invoke;

    define_classes();
}

// Belongs to the thread that called init(); used on any other thread it ends the process in Entry.
// Other threads get theirs through vm().
JNIEnv* env() { return &g_threads.front()->env; }
JavaVM* vm() { return &g_vm; }

// The prefix is compared as plain text with slash-form names, so it should end in a slash: without
// it a/b would also take in a/bc/X.
void add_proxy_package(const char* prefix) { g_proxyPackages.push_back(prefix); }

void define_enum(const char* name) {
    Klass* k = define(name, find("java/lang/Object"));
    field(k, "value", "I");
    method(k, "<init>", "(I)V", {"value"});
}

// The superclass must already exist or lie in a proxy package. The new class gets a constructor
// without parameters, as none would be inherited.
void define_class(const char* name, const char* super) {
    Klass* base = find(super);
    if (!base) fatal("define_class %s: no superclass %s", name, super);
    method(define(name, base), "<init>", "()V");
}

// Objects look fields up when they are used, so a field may be added after instances exist; it
// then reads as 0 or null in them.
void define_field(const char* cls, const char* name, const char* sig) {
    Klass* k = find(cls);
    if (!k) fatal("define_field: no class %s", cls);
    field(k, name, sig);
}

// A method added this way is only recorded when called. Under the name <init> it becomes a
// constructor that reads its arguments but stores none.
void define_method(const char* cls, const char* name, const char* sig) {
    Klass* k = find(cls);
    if (!k) fatal("define_method: no class %s", cls);
    method(k, name, sig);
}

// Also covers subclasses that have no hook of their own. A later call replaces the earlier hook,
// and a null hook removes it.
void on_construct(const char* name, void (*hook)(JNIEnv*, jobject)) {
    Klass* k = find(name);
    if (!k) fatal("on_construct: no class %s", name);
    k->hook = hook;
}

std::string class_name(jobject o) { return o ? O(o)->cls->name : std::string(); }

bool is_instance(jobject o, const char* cls) {
    Klass* k = find(cls);
    return o && k && subclass(O(o)->cls, k);
}

jint int_field(jobject o, const char* name) {
    if (!o) fatal("int_field %s of null", name);
    const Field* f = find_field(O(o)->cls, name, nullptr);
    // Takes the kinds whose values fit an int, booleans and characters included. The length test
    // comes first, so that only a one-letter type reaches strchr.
    if (!f || f->sig.size() != 1 || std::strchr("IZBCS", f->sig[0]) == nullptr)
        fatal("class %s has no int field %s", O(o)->cls->name.c_str(), name);
    return static_cast<jint>(O(o)->fields[f].i);
}

jobject object_field(jobject o, const char* name) {
    if (!o) fatal("object_field %s of null", name);
    const Field* f = find_field(O(o)->cls, name, nullptr);
    if (!f || (f->sig[0] != 'L' && f->sig[0] != '[')) fatal("class %s has no reference field %s", O(o)->cls->name.c_str(), name);
    return J(O(o)->fields[f].o);
}

std::string utf8(jstring s) {
    if (!s) return "<null>";
    Obj* o = checked_string(s, "utf8");
    std::string out;
    for (char16_t c : o->text) {  // plain UTF-8 for printing: U+0000 stays one byte
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else out += to_modified_utf8(std::u16string(1, c));
    }
    return out;
}

// Gives the list itself and not a copy, and takes no lock: read it when no other thread is still
// making calls, and expect later calls to change it.
const std::vector<JavaCall>& java_calls() { return g_calls; }
void clear_java_calls() { g_calls.clear(); }

void load_from(const char* cls) {
    Locked l;
    g_loadingClass = cls ? cls : "";
}

// Changes what GetVersion answers, which of the two JDK classes can be found, and what
// getFromClass does when no library is loading.
void java_version(int major) {
    Locked l;
    g_java = major;
}

void tells_loading_class(bool tells) {
    Locked l;
    g_tells = tells;
}

// Sets the count rather than adding to it, so 0 ends the failures early.
void fail_object_arrays(int n) {
    Locked l;
    g_failingArrays = n;
}

Tally tally() { return g_tally; }

}  // namespace winjni
