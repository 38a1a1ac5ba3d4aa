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
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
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

    static final Map<String, Iface> IFACES = new LinkedHashMap<>();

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

    /** One expected native. */
    static final class Row {
        final String method;
        final String[] params;
        final int dispid;
        final int flags;
        final String result;
        final int omitted;

        Row(String text) {
            String[] f = text.split("\\|");
            if (f.length < 5 || f.length > 6) throw new IllegalArgumentException("bad row: " + text);
            method = f[0].trim();
            String p = f[1].trim();
            params = p.equals("-") ? new String[0] : p.split("\\s*,\\s*");
            dispid = Integer.parseInt(f[2].trim());
            switch (f[3].trim()) {
                case "method": flags = METHOD; break;
                case "get": flags = GET; break;
                case "put": flags = PUT; break;
                case "putref": flags = PUTREF; break;
                default: throw new IllegalArgumentException("bad invoke kind: " + text);
            }
            result = f[4].trim();
            omitted = f.length == 6 ? Integer.parseInt(f[5].trim()) : 0;
            if (params.length > MAX_PARAMS) throw new IllegalArgumentException("more parameters than planned: " + text);
            if ((flags == PUT || flags == PUTREF) && (params.length != 1 || !result.equals("void")))
                throw new IllegalArgumentException("a put takes one value and returns nothing: " + text);
        }

        Class<?>[] javaParams() {
            Class<?>[] c = new Class<?>[params.length];
            for (int i = 0; i < params.length; i++) c[i] = javaType(params[i]);
            return c;
        }

        Class<?> javaResult() {
            switch (result) {
                case "void": return void.class;
                case "String": return String.class;
                case "Object":
                case "best": return Object.class;
                case "int": return int.class;
                case "boolean": return boolean.class;
                default: return domClass(result.startsWith("enum:") ? result.substring(5) : result);
            }
        }

        boolean isInterfaceResult() {
            return javaResult() != null && JComObject.class.isAssignableFrom(javaResult());
        }

        String signature() {
            return method + "(" + String.join(", ", params) + ")";
        }
    }

    /** One interface: its base and its own rows. */
    static final class Iface {
        final String name;
        final String base;
        final List<Row> own = new ArrayList<>();

        Iface(String name, String base) {
            this.name = name;
            this.base = base;
        }

        /** The natives of the class: the base's whole chain first, then the own members. */
        List<Row> chain() {
            List<Row> all = new ArrayList<>();
            if (base != null) all.addAll(IFACES.get(base).chain());
            all.addAll(own);
            return all;
        }

        Class<? extends JComObject> cls() {
            return domClass(name);
        }
    }

    static void iface(String name, String base, int ownCount, String... rows) {
        if (base != null && !IFACES.containsKey(base)) throw new IllegalStateException(base + " before " + name);
        Iface i = new Iface(name, base);
        for (String r : rows) i.own.add(new Row(r));
        if (i.own.size() != ownCount)
            throw new IllegalStateException(name + ": " + i.own.size() + " rows written, " + ownCount + " expected");
        IFACES.put(name, i);
    }

    static Class<?> javaType(String kind) {
        switch (kind) {
            case "String": return String.class;
            case "Variant": return JComVariant.class;
            case "int": return int.class;
            case "boolean": return boolean.class;
            case "double": return double.class;
            default: return domClass(kind);
        }
    }

    @SuppressWarnings("unchecked")
    static Class<? extends JComObject> domClass(String simple) {
        try {
            return (Class<? extends JComObject>) Class.forName("com.msxml4." + simple);
        } catch (ClassNotFoundException e) {
            throw new AssertionError("no class com.msxml4." + simple, e);
        }
    }

    static String javaSig(String name, Class<?>[] types) {
        StringBuilder b = new StringBuilder(name).append('(');
        for (int i = 0; i < types.length; i++) b.append(i == 0 ? "" : ", ").append(types[i].getSimpleName());
        return b.append(')').toString();
    }

    // ------------------------------------------------------------------------------------------------------------
    // Running the rows
    // ------------------------------------------------------------------------------------------------------------

    final List<String> problems = new ArrayList<>();
    final List<JComObject> proxies = new ArrayList<>();

    @After
    public void tearDown() {
        releaseProxies();
        closeVariants();
    }

    void releaseProxies() {
        for (JComObject p : proxies) p.release();
        proxies.clear();
    }

    void problem(Iface i, Row r, String what) {
        problems.add(i.name + "." + r.signature() + ": " + what);
    }

    void check(Iface i, Row r, String what, Object expected, Object actual) {
        if (expected == null ? actual != null : !expected.equals(actual))
            problem(i, r, what + ": expected " + expected + " but was " + actual);
    }

    void reportProblems() {
        if (!problems.isEmpty())
            fail(problems.size() + " disagreement(s):\n  " + String.join("\n  ", problems));
    }

    void checkLeaks(Leaks leaks, String where) {
        try {
            leaks.check();
        } catch (AssertionError e) {
            problems.add(where + ": leak: " + e.getMessage());
        }
    }

    /** The declared native of the row in the class itself, or null (and a problem) when there is none. */
    Method nativeOf(Iface i, Row r) {
        Method m;
        try {
            m = i.cls().getDeclaredMethod(r.method, r.javaParams());
        } catch (NoSuchMethodException e) {
            problem(i, r, "not declared in " + i.cls().getName());
            return null;
        }
        if (!Modifier.isNative(m.getModifiers())) problem(i, r, "declared but not native");
        return m;
    }

    /**
     * The value passed at 1-based position k; an interface argument is a proxy bound to argObjects[k - 1], or an
     * unbound one when argObjects is null.
     */
    Object sampleArg(Row r, int k, int[] argObjects) {
        String kind = r.params[k - 1];
        switch (kind) {
            case "String": return "a" + k;
            case "Variant": return var("v" + k);
            case "int": return 10 + k;
            case "boolean": return true;
            case "double": return 2.5;
            default: {
                Class<? extends JComObject> c = domClass(kind);
                JComObject p;
                if (argObjects == null) {
                    try {
                        p = c.getDeclaredConstructor().newInstance();
                    } catch (ReflectiveOperationException e) {
                        throw new AssertionError(e);
                    }
                } else {
                    p = bind(c, argObjects[k - 1]);
                }
                proxies.add(p);
                return p;
            }
        }
    }

    Object[] sampleArgs(Row r, int[] argObjects) {
        Object[] a = new Object[r.params.length];
        for (int k = 1; k <= a.length; k++) a[k - 1] = sampleArg(r, k, argObjects);
        return a;
    }

    /** Calls the method; returns {result, thrown}. */
    static Object[] invoke(Method m, Object self, Object[] args) {
        try {
            return new Object[] {m.invoke(self, args), null};
        } catch (InvocationTargetException e) {
            return new Object[] {null, e.getCause()};
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
    }

    /** The most parameters any row has. */
    static final int MAX_PARAMS = 3;

    /** Distinct recorders, one per argument position, so that the order of interface arguments is visible. */
    static int[] newRecorders(int n) {
        int[] r = new int[n];
        for (int k = 0; k < n; k++) r[k] = Servers.newRecorder(new String[0]);
        return r;
    }

    static void releaseAll(int[] objects) {
        for (int o : objects) Servers.release(o);
    }

    static JComObject fresh(Class<? extends JComObject> c) {
        try {
            return c.getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    // ------------------------------------------------------------------------------------------------------------
    // A: every native is declared in its class, is native, and refuses an unbound proxy
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void everyNativeIsDeclaredAndRefusesAnUnboundProxy() {
        int natives = 0;
        for (Iface i : IFACES.values()) {
            Class<? extends JComObject> cls = i.cls();
            Set<String> expected = new TreeSet<>();
            for (Row r : i.chain()) {
                if (!expected.add(javaSig(r.method, r.javaParams())))
                    problem(i, r, "written twice in the expected chain");
                Method m = nativeOf(i, r);
                if (m == null) continue;
                natives++;
                check(i, r, "Java result type", r.javaResult(), m.getReturnType());
                Object[] out = invoke(m, fresh(cls), sampleArgs(r, null));
                Throwable t = (Throwable) out[1];
                if (!(t instanceof NullPointerException))
                    problem(i, r, "unbound proxy: expected NullPointerException but got " + t);
                else
                    check(i, r, "unbound proxy's text", "Uninitialized JComObject", t.getMessage());
                releaseProxies();
                closeVariants();
            }
            Set<String> declared = new TreeSet<>();
            boolean load = false;
            for (Method m : cls.getDeclaredMethods()) {
                if (!Modifier.isNative(m.getModifiers())) continue;
                if (m.getName().equals("__JComLoad")) {
                    load = true;
                    continue;
                }
                declared.add(javaSig(m.getName(), m.getParameterTypes()));
            }
            if (!load) problems.add(i.name + ": declares no native __JComLoad");
            Set<String> extra = new TreeSet<>(declared);
            extra.removeAll(expected);
            Set<String> missing = new TreeSet<>(expected);
            missing.removeAll(declared);
            if (!extra.isEmpty()) problems.add(i.name + ": natives not in the expected rows: " + extra);
            if (!missing.isEmpty()) problems.add(i.name + ": expected natives not declared: " + missing);
        }
        reportProblems();
        assertEquals("natives looked at", expectedNativeCount(), natives);
    }

    static int expectedNativeCount() {
        int n = 0;
        for (Iface i : IFACES.values()) n += i.chain().size();
        return n;
    }

    // ------------------------------------------------------------------------------------------------------------
    // B: every native against a recorder — the call frame and the converted result
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void everyNativeSendsItsRowAndConvertsItsResult() {
        for (Iface i : IFACES.values()) {
            Leaks leaks = new Leaks();
            int target = Servers.newRecorder(new String[0]);
            int[] argObjects = newRecorders(MAX_PARAMS);
            int resultObject = Servers.newRecorder(new String[0]);
            JComObject proxy = bind(i.cls(), target);
            int index = 0;
            for (Row r : i.chain()) {
                index++;
                Method m = nativeOf(i, r);
                if (m != null) runAgainstRecorder(i, r, m, proxy, target, argObjects, resultObject, index);
                releaseProxies();
                closeVariants();
            }
            Servers.reply(target, 0, null);
            proxy.release();
            if (Servers.refs(target) != 1)
                problems.add(i.name + ": the proxy's reference should be the only one left on the target, refs "
                        + Servers.refs(target));
            Servers.release(target);
            releaseAll(argObjects);
            Servers.release(resultObject);
            checkLeaks(leaks, i.name);
        }
        reportProblems();
    }

    private void runAgainstRecorder(Iface i, Row r, Method m, JComObject proxy, int target,
            int[] argObjects, int resultObject, int index) {
        // the scripted answer, by result kind
        int intResult = 1000 + index;
        int enumResult = 1 + index % 12;
        String textResult = "r" + index + "-" + r.method;
        switch (r.result) {
            case "String":
            case "Object":
                Servers.reply(target, 0, var(textResult));
                break;
            case "int":
                Servers.reply(target, 0, var(intResult));
                break;
            case "boolean":
                Servers.reply(target, 0, varOf(VT_BOOL, 1));
                break;
            case "void":
                Servers.reply(target, 0, null);
                break;
            default:
                if (r.result.startsWith("enum:")) {
                    Servers.reply(target, 0, var(enumResult));
                } else {
                    try (JComVariant v = objVariant(resultObject)) {
                        Servers.reply(target, 0, v);
                    }
                }
        }
        int callsBefore = Servers.callCount(target);
        int resultRefs = Servers.refs(resultObject);
        Object[] out = invoke(m, proxy, sampleArgs(r, argObjects));
        if (out[1] != null) {
            problem(i, r, "the call threw " + out[1]);
            return;
        }
        Object result = out[0];
        if (Servers.callCount(target) != callsBefore + 1) {
            problem(i, r, "expected one call on the proxy's pointer, saw " + (Servers.callCount(target) - callsBefore));
            return;
        }
        Call c = Servers.lastCall(target);
        check(i, r, "DISPID", r.dispid, c.dispid);
        check(i, r, "invoke flags", r.flags, c.flags);
        int n = r.params.length + r.omitted;
        check(i, r, "cArgs", n, c.cArgs);
        boolean put = r.flags == PUT || r.flags == PUTREF;
        check(i, r, "cNamedArgs", put ? 1 : 0, c.cNamedArgs);
        check(i, r, "named DISPIDs", put ? "[-3]" : "[]", java.util.Arrays.toString(c.named));
        if (n == 0) check(i, r, "rgvarg null without arguments", true, c.argsNull);
        if (c.cArgs == n && c.vt != null && c.vt.length == n) {
            for (int e = 0; e < r.omitted; e++) {
                check(i, r, "element " + e + " (left out) vt", VT_ERROR, c.vt[e]);
                check(i, r, "element " + e + " (left out) scode", DISP_E_PARAMNOTFOUND, c.intArg(e));
            }
            for (int k = 1; k <= r.params.length; k++) {
                int e = n - k;
                String where = "element " + e + " (argument " + k + ", " + r.params[k - 1] + ")";
                switch (r.params[k - 1]) {
                    case "String":
                        check(i, r, where + " vt", VT_BSTR, c.vt[e]);
                        check(i, r, where + " text", "a" + k, c.text[e]);
                        break;
                    case "Variant":
                        check(i, r, where + " vt (of the copy)", VT_BSTR, c.vt[e]);
                        check(i, r, where + " text", "v" + k, c.text[e]);
                        break;
                    case "int":
                        check(i, r, where + " vt", VT_I4, c.vt[e]);
                        check(i, r, where + " value", 10 + k, c.intArg(e));
                        break;
                    case "boolean":
                        check(i, r, where + " vt", VT_BOOL, c.vt[e]);
                        check(i, r, where + " value", -1, c.intArg(e));
                        break;
                    case "double":
                        check(i, r, where + " vt", VT_R8, c.vt[e]);
                        check(i, r, where + " value", 2.5, c.doubleArg(e));
                        break;
                    default:
                        check(i, r, where + " vt", VT_DISPATCH, c.vt[e]);
                        check(i, r, where + " pointer", argObjects[k - 1], c.intArg(e));
                }
            }
        } else {
            problem(i, r, "argument array of " + (c.vt == null ? "null" : c.vt.length) + " elements, cArgs "
                    + c.cArgs + ", expected " + n);
        }
        checkResult(i, r, m, proxy, target, argObjects, result, resultObject, resultRefs, intResult, enumResult,
                textResult);
    }

    private void checkResult(Iface i, Row r, Method m, JComObject proxy, int target, int[] argObjects, Object result,
            int resultObject, int resultRefs, int intResult, int enumResult, String textResult) {
        switch (r.result) {
            case "void":
                check(i, r, "void result", null, result);
                return;
            case "String":
            case "Object":
                check(i, r, r.result + " result", textResult, result);
                return;
            case "int":
                check(i, r, "int result", intResult, result);
                return;
            case "boolean": {
                check(i, r, "boolean result of VARIANT_BOOL 1", Boolean.TRUE, result);
                Servers.reply(target, 0, varOf(VT_BOOL, 0));
                Object[] again = invoke(m, proxy, sampleArgs(r, argObjects));
                if (again[1] != null) problem(i, r, "second call threw " + again[1]);
                else check(i, r, "boolean result of VARIANT_BOOL 0", Boolean.FALSE, again[0]);
                return;
            }
            case "best": {
                if (!(result instanceof JComObject)) {
                    problem(i, r, "best-match result: expected a proxy but was " + result);
                    return;
                }
                JComObject p = (JComObject) result;
                check(i, r, "best-match result class (object answering no mapped IID)", JComObject.class, p.getClass());
                check(i, r, "best-match result pointer", resultObject, p.comId);
                check(i, r, "references held by the best-match proxy", resultRefs + 1, Servers.refs(resultObject));
                p.release();
                return;
            }
            default:
                if (r.result.startsWith("enum:")) {
                    if (!(result instanceof DOMNodeType)) {
                        problem(i, r, "enumeration result: expected a DOMNodeType but was " + result);
                        return;
                    }
                    check(i, r, "enumeration value", enumResult, ((DOMNodeType) result).value);
                    return;
                }
                if (result == null) {
                    problem(i, r, "interface result: null");
                    return;
                }
                check(i, r, "interface result class", r.javaResult(), result.getClass());
                if (result instanceof JComObject) {
                    JComObject p = (JComObject) result;
                    check(i, r, "interface result pointer", resultObject, p.comId);
                    check(i, r, "references held by the result proxy", resultRefs + 1, Servers.refs(resultObject));
                    p.release();
                }
        }
    }

    // ------------------------------------------------------------------------------------------------------------
    // C: null at each checked position
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void nullAtEachCheckedPositionNamesItAndCallsNothing() {
        int positions = 0;
        for (Iface i : IFACES.values()) {
            Leaks leaks = new Leaks();
            int target = Servers.newRecorder(new String[0]);
            int[] argObjects = newRecorders(MAX_PARAMS);
            JComObject proxy = bind(i.cls(), target);
            Servers.reply(target, 0, null);
            for (Row r : i.chain()) {
                Method m = nativeOf(i, r);
                if (m == null) continue;
                for (int k = 1; k <= r.params.length; k++) {
                    String kind = r.params[k - 1];
                    boolean isString = kind.equals("String");
                    boolean checked = kind.equals("Variant") || JComObject.class.isAssignableFrom(javaType(kind));
                    if (!checked && !isString) continue;
                    int bstrs = Servers.liveBstrs();
                    int calls = Servers.callCount(target);
                    Object[] args = sampleArgs(r, argObjects);
                    args[k - 1] = null;
                    Object[] out = invoke(m, proxy, args);
                    Throwable t = (Throwable) out[1];
                    if (checked) {
                        positions++;
                        if (!(t instanceof NullPointerException))
                            problem(i, r, "null argument " + k + ": expected NullPointerException but got " + t);
                        else
                            check(i, r, "null argument " + k + " text", "Argument " + k + " is null",
                                    t.getMessage());
                        check(i, r, "calls after a null argument " + k, calls, Servers.callCount(target));
                    } else {
                        // a String is never checked: the call goes out
                        if (t != null) problem(i, r, "null String argument " + k + " threw " + t);
                        check(i, r, "calls after a null String argument " + k, calls + 1, Servers.callCount(target));
                    }
                    releaseProxies();
                    closeVariants();
                    check(i, r, "live BSTRs after null argument " + k, bstrs, Servers.liveBstrs());
                }
            }
            proxy.release();
            Servers.release(target);
            releaseAll(argObjects);
            checkLeaks(leaks, i.name);
        }
        reportProblems();
        assertTrue("some checked positions were run", positions > 0);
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
        releaseProxies();
        closeVariants();
        Servers.release(rec);
        leaks.check();
    }

    <T extends JComObject> T bound(Class<T> c) {
        T p = bind(c, rec);
        proxies.add(p);
        return p;
    }

    @Test
    public void shortFormatDateSendsTheLeftOutThirdArgument() {
        openRecorder();
        IXTLRuntime x = bound(IXTLRuntime.class);
        Servers.reply(rec, 0, var("1 May"));
        assertEquals("1 May", x.formatDate(var("date"), "d MMM"));
        Call c = Servers.lastCall(rec);
        assertEquals(194, c.dispid);
        assertEquals(METHOD, c.flags);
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
        Call c = Servers.lastCall(rec);
        assertEquals(115, c.dispid);
        assertEquals(METHOD, c.flags);
        assertEquals(3, c.cArgs);
        assertArrayEquals(new int[] {VT_BSTR, VT_I4, VT_I4}, c.vt);
        assertEquals("new text", c.text[0]);
        assertEquals("count", 9, c.intArg(1));
        assertEquals("offset", 4, c.intArg(2));
        closeRecorder();
    }

    @Test
    public void selectionCloneReturnsASelection() throws Exception {
        Method m = IXMLDOMSelection.class.getDeclaredMethod("clone_");
        assertTrue(Modifier.isNative(m.getModifiers()));
        assertEquals(IXMLDOMSelection.class, m.getReturnType());
        openRecorder();
        int copy = Servers.newRecorder(new String[0]);
        try (JComVariant v = objVariant(copy)) {
            Servers.reply(rec, 0, v);
        }
        IXMLDOMSelection s = bound(IXMLDOMSelection.class);
        IXMLDOMSelection cloned = s.clone_();
        Call c = Servers.lastCall(rec);
        assertEquals(87, c.dispid);
        assertEquals(METHOD, c.flags);
        assertEquals(0, c.cArgs);
        assertEquals(IXMLDOMSelection.class, cloned.getClass());
        assertEquals(copy, cloned.comId);
        cloned.release();
        Servers.reply(rec, 0, null);
        Servers.release(copy);
        closeRecorder();
    }

    @Test
    public void splitTextIsACDATASectionMemberButNoCommentMember() throws Exception {
        expect(NoSuchMethodException.class, () -> IXMLDOMComment.class.getMethod("splitText", int.class));
        Method m = IXMLDOMCDATASection.class.getDeclaredMethod("splitText", int.class);
        assertTrue(Modifier.isNative(m.getModifiers()));
        assertEquals(IXMLDOMText.class, m.getReturnType());
        openRecorder();
        int half = Servers.newRecorder(new String[0]);
        try (JComVariant v = objVariant(half)) {
            Servers.reply(rec, 0, v);
        }
        IXMLDOMText second = bound(IXMLDOMCDATASection.class).splitText(5);
        Call c = Servers.lastCall(rec);
        assertEquals(123, c.dispid);
        assertEquals(METHOD, c.flags);
        assertArrayEquals(new int[] {VT_I4}, c.vt);
        assertEquals(5, c.intArg(0));
        assertEquals(IXMLDOMText.class, second.getClass());
        assertEquals(half, second.comId);
        second.release();
        Servers.reply(rec, 0, null);
        Servers.release(half);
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
            Class<? extends JComObject> cls = domClass((String) row[0]);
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
