/** The benchmark's COM objects (server.cpp), made as bare pointers for a proxy's comId. */
final class BenchServer {
    static {
        System.loadLibrary("benchserver");
    }

    private BenchServer() {}

    /**
     * A bench object with one reference: its text property answers textLength characters, its enumerator
     * property the target, whose reference it takes (0 for none).
     */
    static native int newObject(int textLength, int target);

    /** An object that answers IUnknown, IDispatch and the interface whose IID stands at the address given. */
    static native int newTarget(int iidAddress);
}
