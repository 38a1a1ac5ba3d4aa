package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.msxml4.DOMNodeType;
import com.msxml4.IXMLDOMCDATASection;
import com.msxml4.IXMLDOMCharacterData;
import com.msxml4.IXMLDOMComment;
import com.msxml4.IXMLDOMSelection;
import com.msxml4.IXMLDOMText;
import com.msxml4.IXTLRuntime;
import comstandin.Call;
import comstandin.Servers;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import org.junit.After;
import org.junit.Test;

/**
 * The member rows of the DOM proxy classes, written down here a second time from the interface descriptions and
 * run against the library: every native of every class (the repeated chain members included) is looked up, called
 * unbound, called against a recorder and called with null at each checked position.
 */
public class DomRowsTest {
    // ------------------------------------------------------------------------------------------------------------
    // The expected rows. One text row per own member:
    //   Java method | Java parameters (comma-separated, "-" for none) | DISPID | invoke | Java result [| omitted]
    // Parameter kinds: String, Variant (dovedo.JComVariant), int, boolean, double, or a com.msxml4 interface name.
    // Results: void, String, Object, int, boolean, best (best-match Object), enum:<class>, or an interface name.
    // ------------------------------------------------------------------------------------------------------------

    static final Rows.Table IFACES = new Rows.Table("com.msxml4.", "var");

