package comstandin;

/** One call as a stand-in server saw it. */
public final class Call {
    public int dispid;
    public int slot;
    public int flags;
    public int cArgs;
    public int cNamedArgs;
    public int[] named;
    /** Per argument (rgvarg order for dispatch calls, COM order for vtable calls). */
    public int[] vt;
    /** The value field: int for 32-bit values and pointers, the VARIANT_BOOL, the double's or float's bits. */
    public long[] bits;
    /** The BSTR's text, or null where the argument carried none. */
    public String[] text;
    public boolean resultNull;
    public boolean argsNull;

    public double doubleArg(int i) {
        return Double.longBitsToDouble(bits[i]);
    }

    public float floatArg(int i) {
        return Float.intBitsToFloat((int) bits[i]);
    }

    /** How many arguments were recorded. */
    public int cArgsOf() {
        return vt.length;
    }

    public int intArg(int i) {
        return (int) bits[i];
    }
}
