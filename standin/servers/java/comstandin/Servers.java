package comstandin;

import dovedo.JComVariant;

/** The tests' handle on the stand-in COM servers and on the Windows stand-in's registry and counters. */
public final class Servers {
    static {
        System.loadLibrary("DOVedoLib18");
        System.loadLibrary("comservers");
    }

    private Servers() {}

    public static final String IID_IDispatch = "{00020400-0000-0000-C000-000000000046}";
    public static final String IID_IProbe = "{5EC0A0B1-1D2E-4F30-9A41-000000000B01}";

    /** Registers a ProgID (null clsid removes it). */
    public static native void registerProgId(String name, String clsid);

    /** Registers a class whose factory makes recorders (or probes) answering these IIDs. */
    public static void registerClass(String clsid, String... iids) {
        registerClass(clsid, iids, false);
    }

    /** fatal: the factory raises a Java exception on the calling thread and fails. */
    public static native void registerClass(String clsid, String[] iids, boolean fatal);

    public static native void unregisterClass(String clsid);

    /** The object the class's factory made last, with a reference of its own (0 when none). */
    public static native int lastCreated(String clsid);

    /** Registers a running object for GetActiveObject (0 removes it). */
    public static native void registerActive(String clsid, int object);

    /** The names CLSIDFromProgID was asked for, in order. */
    public static native String[] lookups();

    public static native int liveBstrs();

    public static native int liveObjects();

    /** How many bridge libraries are loaded: their entry has had process attach and not yet process detach. */
    public static native int loadedLibraries();

    /** Maps the library at the path as a plain shared library, as another's dependency would be; answers its handle. */
    public static native int mapLibrary(String path);

    /** Lets go of a handle that mapLibrary answered. */
    public static native void unmapLibrary(int handle);

    /** The runtime cannot allocate the next n records of library copies, as with no memory left. */
    public static native void failLibraryRecords(int n);

    /** The next n loads of library copies cannot keep the class loader they learn, as with no memory left. */
    public static native void failLoaderLearning(int n);

    /** Delivers DLL_THREAD_ATTACH to the loaded libraries on a new thread. */
    public static native void deliverThreadAttach();

    /** What the runtime saw at start-up, as "key=value" lines. */
    public static native String[] runtimeLog();

    /** A new recording dispatch object answering IDispatch and these IIDs; one reference. */
    public static native int newRecorder(String[] iids);

    /** A new probe object (the tests' early-bound interface) answering these IIDs; one reference. */
    public static native int newProbe(String[] iids);

    /**
     * A stand-in of any early-bound interface answering these IIDs: words[s] is the number of 32-bit stack words
     * the member of vtable slot s takes (negative: no such member). Each call is recorded with its slot and raw
     * words (vt VT_UI4, bits the word).
     */
    public static native int newSlotRecorder(String[] iids, int[] words);

    /** How a slot recorder writes its reply through its last word: I Z F D L V P, or 0 for not at all. */
    public static native void replyOut(int object, char kind);

    /** The reference count of a stand-in object. */
    public static native int refs(int object);

    public static native void addRef(int object);

    public static native void release(int object);

    public static native Call[] calls(int object);

    /** Later calls answer hr and, on success, a copy of result (null: VT_EMPTY). */
    public static native void reply(int object, int hr, JComVariant result);

    /** Later calls fill the EXCEPINFO with these. */
    public static native void replyException(int object, int hr, int scode, String source, String description);

    /** Later calls raise a Java exception on the calling thread (a fatal condition). */
    public static native void replyFatal(int object, boolean fatal);

    /** Ways in which a stand-in object breaks the COM rules; see misbehave. */
    public static final int LEAVE_RESULT = 1, FILL_RECORD = 2, OVERRUN_BUFFER = 4, FRESH_CONNECTION_POINTS = 8;

    /**
     * Later calls break the rules in the ways given (0: none): LEAVE_RESULT succeeds without writing the result
     * (Invoke's VARIANT, a probe getter's out), FILL_RECORD makes takeRecord fill its record over what it was given,
     * OVERRUN_BUFFER makes fillBuffer write a NUL after its one unit, FRESH_CONNECTION_POINTS makes an event source
     * hand out a new connection point at each lookup and give an undone connection's cookie to the next one.
     */
    public static native void misbehave(int object, int how);

    /** After `after` more BSTR allocations, the next n fail, as with the memory exhausted (0, 0: none). */
    public static native void failBstrAllocations(int after, int n);

    /** While set, the runtime gives no thread a JNI environment, as when the JVM is going away. */
    public static native void refuseEnvironments(boolean refuse);

    /** While on, the runtime answers the empty String with a null BSTR, as COM allows. */
    public static native void emptyStringsAsNull(boolean on);

    /** Later QueryInterface calls (but for IUnknown) raise a Java exception and fail. */
    public static native void replyFatalQuery(int object, boolean fatal);

    /** The object's type information describes this interface from now on. */
    public static native void describe(int object, String iid);

    /** How many QueryInterface calls the object has answered. */
    public static native int queries(int object);

    /** Later calls write this text through a by-reference BSTR argument. */
    public static native void replyByRef(int object, String text);

    /**
     * Calls the parameterless export symbol of the loaded library (its file name) on self, as the JVM would, and
     * returns {the value it returned, boxed (booleans as Integer), the exception it left pending}. kind is the
     * JNI letter of the result: I Z F D L V.
     */
    public static native Object[] callRaw(String library, String symbol, char kind, Object self);

    /** A recording object that is also an event source for the event interface eventIid. */
    public static native int newEventSource(String eventIid, String[] iids);

    /** Raises the event on every sink connected to the source, on a thread of its own or the caller's. */
    public static native void raise(int source, int dispid, boolean named, boolean ownThread);

    /** How many sinks are connected to the source. */
    public static native int sinks(int source);

    /** Invoke on a dispatch pointer without arguments (or one named argument); returns the HRESULT. */
    public static native int invoke(int target, int dispid, boolean named, boolean ownThread);

    /**
     * Invoke with arguments in rgvarg order (last argument first): vt[i] with bits[i] as its value, text[i] as the
     * text of a VT_BSTR, and for VT_BYREF|VT_I2 (0x4002) the address of a 16-bit integer holding bits[i]; an
     * interface argument is the pointer bits[i], lent. With named, one named DISPID is passed. Returns the HRESULT.
     */
    public static native int invokeWith(int target, int dispid, int[] vt, long[] bits, String[] text, boolean named,
            boolean ownThread);

    /** QueryInterface: {HRESULT, the pointer written}. */
    public static native int[] query(int target, String iid);

    /** AddRef and Release, returning what they returned. */
    public static native int addRefCount(int target);

    public static native int releaseCount(int target);

    /** GetTypeInfoCount: {HRESULT, the out count, preset to 0x55}. */
    public static native int[] typeInfoCount(int target);

    /** The GUID stored at an address, as braced text. */
    public static native String guidAt(int address);

    /** AddRef, Invoke and Release on the target from several threads at once. */
    public static native void stress(int target, int dispid, int threads, int rounds);

    public static Call lastCall(int object) {
        Call[] c = calls(object);
        return c.length == 0 ? null : c[c.length - 1];
    }

    public static int callCount(int object) {
        return calls(object).length;
    }
}
