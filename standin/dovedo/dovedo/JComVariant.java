package dovedo;

/** A VARIANT owned by Java; close() clears and frees it. */
public final class JComVariant implements AutoCloseable {
    static {
        System.loadLibrary("DOVedoLib18");
    }

    public static final int VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_BSTR = 8,
            VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_UNKNOWN = 13, VT_UI4 = 19, VT_INT = 22;

    int ptr;

    public JComVariant() {
        ptr = alloc();
        if (ptr == 0) throw new OutOfMemoryError("VARIANT");
    }

    public JComVariant(String s) {
        this();
        try {
            setString(s);
        } catch (RuntimeException | Error e) {
            close();  // nobody else can free the VARIANT of a variant that was never made
            throw e;
        }
    }

    public JComVariant(int i) {
        this();
        setInt(VT_I4, i);
    }

    public JComVariant(boolean b) {
        this();
        setInt(VT_BOOL, b ? 1 : 0);
    }

    public JComVariant(double d) {
        this();
        setDouble(d);
    }

    /** A VT_DISPATCH holding a reference of its own to the proxy's object. */
    public JComVariant(JComObject o) {
        this();
        setObject(o);
    }

    /** A VARIANT of the given integer type (VT_I4, VT_INT, VT_UI4, VT_ERROR, VT_NULL ...). */
    public static JComVariant ofType(int vt, int value) {
        JComVariant v = new JComVariant();
        v.setInt(vt, value);
        return v;
    }

    public native int getVt();

    /** The value as a Java object (String, Integer, Boolean, Double, a proxy ...). */
    public native Object toObject();

    @Override
    public void close() {
        int p = ptr;
        ptr = 0;
        free(p);
    }

    private static native int alloc();

    private static native void free(int ptr);

    private native void setString(String s);

    private native void setInt(int vt, int value);

    private native void setDouble(double d);

    private native void setObject(JComObject o);
}
