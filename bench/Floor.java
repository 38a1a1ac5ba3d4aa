import com.msxml4.DOMNodeType;
import com.msxml4.IXMLDOMNode;
import dovedo.JComObject;
import dovedo.JComVariant;

/** The floor natives (floor.cpp): for each call kind, the least that any bridge must do for it. */
final class Floor {
    static {
        System.loadLibrary("benchfloor");
    }

    private Floor() {}

    /** Caches what the floors use; answers the number of entries of the class map last registered, 0 on failure. */
    static native int init();

    /** The address of the IID of class map entry i (from 0). */
    static native int mapIid(int i);

    /** The proxy class of class map entry i, in slash form. */
    static native String mapClass(int i);

    static native int intLate(JComObject o);

    static native int intEarly(JComObject o);

    static native String text(JComObject o);

    static native void setText(JComObject o, String s);

    static native void setNodeValue(JComObject o, JComVariant v);

    static native IXMLDOMNode firstChild(JComObject o);

    static native Object newEnum(JComObject o);

    static native DOMNodeType nodeType(JComObject o);

    static native String xml(JComObject o);

    static native void run(JComObject o);

    static native void run8(JComObject o, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);

    static native String nodeName(JComObject o);

    static native IXMLDOMNode nextSibling(JComObject o);
}
