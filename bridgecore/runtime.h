// The operations of the bridge kit's runtime library DOVedoLib18, as the
// bridge libraries call them. Each takes the caller's JNIEnv first unless it
// is marked as taking none.
//
// Behaviour that the libraries rely on, and what this runtime settles itself:
// - A fatal condition is a Java exception pending on the thread after a
//   creation, query or call; dovedoCheckFatalError reports it in its low byte,
//   and a library then returns at once without raising anything of its own.
// - dovedoJstringToBstr makes a null BSTR of a null String (COM reads that as
//   the empty string); when the BSTR of any other String cannot be allocated
//   it raises OutOfMemoryError and answers null. A runtime may also answer a
//   non-null String with a null BSTR; the library takes that for a failed
//   allocation only when an exception is pending, and otherwise sends it as
//   COM's empty string. dovedoBstrToJstr makes "" of a null BSTR.
// - dovedoGetJComVariant answers a null JComVariant with a shared VT_EMPTY
//   VARIANT, so a copy of it is harmless.
// - The runtime looks up what it uses of Java (its dovedo classes' members,
//   java.lang's boxes) at the first call that needs it. When that fails (a
//   member its classes lack, no memory) the call raises the error and
//   answers its failure value: dovedoGetComId and dovedoGetEventId a null
//   field ID, dovedoGetJComVariant a null VARIANT, a conversion null; a
//   library then returns at once. A later call looks up again.
// - dovedoVariantObject: VT_EMPTY and VT_NULL give null, VT_BSTR a String,
//   the integer types an Integer (VT_I8 and VT_UI8 a Long), VT_BOOL a Boolean,
//   VT_R4 a Float, VT_R8 a Double, an interface pointer a dovedo.JComObject
//   holding it with a reference of its own (the runtime cannot tell which
//   library calls, so it gives no library's proxy class: the libraries turn
//   their Object results' interface pointers into proxies themselves, through
//   dovedoBestUnknownToJobject with their own map), and anything else a
//   dovedo.JComVariant holding a copy.
// - dovedoBestUnknownToJobject picks the class map entry of the interface that
//   the object's type information describes, else the first entry, in map
//   order, whose IID the object answers, binding the proxy to that interface;
//   an object that answers none becomes a dovedo.JComObject. The reference handed
//   in passes to the result. A null pointer gives null.
// - Enumeration classes have a constructor taking the int value and an int
//   field "value"; dovedoIntToEnumeratedObject and dovedoEnumeratedObjectToInt
//   use those (a null enumeration object counts as 0).
// - The class names given to dovedoUnknownToInterfaceObject,
//   dovedoIntToEnumeratedObject and in a class map are constants of the
//   library's, and the classes are those of the class loader that loaded the
//   library, on any thread. The runtime learns that loader when the library's
//   JNI_OnLoad announces its thread with dovedoInitThread, right after the
//   library handed it its map again on that thread: it is the loader that
//   the JDK binds the library to, that of the class whose code is loading
//   it, as the JDK itself tells. When it cannot be learnt (a JVM that does
//   not tell, which raises UnsatisfiedLinkError naming the library; no
//   memory) the announcement leaves the error pending, and JNI_OnLoad then
//   fails the load. A class that the copy's
//   loader or the boot loader defines is kept by a weak reference, so that
//   the runtime keeps no loader alive: any number of copies of a library in
//   as many loaders each get their own classes, and a loader that is
//   collected lets its library be loaded again. A class that cannot be found
//   raises NoClassDefFoundError naming it.
// - Nothing the runtime or a library does while a library loads loads a
//   class through a class loader: the JDK loads libraries under one lock,
//   and loading a class takes the loader's locks, which another thread may
//   hold while it waits for that lock; nothing that the runtime does needs
//   a permission. At its own load the runtime keeps the loader of the class
//   that loaded it, and nothing else.
// - Records are copied field by field by the field table: VT_BSTR fields as
//   new BSTRs, 32-bit fields as their value; dovedoClearDirectRecord frees the
//   BSTRs. The scratch areas are not used. A copy that fails (a field the
//   class lacks, a BSTR that cannot be allocated) stops there with the
//   exception pending, answers 0 and leaves no BSTR behind.
// - CheckServerSideEvents answers 1 unless JComObject.setServerSideEvents(false)
//   switched server-mode events off. OnServerSideEvent hands an event to the
//   source proxy's JComObject.__JComServerEvent(event class, method, Object[]),
//   which calls the methods of that name on the proxy's server listeners.
// - Java_dovedo_JComObject__1_1JComAdvise connects the sink in the listener's
//   eventId to the source's connection point for the event interface that the
//   sink names through IID_EventSinkIid; the cookie is the connection's, and
//   the Java method JComObject.__JComUnadvise(JComEventListener, int) undoes
//   it. After the call the runtime holds nothing of the source: a connection
//   lasts until it is undone or the source lets its sinks go. The sink's
//   first reference, named by eventId, is released by
//   JComEventListener.__JComReleaseSink(); a connection still made keeps a
//   reference of its own.
// - dovedoThrowComExceptionObject raises a dovedo.JComException carrying the
//   HRESULT and, when an EXCEPINFO is given, its scode, description and
//   source, then frees the EXCEPINFO's strings.
// - dovedoGetJniEnv attaches a thread that the JVM does not know (as a daemon
//   thread) and detaches it when the thread ends; dovedoInitThread and
//   dovedoInitEventThread join the thread to the multithreaded COM apartment
//   once. dovedoInitThread with no environment (a thread attaching to a
//   library) only counts the thread, and from a library's JNI_OnLoad only
//   learns the library's loader.
#pragma once