    static {
        iface("IXMLDOMNode", null, 36,
                "getNodeName           | -                    | 2  | get    | String",
                "getNodeValue          | -                    | 3  | get    | Object",
                "setNodeValue          | Variant              | 3  | put    | void",
                "getNodeType           | -                    | 4  | get    | enum:DOMNodeType",
                "getParentNode         | -                    | 6  | get    | IXMLDOMNode",
                "getChildNodes         | -                    | 7  | get    | IXMLDOMNodeList",
                "getFirstChild         | -                    | 8  | get    | IXMLDOMNode",
                "getLastChild          | -                    | 9  | get    | IXMLDOMNode",
                "getPreviousSibling    | -                    | 10 | get    | IXMLDOMNode",
                "getNextSibling        | -                    | 11 | get    | IXMLDOMNode",
                "getAttributes         | -                    | 12 | get    | IXMLDOMNamedNodeMap",
                "insertBefore          | IXMLDOMNode, Variant | 13 | method | IXMLDOMNode",
                "replaceChild          | IXMLDOMNode, IXMLDOMNode | 14 | method | IXMLDOMNode",
                "removeChild           | IXMLDOMNode          | 15 | method | IXMLDOMNode",
                "appendChild           | IXMLDOMNode          | 16 | method | IXMLDOMNode",
                "hasChildNodes         | -                    | 17 | method | boolean",
                "getOwnerDocument      | -                    | 18 | get    | IXMLDOMDocument",
                "cloneNode             | boolean              | 19 | method | IXMLDOMNode",
                "getNodeTypeString     | -                    | 21 | get    | String",
                "getText               | -                    | 24 | get    | String",
                "setText               | String               | 24 | put    | void",
                "getSpecified          | -                    | 22 | get    | boolean",
                "getDefinition         | -                    | 23 | get    | IXMLDOMNode",
                "getNodeTypedValue     | -                    | 25 | get    | Object",
                "setNodeTypedValue     | Variant              | 25 | put    | void",
                "getDataType           | -                    | 26 | get    | Object",
                "setDataType           | String               | 26 | put    | void",
                "getXml                | -                    | 27 | get    | String",
                "transformNode         | IXMLDOMNode          | 28 | method | String",
                "selectNodes           | String               | 29 | method | IXMLDOMNodeList",
                "selectSingleNode      | String               | 30 | method | IXMLDOMNode",
                "getParsed             | -                    | 31 | get    | boolean",
                "getNamespaceURI       | -                    | 32 | get    | String",
                "getPrefix             | -                    | 33 | get    | String",
                "getBaseName           | -                    | 34 | get    | String",
                "transformNodeToObject | IXMLDOMNode, Variant | 35 | method | void");
        iface("IXMLDOMDocumentFragment", "IXMLDOMNode", 0);
        iface("IXMLDOMEntityReference", "IXMLDOMNode", 0);
        iface("IXTLRuntime", "IXMLDOMNode", 11,
                "uniqueID            | IXMLDOMNode              | 187 | method | int",
                "depth               | IXMLDOMNode              | 188 | method | int",
                "childNumber         | IXMLDOMNode              | 189 | method | int",
                "ancestorChildNumber | String, IXMLDOMNode      | 190 | method | int",
                "absoluteChildNumber | IXMLDOMNode              | 191 | method | int",
                "formatIndex         | int, String              | 192 | method | String",
                "formatNumber        | double, String           | 193 | method | String",
                "formatDate          | Variant, String          | 194 | method | String | 1",
                "formatDate          | Variant, String, Variant | 194 | method | String",
                "formatTime          | Variant, String          | 195 | method | String | 1",
                "formatTime          | Variant, String, Variant | 195 | method | String");

        iface("IXMLDOMDocument", "IXMLDOMNode", 33,
                "getDoctype                  | -                        | 38   | get    | IXMLDOMDocumentType",
                "getImplementation           | -                        | 39   | get    | IXMLDOMImplementation",
                "getDocumentElement          | -                        | 40   | get    | IXMLDOMElement",
                "setDocumentElement          | IXMLDOMElement           | 40   | putref | void",
                "createElement               | String                   | 41   | method | IXMLDOMElement",
                "createDocumentFragment      | -                        | 42   | method | IXMLDOMDocumentFragment",
                "createTextNode              | String                   | 43   | method | IXMLDOMText",
                "createComment               | String                   | 44   | method | IXMLDOMComment",
                "createCDATASection          | String                   | 45   | method | IXMLDOMCDATASection",
                "createProcessingInstruction | String, String           | 46   | method | IXMLDOMProcessingInstruction",
                "createAttribute             | String                   | 47   | method | IXMLDOMAttribute",
                "createEntityReference       | String                   | 49   | method | IXMLDOMEntityReference",
                "getElementsByTagName        | String                   | 50   | method | IXMLDOMNodeList",
                "createNode                  | Variant, String, String  | 54   | method | IXMLDOMNode",
                "nodeFromID                  | String                   | 56   | method | IXMLDOMNode",
                "load                        | Variant                  | 58   | method | boolean",
                "getReadyState               | -                        | -525 | get    | int",
                "getParseError               | -                        | 59   | get    | IXMLDOMParseError",
                "getUrl                      | -                        | 60   | get    | String",
                "getAsync                    | -                        | 61   | get    | boolean",
                "setAsync                    | boolean                  | 61   | put    | void",
                "abort                       | -                        | 62   | method | void",
                "loadXML                     | String                   | 63   | method | boolean",
                "save                        | Variant                  | 64   | method | void",
                "getValidateOnParse          | -                        | 65   | get    | boolean",
                "setValidateOnParse          | boolean                  | 65   | put    | void",
                "getResolveExternals         | -                        | 66   | get    | boolean",
                "setResolveExternals         | boolean                  | 66   | put    | void",
                "getPreserveWhiteSpace       | -                        | 67   | get    | boolean",
                "setPreserveWhiteSpace       | boolean                  | 67   | put    | void",
                "setOnreadystatechange       | Variant                  | 68   | put    | void",
                "setOndataavailable          | Variant                  | 69   | put    | void",
                "setOntransformnode          | Variant                  | 70   | put    | void");
        iface("IXMLDOMDocument2", "IXMLDOMDocument", 6,
                "getNamespaces | -               | 201 | get    | IXMLDOMSchemaCollection",
                "getSchemas    | -               | 202 | get    | Object",
                "setSchemas    | Variant         | 202 | putref | void",
                "validate      | -               | 203 | method | IXMLDOMParseError",
                "setProperty   | String, Variant | 204 | method | void",
                "getProperty   | String          | 205 | method | Object");

        iface("IXMLDOMNodeList", null, 5,
                "getItem     | int | 0  | get    | IXMLDOMNode",
                "getLength   | -   | 74 | get    | int",
                "nextNode    | -   | 76 | method | IXMLDOMNode",
                "reset       | -   | 77 | method | void",
                "get_newEnum | -   | -4 | get    | best");
        iface("IXMLDOMSelection", "IXMLDOMNodeList", 11,
                "getExpr     | -               | 81 | get    | String",
                "setExpr     | String          | 81 | put    | void",
                "getContext  | -               | 82 | get    | IXMLDOMNode",
                "setContext  | IXMLDOMNode     | 82 | putref | void",
                "peekNode    | -               | 83 | method | IXMLDOMNode",
                "matches     | IXMLDOMNode     | 84 | method | IXMLDOMNode",
                "removeNext  | -               | 85 | method | IXMLDOMNode",
                "removeAll   | -               | 86 | method | void",
                "clone_      | -               | 87 | method | IXMLDOMSelection",
                "getProperty | String          | 88 | method | Object",
                "setProperty | String, Variant | 89 | method | void");
        iface("IXMLDOMNamedNodeMap", null, 10,
                "getNamedItem        | String         | 83 | method | IXMLDOMNode",
                "setNamedItem        | IXMLDOMNode    | 84 | method | IXMLDOMNode",
                "removeNamedItem     | String         | 85 | method | IXMLDOMNode",
                "getItem             | int            | 0  | get    | IXMLDOMNode",
                "getLength           | -              | 74 | get    | int",
                "getQualifiedItem    | String, String | 87 | method | IXMLDOMNode",
                "removeQualifiedItem | String, String | 88 | method | IXMLDOMNode",
                "nextNode            | -              | 89 | method | IXMLDOMNode",
                "reset               | -              | 90 | method | void",
                "get_newEnum         | -              | -4 | get    | best");
        iface("IXMLDOMParseError", null, 7,
                "getErrorCode | - | 0   | get | int",
                "getUrl       | - | 179 | get | String",
                "getReason    | - | 180 | get | String",
                "getSrcText   | - | 181 | get | String",
                "getLine      | - | 182 | get | int",
                "getLinepos   | - | 183 | get | int",
                "getFilepos   | - | 184 | get | int");
        iface("IXMLDOMImplementation", null, 1,
                "hasFeature | String, String | 145 | method | boolean");
        iface("IXMLDOMSchemaCollection", null, 7,
                "add             | String, Variant         | 2  | method | void",
                "get             | String                  | 3  | method | IXMLDOMNode",
                "remove          | String                  | 4  | method | void",
                "getLength       | -                       | 5  | get    | int",
                "getNamespaceURI | int                     | 0  | get    | String",
                "addCollection   | IXMLDOMSchemaCollection | 6  | method | void",
                "get_newEnum     | -                       | -4 | get    | best");
        iface("IXMLDOMSchemaCollection2", "IXMLDOMSchemaCollection", 5,
                "validate          | -           | 1419 | method | void",
                "setValidateOnLoad | boolean     | 1420 | put    | void",
                "getValidateOnLoad | -           | 1420 | get    | boolean",
                "getSchema         | String      | 1421 | method | ISchema",
                "getDeclaration    | IXMLDOMNode | 1422 | method | ISchemaItem");

        iface("IXMLDOMElement", "IXMLDOMNode", 9,
                "getTagName           | -                | 97  | get    | String",
                "getAttribute         | String           | 99  | method | Object",
                "setAttribute         | String, Variant  | 100 | method | void",
                "removeAttribute      | String           | 101 | method | void",
                "getAttributeNode     | String           | 102 | method | IXMLDOMAttribute",
                "setAttributeNode     | IXMLDOMAttribute | 103 | method | IXMLDOMAttribute",
                "removeAttributeNode  | IXMLDOMAttribute | 104 | method | IXMLDOMAttribute",
                "getElementsByTagName | String           | 105 | method | IXMLDOMNodeList",
                "normalize            | -                | 106 | method | void");
        iface("IXMLDOMAttribute", "IXMLDOMNode", 3,
                "getName  | -       | 118 | get | String",
                "getValue | -       | 120 | get | Object",
                "setValue | Variant | 120 | put | void");
        iface("IXMLDOMEntity", "IXMLDOMNode", 3,
                "getPublicId     | - | 140 | get | Object",
                "getSystemId     | - | 141 | get | Object",
                "getNotationName | - | 142 | get | String");
        iface("IXMLDOMNotation", "IXMLDOMNode", 2,
                "getPublicId | - | 136 | get | Object",
                "getSystemId | - | 137 | get | Object");
        iface("IXMLDOMProcessingInstruction", "IXMLDOMNode", 3,
                "getTarget | -      | 127 | get | String",
                "getData   | -      | 128 | get | String",
                "setData   | String | 128 | put | void");
        iface("IXMLDOMDocumentType", "IXMLDOMNode", 3,
                "getName      | - | 131 | get | String",
                "getEntities  | - | 132 | get | IXMLDOMNamedNodeMap",
                "getNotations | - | 133 | get | IXMLDOMNamedNodeMap");

        iface("IXMLDOMCharacterData", "IXMLDOMNode", 8,
                "getData       | -                | 109 | get    | String",
                "setData       | String           | 109 | put    | void",
                "getLength     | -                | 110 | get    | int",
                "substringData | int, int         | 111 | method | String",
                "appendData    | String           | 112 | method | void",
                "insertData    | int, String      | 113 | method | void",
                "deleteData    | int, int         | 114 | method | void",
                "replaceData   | int, int, String | 115 | method | void");
        iface("IXMLDOMText", "IXMLDOMCharacterData", 1,
                "splitText | int | 123 | method | IXMLDOMText");
        iface("IXMLDOMComment", "IXMLDOMCharacterData", 0);
        iface("IXMLDOMCDATASection", "IXMLDOMText", 0);
    }

