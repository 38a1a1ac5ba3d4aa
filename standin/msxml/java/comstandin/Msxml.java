package comstandin;

/** The stand-in of the XML library's DOM document server: registration of its class and its count of objects. */
public final class Msxml {
    static {
        System.loadLibrary("msxmlstandin");
    }

    private Msxml() {}

    public static final String CLSID_DOMDocument40 = "{88D969C0-F192-11D4-A65F-0040963251E5}";

    /** Registers the class factory of DOMDocument40 and its ProgIDs with the Windows stand-in. */
    public static native void register();

    /** Removes the class and its ProgIDs again. */
    public static native void unregister();

    /** Objects of the server not yet freed: documents, nodes, node lists, attribute maps and parse errors. */
    public static native int liveObjects();
}