#include <cstdarg>

#include "platform.h"

#ifdef _WIN32
#ifdef DOVEDO_BUILD
#define DOVEDO_API extern "C" __declspec(dllexport)
#else
#define DOVEDO_API extern "C" __declspec(dllimport)
#endif
#else
#define DOVEDO_API extern "C" __attribute__((visibility("default")))
#endif

struct IidMapEntry;
struct TypeLibIdent;
struct RecordTypeDesc;
struct RecordFieldDesc;

// A vtable thunk: reads one member's arguments from the list and calls it.
typedef HRESULT (*VtableThunk)(IUnknown* self, va_list args);

// Module and thread set-up
DOVEDO_API int dovedoInitDLL18(int version);
DOVEDO_API int dovedoInitThread(JNIEnv* env);
DOVEDO_API int dovedoInitEventThread(JNIEnv* env);
DOVEDO_API JNIEnv* dovedoGetJniEnv();

// Class tables
DOVEDO_API int dovedoIidMapTypes(const IidMapEntry* map, int count);
DOVEDO_API int dovedoRegisterRecordTypes(const TypeLibIdent* lib, const RecordTypeDesc* records, int count);

// Objects and fields
DOVEDO_API jfieldID dovedoGetComId();
DOVEDO_API jfieldID dovedoGetEventId();
DOVEDO_API HRESULT dovedoCreateInstance(JNIEnv* env, const CLSID* clsid, IUnknown** out);
DOVEDO_API HRESULT dovedoGetActiveInstance(JNIEnv* env, const CLSID* clsid, IUnknown** out);
DOVEDO_API HRESULT dovedoQueryInterface(JNIEnv* env, IUnknown* object, const IID* iid, void** out);

// Calls and failures
DOVEDO_API unsigned char dovedoCheckFatalError(JNIEnv* env);
DOVEDO_API void dovedoThrowComExceptionObject(JNIEnv* env, HRESULT hr, EXCEPINFO* excep);
DOVEDO_API jclass dovedoFindClass(JNIEnv* env, const char* name);
DOVEDO_API HRESULT dovedoInvokeHelper(JNIEnv* env, IDispatch* object, DISPID dispid, DISPPARAMS* params,
                                      WORD flags, EXCEPINFO* excep, UINT* argErr, VARIANT* result);
DOVEDO_API HRESULT dovedoVtableInvoker(JNIEnv* env, VtableThunk thunk, IUnknown* object, ...);

// Conversions
DOVEDO_API BSTR dovedoJstringToBstr(JNIEnv* env, jstring s);
DOVEDO_API jstring dovedoBstrToJstr(JNIEnv* env, BSTR s);
DOVEDO_API VARIANT* dovedoGetJComVariant(JNIEnv* env, jobject variant);
DOVEDO_API jobject dovedoVariantObject(JNIEnv* env, VARIANT* v);
DOVEDO_API jobject dovedoIntToEnumeratedObject(JNIEnv* env, int value, const char* enumClass);
DOVEDO_API int dovedoEnumeratedObjectToInt(JNIEnv* env, jobject value);
DOVEDO_API jobject dovedoUnknownToInterfaceObject(JNIEnv* env, IUnknown* object, const char* interfaceClass);
DOVEDO_API jobject dovedoBestUnknownToJobject(JNIEnv* env, IUnknown* object, const IidMapEntry* map, int count);
DOVEDO_API int dovedoDirectCopyJObjectToComRecord(JNIEnv* env, jobject record, void* comRecord, int fieldCount,
                                                  const RecordFieldDesc* fields, void* scratch1, void* scratch2);
DOVEDO_API int dovedoClearDirectRecord(const RecordFieldDesc* fields, int fieldCount, void* comRecord);

// Events
DOVEDO_API unsigned char CheckServerSideEvents(JNIEnv* env);
DOVEDO_API int OnServerSideEvent(JNIEnv* env, jobject target, jobject eventClassName, int argCount, int reserved,
                                 const char* resultType, const char* methodName, ...);
DOVEDO_API jint JNICALL Java_dovedo_JComObject__1_1JComAdvise(JNIEnv* env, jobject source, jobject listener);