    static void iface(String name, String base, int ownCount, String... rows) {
        IFACES.late(name, base, ownCount, rows);
    }

    // ------------------------------------------------------------------------------------------------------------
    // Running the rows: every native is looked up and called unbound, against a recorder, and with null at each
    // checked position; a best-match result answering no mapped IID is a plain JComObject
    // ------------------------------------------------------------------------------------------------------------

    final Rows rows = new Rows(IFACES, new Rows.Samples()).bestMatch(JComObject.class).nullStringsGoOut();

    @After
    public void tearDown() {
        rows.close();
    }

    @Test
    public void everyNativeIsDeclaredAndRefusesAnUnboundProxy() {
        assertEquals("natives looked at", IFACES.nativeCount(), rows.declaredNatives(true));
    }

    @Test
    public void everyNativeSendsItsRowAndConvertsItsResult() {
        rows.runLate();
    }

    /** A null Variant or interface argument is refused; a null String is no refusal, the call goes out. */
    @Test
    public void nullAtEachCheckedPositionNamesItAndCallsNothing() {
        assertTrue("some checked positions were run", rows.nullPositions() > 0);
    }

    // ------------------------------------------------------------------------------------------------------------
    // Named cases
    // ------------------------------------------------------------------------------------------------------------

    Leaks leaks;
    int rec;

    void openRecorder() {
        leaks = new Leaks();
        rec = Servers.newRecorder(new String[0]);
    }

    void closeRecorder() {
        Servers.reply(rec, 0, null);
        rows.close();
        Servers.release(rec);
        leaks.check();
    }

    <T extends JComObject> T bound(Class<T> c) {
        return rows.keep(bind(c, rec));
    }

    /** The recorder's last call: a method call of the DISPID. */
    Call lastMethodCall(int dispid) {
        Call c = Servers.lastCall(rec);
        assertEquals(dispid, c.dispid);
        assertEquals(METHOD, c.flags);
        return c;
    }

    /** A new object, which the recorder's next call answers. */
    int answerWithNewObject() {
        int object = Servers.newRecorder(new String[0]);
        try (JComVariant v = objVariant(object)) {
            Servers.reply(rec, 0, v);
        }
        return object;
    }

    /** The result is a proxy of the class bound to the object; releases both. */
    void assertProxyOf(Class<?> cls, int object, JComObject result) {
        assertEquals(cls, result.getClass());
        assertEquals(object, result.comId);
        result.release();
        Servers.reply(rec, 0, null);
        Servers.release(object);
    }

    static void assertNativeReturning(Class<?> cls, Class<?> result, String name, Class<?>... params)
            throws NoSuchMethodException {
        Method m = cls.getDeclaredMethod(name, params);
        assertTrue(Modifier.isNative(m.getModifiers()));
        assertEquals(result, m.getReturnType());
    }

    @Test
    public void shortFormatDateSendsTheLeftOutThirdArgument() {
        openRecorder();
        IXTLRuntime x = bound(IXTLRuntime.class);
        Servers.reply(rec, 0, var("1 May"));
        assertEquals("1 May", x.formatDate(var("date"), "d MMM"));
        Call c = lastMethodCall(194);
        assertEquals(3, c.cArgs);
        assertEquals(0, c.cNamedArgs);
        assertArrayEquals(new int[] {VT_ERROR, VT_BSTR, VT_BSTR}, c.vt);
        assertEquals(DISP_E_PARAMNOTFOUND, c.intArg(0));
        assertEquals("d MMM", c.text[1]);
        assertEquals("date", c.text[2]);

        x.formatDate(var("date"), "d MMM", var("locale"));
        c = Servers.lastCall(rec);
        assertEquals(194, c.dispid);
        assertEquals(3, c.cArgs);
        assertEquals("the long form sends its own third argument", VT_BSTR, c.vt[0]);
        assertEquals("locale", c.text[0]);
        closeRecorder();
    }

    @Test
    public void replaceDataStandsAsTextCountOffset() {
        openRecorder();
        IXMLDOMCharacterData d = bound(IXMLDOMCharacterData.class);
        d.replaceData(4, 9, "new text");
        Call c = lastMethodCall(115);
        assertEquals(3, c.cArgs);
        assertArrayEquals(new int[] {VT_BSTR, VT_I4, VT_I4}, c.vt);
        assertEquals("new text", c.text[0]);
        assertEquals("count", 9, c.intArg(1));
        assertEquals("offset", 4, c.intArg(2));
        closeRecorder();
    }

    @Test
    public void selectionCloneReturnsASelection() throws Exception {
        assertNativeReturning(IXMLDOMSelection.class, IXMLDOMSelection.class, "clone_");
        openRecorder();
        int copy = answerWithNewObject();
        IXMLDOMSelection cloned = bound(IXMLDOMSelection.class).clone_();
        assertEquals(0, lastMethodCall(87).cArgs);
        assertProxyOf(IXMLDOMSelection.class, copy, cloned);
        closeRecorder();
    }

    @Test
    public void splitTextIsACDATASectionMemberButNoCommentMember() throws Exception {
        expect(NoSuchMethodException.class, () -> IXMLDOMComment.class.getMethod("splitText", int.class));
        assertNativeReturning(IXMLDOMCDATASection.class, IXMLDOMText.class, "splitText", int.class);
        openRecorder();
        int half = answerWithNewObject();
        IXMLDOMText second = bound(IXMLDOMCDATASection.class).splitText(5);
        Call c = lastMethodCall(123);
        assertArrayEquals(new int[] {VT_I4}, c.vt);
        assertEquals(5, c.intArg(0));
        assertProxyOf(IXMLDOMText.class, half, second);
        closeRecorder();
    }

    @Test
    public void nodeTypeIsADOMNodeTypeOfTheReturnedValue() throws Exception {
        Object[][] cases = {
            {"IXMLDOMNode", DOMNodeType.NODE_ELEMENT},
            {"IXMLDOMElement", DOMNodeType.NODE_ELEMENT},
            {"IXMLDOMAttribute", DOMNodeType.NODE_ATTRIBUTE},
            {"IXMLDOMText", DOMNodeType.NODE_TEXT},
            {"IXMLDOMCDATASection", DOMNodeType.NODE_CDATA_SECTION},
            {"IXMLDOMEntityReference", DOMNodeType.NODE_ENTITY_REFERENCE},
            {"IXMLDOMEntity", DOMNodeType.NODE_ENTITY},
            {"IXMLDOMProcessingInstruction", DOMNodeType.NODE_PROCESSING_INSTRUCTION},
            {"IXMLDOMComment", DOMNodeType.NODE_COMMENT},
            {"IXMLDOMDocument2", DOMNodeType.NODE_DOCUMENT},
            {"IXMLDOMDocumentType", DOMNodeType.NODE_DOCUMENT_TYPE},
            {"IXMLDOMDocumentFragment", DOMNodeType.NODE_DOCUMENT_FRAGMENT},
            {"IXMLDOMNotation", DOMNodeType.NODE_NOTATION},
        };
        openRecorder();
        for (Object[] row : cases) {
            Class<? extends JComObject> cls = IFACES.proxyClass((String) row[0]);
            int value = (Integer) row[1];
            Servers.reply(rec, 0, var(value));
            Object t = cls.getDeclaredMethod("getNodeType").invoke(bound(cls));
            assertEquals(row[0] + ".getNodeType class", DOMNodeType.class, t.getClass());
            assertEquals(row[0] + ".getNodeType value", value, ((DOMNodeType) t).value);
            Call c = Servers.lastCall(rec);
            assertEquals(row[0] + " DISPID", 4, c.dispid);
            assertEquals(row[0] + " flags", GET, c.flags);
        }
        closeRecorder();
    }
}
