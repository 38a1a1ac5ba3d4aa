package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.fail;

import comstandin.Call;
import comstandin.Servers;
import dovedo.JComException;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;

/**
 * Runs a table of expected member rows against a bridge library's proxy classes. A test keeps its own Table, its own
 * Samples and its own assertions on the counts; a Rows runs the rows and collects every disagreement, each naming
 * the class, the member and what differed, and each run ends failing with all of them at once.
 *
 * <p>Late-bound rows run against a dispatch recorder: DISPID, invoke flags, argument count, named arguments, each
 * element of rgvarg (the last argument first) and the converted result. Early-bound rows run against a slot
 * recorder: the vtable slot, the stack words, each word and the converted result.
 *
 * <p>Parameter kinds: String, Variant (dovedo.JComVariant), JComObject, boolean, float, double; int (VT_I4), INT and
 * int:INT (an int sent as VT_INT), int:UI4 (VT_UI4); String[] (an in-out string); short[] and int[] (out arrays);
 * char and chars (a character, Java short) and count (the count of the chars before it); enum:&lt;class&gt;; any other
 * name is a class of the table's package: a proxy class, or a structure that the Samples make.
 * Results: void, String, Object, int, boolean, float, double, enum:&lt;class&gt;, a proxy class name, best (a
 * best-match Object) and bestobj (a best-match JComObject).
 */
public final class Rows {
    public static final int VT_BYREF_BSTR = 0x4008;
    static final String NULL_ARRAY = "Array of length 1 must be passed to retrieve out parameters, found null.";
    static final String BAD_LENGTH = "Array of length 1 must be passed for OUT parameters";

    // ------------------------------------------------------------------------------------------------------------
    // The row model
    // ------------------------------------------------------------------------------------------------------------

    /** One expected native. */
    public static final class Row {
        final Table table;
        public final String method;
        public final String[] params;
        public final String result;
        public final boolean early;
        /** The DISPID of a late-bound row, the vtable slot of an early-bound one. */
        public final int id;
        /** Late-bound: the invoke flags, and how many trailing arguments go out left out. */
        public final int flags, omitted;
        /** Early-bound: the thunk kind of each parameter, then "out" for a result. */
        public final String[] kinds;

        /**
         * Late-bound: method | parameters | DISPID | method, get, put or putref | result [| left out].
         * Early-bound: method | parameters | slot | thunk kinds (i4, i2, r8, r4, var, out) | result.
         */
        Row(Table table, String text, boolean early) {
            this.table = table;
            this.early = early;
            String[] f = text.split("\\|");
            if (f.length < 5 || f.length > (early ? 5 : 6)) throw new IllegalArgumentException("bad row: " + text);
            method = f[0].trim();
            params = list(f[1]);
            id = Integer.parseInt(f[2].trim());
            result = f[4].trim();
            if (early) {
                flags = 0;
                omitted = 0;
                kinds = list(f[3]);
                List<String> derived = new ArrayList<>();
                for (String p : params) derived.add(table.thunkKind(p));
                if (!result.equals("void")) derived.add("out");
                if (!derived.equals(Arrays.asList(kinds)))
                    throw new IllegalArgumentException("thunk kinds do not fit the parameters, " + derived
                            + " expected: " + text);
                for (String k : kinds) wordsOf(k);
            } else {
                kinds = null;
                switch (f[3].trim()) {
                    case "method": flags = METHOD; break;
                    case "get": flags = GET; break;
                    case "put": flags = PUT; break;
                    case "putref": flags = PUTREF; break;
                    default: throw new IllegalArgumentException("bad invoke kind: " + text);
                }
                omitted = f.length == 6 ? Integer.parseInt(f[5].trim()) : 0;
                if (isPut() && (params.length != 1 || !result.equals("void")))
                    throw new IllegalArgumentException("a put takes one value and returns nothing: " + text);
            }
        }

        static String[] list(String field) {
            String s = field.trim();
            return s.equals("-") ? new String[0] : s.split("\\s*,\\s*");
        }

        boolean isPut() {
            return flags == PUT || flags == PUTREF;
        }

        public Class<?>[] javaParams() {
            Class<?>[] c = new Class<?>[params.length];
            for (int i = 0; i < params.length; i++) c[i] = table.javaType(params[i]);
            return c;
        }

        public Class<?> javaResult() {
            switch (result) {
                case "void": return void.class;
                case "String": return String.class;
                case "Object":
                case "best": return Object.class;
                case "bestobj": return JComObject.class;
                case "int": return int.class;
                case "boolean": return boolean.class;
                case "float": return float.class;
                case "double": return double.class;
                default: return table.classOf(result.startsWith("enum:") ? result.substring(5) : result);
            }
        }

        boolean hasInOut() {
            return Arrays.asList(params).contains("String[]");
        }

        boolean hasBoolean() {
            return Arrays.asList(params).contains("boolean") || result.equals("boolean");
        }

        /** The 32-bit stack words that the member takes. */
        int words() {
            int n = 0;
            for (String k : kinds) n += wordsOf(k);
            return n;
        }

        public String signature() {
            return method + "(" + String.join(", ", params) + ")";
        }
    }

    static int wordsOf(String kind) {
        switch (kind) {
            case "i4":
            case "i2":
            case "r4":
            case "out": return 1;
            case "r8": return 2;
            case "var": return 4;
            default: throw new IllegalArgumentException("bad thunk kind " + kind);
        }
    }

    /** One proxy class: late-bound with its base (whose whole chain the class repeats first), or early-bound. */
    public static final class Iface {
        final Table table;
        public final String name;
        final String base;
        public final boolean early;
        public final List<Row> own = new ArrayList<>();

        Iface(Table table, String name, String base, boolean early) {
            this.table = table;
            this.name = name;
            this.base = base;
            this.early = early;
        }

        /** The natives of the class in their order: the base's whole chain first, then the own members. */
        public List<Row> chain() {
            List<Row> all = new ArrayList<>();
            if (base != null) all.addAll(table.ifaces.get(base).chain());
            all.addAll(own);
            return all;
        }

        public Class<? extends JComObject> cls() {
            return table.proxyClass(name);
        }

        /** Words per slot for a slot recorder: -1 where the class has no member; slots 0 to 2 are IUnknown's. */
        int[] slotWords() {
            int max = 2;
            for (Row r : own) max = Math.max(max, r.id);
            int[] w = new int[max + 1];
            Arrays.fill(w, -1);
            for (Row r : own) {
                if (w[r.id] != -1) throw new IllegalStateException(name + ": slot " + r.id + " written twice");
                w[r.id] = r.words();
            }
            return w;
        }
    }

    /** The expected interfaces of one library, in the order written. */
    public static final class Table {
        final String pkg;
        final String variantThunk;
        public final Map<String, Iface> ifaces = new LinkedHashMap<>();

        /**
         * @param pkg the package of the proxy classes, with its final dot
         * @param variantThunk how an early-bound Variant parameter travels: "var" (the VARIANT on the stack) or
         *     "i4" (its address)
         */
        public Table(String pkg, String variantThunk) {
            this.pkg = pkg;
            this.variantThunk = variantThunk;
        }

        public Iface late(String name, String base, int count, String... rows) {
            if (base != null && !ifaces.containsKey(base)) throw new IllegalStateException(base + " before " + name);
            return add(new Iface(this, name, base, false), count, rows);
        }

        public Iface early(String name, int count, String... rows) {
            Iface i = add(new Iface(this, name, null, true), count, rows);
            i.slotWords();
            return i;
        }

        private Iface add(Iface i, int count, String[] rows) {
            for (String r : rows) i.own.add(new Row(this, r, i.early));
            if (i.own.size() != count)
                throw new IllegalStateException(i.name + ": " + i.own.size() + " rows written, " + count + " expected");
            if (ifaces.put(i.name, i) != null) throw new IllegalStateException(i.name + " written twice");
            return i;
        }

        public Collection<Iface> all() {
            return ifaces.values();
        }

        /** How many natives the classes declare between them, repeated chain members included. */
        public int nativeCount() {
            int n = 0;
            for (Iface i : all()) n += i.chain().size();
            return n;
        }

        int maxParams() {
            int n = 0;
            for (Iface i : all())
                for (Row r : i.own) n = Math.max(n, r.params.length);
            return n;
        }

        String thunkKind(String param) {
            switch (param) {
                case "boolean": return "i2";
                case "double": return "r8";
                case "float": return "r4";
                case "Variant": return variantThunk;
                default: return "i4";
            }
        }

        Class<?> javaType(String kind) {
            switch (kind) {
                case "String": return String.class;
                case "Variant": return JComVariant.class;
                case "JComObject": return JComObject.class;
                case "int":
                case "INT":
                case "int:INT":
                case "int:UI4":
                case "count": return int.class;
                case "boolean": return boolean.class;
                case "float": return float.class;
                case "double": return double.class;
                case "char":
                case "chars": return short.class;
                case "String[]": return String[].class;
                case "short[]": return short[].class;
                case "int[]": return int[].class;
                default: return classOf(kind.startsWith("enum:") ? kind.substring(5) : kind);
            }
        }

        boolean isProxyKind(String kind) {
            return JComObject.class.isAssignableFrom(javaType(kind));
        }

        public Class<?> classOf(String simple) {
            try {
                return Class.forName(pkg + simple);
            } catch (ClassNotFoundException e) {
                throw new AssertionError("no class " + pkg + simple, e);
            }
        }

        public Class<? extends JComObject> proxyClass(String simple) {
            return classOf(simple).asSubclass(JComObject.class);
        }

        Object enumOf(String simple, int value) {
            try {
                return classOf(simple).getConstructor(int.class).newInstance(value);
            } catch (ReflectiveOperationException e) {
                throw new AssertionError("enumeration " + simple + " has no (int) constructor", e);
            }
        }
    }

    static Object enumValue(Object e) {
        try {
            return e.getClass().getField("value").get(e);
        } catch (ReflectiveOperationException x) {
            throw new AssertionError("enumeration " + e.getClass() + " has no value field", x);
        }
    }

    // ------------------------------------------------------------------------------------------------------------
    // Sample arguments and scripted answers
    // ------------------------------------------------------------------------------------------------------------

    /**
     * The values sent for each parameter kind at 1-based position k, and the answers scripted for the row at
     * 1-based index in its class; a test overrides what it wants distinct. The second call of a row, where there is
     * one, passes flip.
     */
    public static class Samples {
        public String text(Row r, int k) {
            return "a" + k;
        }

        /** The text of a Variant sent late-bound or by address. */
        public String variantText(Row r, int k) {
            return "v" + k;
        }

        /** The integer of a Variant sent on the stack, where its words are visible. */
        public int variantValue(int k) {
            return 40 + k;
        }

        public String inOutText(int k) {
            return "s" + k;
        }

        public int intArg(int k) {
            return 10 + k;
        }

        public boolean bool(int k, boolean flip) {
            return !flip;
        }

        public float floatArg(int k) {
            return k + 0.1f;
        }

        public double doubleArg(int k) {
            return 2.5;
        }

        public int enumArg(int k) {
            return 20 + k;
        }

        public short character(int k) {
            return (short) ('a' + k);
        }

        /** 1 and 0 by turns, so that both lengths a character argument may carry are sent. */
        public int count(int k) {
            return (k / 2) % 2 == 1 ? 1 : 0;
        }

        /** A structure argument of the named class. */
        public Object structure(String kind) {
            throw new AssertionError("no sample of " + kind);
        }

        public int intAnswer(int index) {
            return 1000 + index;
        }

        public int enumAnswer(int index) {
            return 1 + index % 12;
        }

        public String textAnswer(Row r, int index) {
            return "r" + index + "-" + r.method;
        }

        public float floatAnswer(int index) {
            return index + 0.3f;
        }

        public double doubleAnswer(int index) {
            return Math.E * index + 0.1;
        }

        /** The answer of a boolean member: true on the first call, false on the second. */
        public JComVariant boolAnswer(boolean flip) {
            return varOf(VT_BOOL, flip ? 0 : 1);
        }
    }

    /** How a row is called a second time. */
    public enum Again {
        /** A boolean result is asked for once more, answered false; only that result is checked. */
        BOOLEAN_RESULT,
        /** A row with a boolean parameter or result is run again with every boolean flipped, every check made again. */
        FLIPPED
    }

    // ------------------------------------------------------------------------------------------------------------
    // The runner
    // ------------------------------------------------------------------------------------------------------------

    final Table table;
    private final Samples lateSamples, earlySamples;
    private Again lateAgain = Again.BOOLEAN_RESULT, earlyAgain = Again.FLIPPED;
    private Class<?> bestMatch;
    private String[] resultIids = new String[0];
    private Map<String, String> slotIids;
    private boolean nullStringsGoOut;
    public final List<String> problems = new ArrayList<>();
    private final List<JComObject> proxies = new ArrayList<>();

    public Rows(Table table, Samples late, Samples early) {
        this.table = table;
        this.lateSamples = late;
        this.earlySamples = early;
    }

    public Rows(Table table, Samples samples) {
        this(table, samples, samples);
    }

    public Rows again(Again late, Again early) {
        lateAgain = late;
        earlyAgain = early;
        return this;
    }

    /** The class a best-match result must have, and what the object behind it answers. */
    public Rows bestMatch(Class<?> cls, String... iids) {
        bestMatch = cls;
        resultIids = iids;
        return this;
    }

    /** The interface identity each early-bound class's slot recorder answers, by class name. */
    public Rows slotIdentities(Map<String, String> iids) {
        slotIids = iids;
        return this;
    }

    /** A late-bound null String is no refusal: the call goes out. */
    public Rows nullStringsGoOut() {
        nullStringsGoOut = true;
        return this;
    }

    // ------------------------------------------------------------------------------------------------------------
    // Disagreements, proxies and calls
    // ------------------------------------------------------------------------------------------------------------

    public void problem(Iface i, Row r, String what) {
        problems.add(i.name + "." + r.signature() + ": " + what);
    }

    public void check(Iface i, Row r, String what, Object expected, Object actual) {
        if (expected == null ? actual != null : !expected.equals(actual))
            problem(i, r, what + ": expected " + expected + " but was " + actual);
    }

    public void report() {
        if (!problems.isEmpty()) fail(problems.size() + " disagreement(s):\n  " + String.join("\n  ", problems));
    }

    void checkLeaks(Leaks leaks, String where) {
        try {
            leaks.check();
        } catch (AssertionError e) {
            problems.add(where + ": leak: " + e.getMessage());
        }
    }

    /** Holds the proxy until releaseProxies(). */
    public <T extends JComObject> T keep(T p) {
        proxies.add(p);
        return p;
    }

    public void releaseProxies() {
        for (JComObject p : proxies) p.release();
        proxies.clear();
    }

    /** For the test's @After. */
    public void close() {
        releaseProxies();
        closeVariants();
    }

    /** The row's native declared in the class itself, or null (and a problem) when there is none. */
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

    /** Calls the method; returns {result, thrown}. */
    public static Object[] invoke(Method m, Object self, Object[] args) {
        try {
            return new Object[] {m.invoke(self, args), null};
        } catch (InvocationTargetException e) {
            return new Object[] {null, e.getCause()};
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
    }

    static JComObject fresh(Class<? extends JComObject> c) {
        try {
            return c.getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    /** Distinct recorders, one per argument position, so that the order of interface arguments is visible. */
    static int[] newRecorders(int n) {
        int[] r = new int[n];
        for (int k = 0; k < n; k++) r[k] = Servers.newRecorder(new String[0]);
        return r;
    }

    static String javaSig(String name, Class<?>[] types) {
        StringBuilder b = new StringBuilder(name).append('(');
        for (int i = 0; i < types.length; i++) b.append(i == 0 ? "" : ", ").append(types[i].getSimpleName());
        return b.append(')').toString();
    }

    Samples samples(Row r) {
        return r.early ? earlySamples : lateSamples;
    }

    /**
     * The sample at 1-based position k; an interface argument is a proxy bound to argObjects[k - 1], or an unbound
     * one when argObjects is null.
     */
    Object sampleArg(Row r, int k, int[] argObjects, boolean flip) {
        Samples s = samples(r);
        String kind = r.params[k - 1];
        switch (kind) {
            case "String": return s.text(r, k);
            case "Variant":
                return r.early && r.kinds[k - 1].equals("var") ? var(s.variantValue(k)) : var(s.variantText(r, k));
            case "int":
            case "INT":
            case "int:INT":
            case "int:UI4": return s.intArg(k);
            case "count": return s.count(k);
            case "char":
            case "chars": return s.character(k);
            case "boolean": return s.bool(k, flip);
            case "float": return s.floatArg(k);
            case "double": return s.doubleArg(k);
            case "String[]": return new String[] {s.inOutText(k)};
            case "short[]": return new short[] {(short) 'q'};
            case "int[]": return new int[] {1};
            default:
                if (kind.startsWith("enum:")) return table.enumOf(kind.substring(5), s.enumArg(k));
                if (!table.isProxyKind(kind)) return s.structure(kind);
                Class<? extends JComObject> c = table.javaType(kind).asSubclass(JComObject.class);
                return keep(argObjects == null ? fresh(c) : bind(c, argObjects[k - 1]));
        }
    }

    Object[] sampleArgs(Row r, int[] argObjects, boolean flip) {
        Object[] a = new Object[r.params.length];
        for (int k = 1; k <= a.length; k++) a[k - 1] = sampleArg(r, k, argObjects, flip);
        return a;
    }

    /** What one class's rows run against: the called object, the argument objects, a result object, the proxy. */
    private final class Bench {
        final Iface i;
        final Leaks leaks = new Leaks();
        final int target;
        final int[] argObjects;
        final int resultObject;
        final JComObject proxy;

        Bench(Iface i, boolean withResult) {
            this.i = i;
            String[] iids = slotIids == null ? new String[0] : new String[] {slotIids.get(i.name)};
            target = i.early ? Servers.newSlotRecorder(iids, i.slotWords()) : Servers.newRecorder(new String[0]);
            argObjects = newRecorders(table.maxParams());
            resultObject = withResult ? Servers.newRecorder(resultIids) : 0;
            proxy = bind(i.cls(), target);
        }

        void close() {
            if (i.early) Servers.replyOut(target, (char) 0);
            Servers.reply(target, 0, null);
            proxy.release();
            if (Servers.refs(target) != 1)
                problems.add(i.name + ": the proxy's reference should be the only one left on the called object, refs "
                        + Servers.refs(target));
            Servers.release(target);
            for (int o : argObjects) Servers.release(o);
            if (resultObject != 0) {
                if (Servers.refs(resultObject) != 1)
                    problems.add(i.name + ": references left on the result object: " + Servers.refs(resultObject));
                Servers.release(resultObject);
            }
            checkLeaks(leaks, i.name);
        }
    }

    // ------------------------------------------------------------------------------------------------------------
    // A: every native is declared in its class, is native and has its result type
    // ------------------------------------------------------------------------------------------------------------

    /**
     * Looks up every row's native and compares each class's declared natives with its rows; with callUnbound each
     * native is also called on an unbound proxy, which it must refuse. Fails with the disagreements; returns how
     * many natives were found.
     */
    public int declaredNatives(boolean callUnbound) {
        int natives = 0;
        for (Iface i : table.all()) {
            Class<? extends JComObject> cls = i.cls();
            Set<String> expected = new TreeSet<>();
            for (Row r : i.chain()) {
                if (!expected.add(javaSig(r.method, r.javaParams()))) problem(i, r, "written twice in the expected rows");
                Method m = nativeOf(i, r);
                if (m == null) continue;
                natives++;
                check(i, r, "Java result type", r.javaResult(), m.getReturnType());
                if (!callUnbound) continue;
                Throwable t = (Throwable) invoke(m, fresh(cls), sampleArgs(r, null, false))[1];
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
        report();
        return natives;
    }

    // ------------------------------------------------------------------------------------------------------------
    // B: every late-bound or early-bound native against its recorder
    // ------------------------------------------------------------------------------------------------------------

    /** Runs every late-bound row against a dispatch recorder; fails with the disagreements, returns how many ran. */
    public int runLate() {
        return runRows(false);
    }

    /** Runs every early-bound row against a slot recorder; fails with the disagreements, returns how many ran. */
    public int runEarly() {
        return runRows(true);
    }

    private int runRows(boolean early) {
        int rows = 0;
        for (Iface i : table.all()) {
            if (i.early != early) continue;
            Bench b = new Bench(i, true);
            int index = 0;
            for (Row r : i.chain()) {
                index++;
                Method m = nativeOf(i, r);
                if (m != null) {
                    rows++;
                    call(b, r, m, index, false);
                    if ((early ? earlyAgain : lateAgain) == Again.FLIPPED && r.hasBoolean())
                        call(b, r, m, index, true);
                }
                if (early) Servers.replyOut(b.target, (char) 0);
                else Servers.replyByRef(b.target, null);
                releaseProxies();
                closeVariants();
            }
            b.close();
        }
        report();
        return rows;
    }

    static char outKind(String result) {
        switch (result) {
            case "void": return 0;
            case "int": return 'I';
            case "boolean": return 'Z';
            case "float": return 'F';
            case "double": return 'D';
            case "String": return 'L';
            case "Object": return 'V';
            default: return 'P';
        }
    }

    /** Scripts the recorder's answer for the row's result kind. */
    private void answer(Bench b, Row r, int index, boolean flip) {
        Samples s = samples(r);
        switch (r.result) {
            case "void": Servers.reply(b.target, 0, null); break;
            case "String":
            case "Object": Servers.reply(b.target, 0, var(s.textAnswer(r, index))); break;
            case "int": Servers.reply(b.target, 0, var(s.intAnswer(index))); break;
            case "boolean": Servers.reply(b.target, 0, s.boolAnswer(flip)); break;
            case "float":
                Servers.reply(b.target, 0, varOf(VT_R4, Float.floatToIntBits(s.floatAnswer(index))));
                break;
            case "double": Servers.reply(b.target, 0, var(s.doubleAnswer(index))); break;
            default:
                if (r.result.startsWith("enum:")) {
                    Servers.reply(b.target, 0, var(s.enumAnswer(index)));
                } else {
                    try (JComVariant v = objVariant(b.resultObject)) {
                        Servers.reply(b.target, 0, v);
                    }
                }
        }
        if (r.early) Servers.replyOut(b.target, outKind(r.result));
    }

    /** One call of the row with its samples: the recorded call, then the converted result. */
    private void call(Bench b, Row r, Method m, int index, boolean flip) {
        Iface i = b.i;
        String pass = flip ? " (second call)" : "";
        answer(b, r, index, flip);
        int calls = Servers.callCount(b.target);
        int resultRefs = Servers.refs(b.resultObject);
        Object[] args = sampleArgs(r, b.argObjects, flip);
        Object[] out = invoke(m, b.proxy, args);
        if (out[1] != null) {
            problem(i, r, "the call" + pass + " threw " + out[1]);
            return;
        }
        if (Servers.callCount(b.target) != calls + 1) {
            problem(i, r, "expected one call" + pass + " on the proxy's pointer, saw "
                    + (Servers.callCount(b.target) - calls));
            return;
        }
        Call c = Servers.lastCall(b.target);
        if (r.early) checkSlotCall(b, r, c, flip, pass);
        else checkDispatchCall(b, r, c, args, flip, pass);
        checkResult(b, r, out[0], resultRefs, index, flip, pass);
        if (flip) return;
        if ((r.early ? earlyAgain : lateAgain) == Again.BOOLEAN_RESULT && r.result.equals("boolean")) {
            Servers.reply(b.target, 0, samples(r).boolAnswer(true));
            Object[] again = invoke(m, b.proxy, sampleArgs(r, b.argObjects, false));
            if (again[1] != null) problem(i, r, "the second call threw " + again[1]);
            else check(i, r, "boolean result (second call)", Boolean.FALSE, again[0]);
        }
        if (r.hasInOut()) checkWriteBack(b, r, m, index);
    }

    private void checkDispatchCall(Bench b, Row r, Call c, Object[] args, boolean flip, String pass) {
        Iface i = b.i;
        int n = r.params.length + r.omitted;
        check(i, r, "DISPID" + pass, r.id, c.dispid);
        check(i, r, "invoke flags" + pass, r.flags, c.flags);
        check(i, r, "cArgs" + pass, n, c.cArgs);
        check(i, r, "cNamedArgs" + pass, r.isPut() ? 1 : 0, c.cNamedArgs);
        check(i, r, "named DISPIDs" + pass, r.isPut() ? "[-3]" : "[]", Arrays.toString(c.named));
        if (n == 0) check(i, r, "rgvarg null without arguments" + pass, true, c.argsNull);
        if (c.cArgs == n && c.vt != null && c.vt.length == n) {
            for (int e = 0; e < r.omitted; e++) {
                check(i, r, "element " + e + " (left out) vt", VT_ERROR, c.vt[e]);
                check(i, r, "element " + e + " (left out) scode", DISP_E_PARAMNOTFOUND, c.intArg(e));
            }
            for (int k = 1; k <= r.params.length; k++) checkElement(b, r, c, k, n - k, flip, pass);
        } else {
            problem(i, r, "argument array of " + (c.vt == null ? "null" : c.vt.length) + " elements, cArgs " + c.cArgs
                    + ", expected " + n);
        }
        for (int k = 1; k <= r.params.length; k++)
            if (r.params[k - 1].equals("String[]"))
                check(i, r, "in-out argument " + k + " after a call that left it alone", samples(r).inOutText(k),
                        ((String[]) args[k - 1])[0]);
    }

    /** Element e of rgvarg, which carries argument k. */
    private void checkElement(Bench b, Row r, Call c, int k, int e, boolean flip, String pass) {
        Iface i = b.i;
        Samples s = samples(r);
        String kind = r.params[k - 1];
        String where = "element " + e + " (argument " + k + ", " + kind + ")" + pass;
        switch (kind) {
            case "String":
                check(i, r, where + " vt", VT_BSTR, c.vt[e]);
                check(i, r, where + " text", s.text(r, k), c.text[e]);
                break;
            case "Variant":
                check(i, r, where + " vt of the copy", VT_BSTR, c.vt[e]);
                check(i, r, where + " text of the copy", s.variantText(r, k), c.text[e]);
                break;
            case "int":
            case "INT":
            case "int:INT":
            case "int:UI4":
                check(i, r, where + " vt", kind.equals("int") ? VT_I4 : kind.equals("int:UI4") ? VT_UI4 : VT_INT,
                        c.vt[e]);
                check(i, r, where + " value", s.intArg(k), c.intArg(e));
                break;
            case "boolean":
                check(i, r, where + " vt", VT_BOOL, c.vt[e]);
                check(i, r, where + " value", s.bool(k, flip) ? -1 : 0, c.intArg(e));
                break;
            case "float":
                check(i, r, where + " vt", VT_R4, c.vt[e]);
                check(i, r, where + " bits", Float.floatToIntBits(s.floatArg(k)), c.intArg(e));
                break;
            case "double":
                check(i, r, where + " vt", VT_R8, c.vt[e]);
                check(i, r, where + " bits", Double.doubleToLongBits(s.doubleArg(k)), c.bits[e]);
                break;
            case "String[]":
                check(i, r, where + " vt", VT_BYREF_BSTR, c.vt[e]);
                check(i, r, where + " text", s.inOutText(k), c.text[e]);
                break;
            default:
                if (kind.startsWith("enum:")) {
                    check(i, r, where + " vt", VT_I4, c.vt[e]);
                    check(i, r, where + " value", s.enumArg(k), c.intArg(e));
                } else {
                    check(i, r, where + " vt", VT_DISPATCH, c.vt[e]);
                    check(i, r, where + " pointer (the argument proxy's)", b.argObjects[k - 1], c.intArg(e));
                }
        }
    }

    /** The slot and the raw stack words, the result's out pointer last. */
    private void checkSlotCall(Bench b, Row r, Call c, boolean flip, String pass) {
        Iface i = b.i;
        Samples s = samples(r);
        check(i, r, "vtable slot" + pass, r.id, c.slot);
        if (c.slot != r.id) return;
        int words = c.cArgsOf();
        check(i, r, "stack words" + pass, r.words(), words);
        int w = 0;
        for (int k = 1; k <= r.kinds.length && w < words; k++) {
            String kind = r.kinds[k - 1];
            boolean arg = k <= r.params.length;
            String param = arg ? r.params[k - 1] : "result";
            String where = "word " + w + " (" + kind + ", " + (arg ? "argument " + k + " " : "") + param + ")" + pass;
            int word = c.intArg(w);
            switch (kind) {
                case "i2":
                    check(i, r, where + " low 16 bits", s.bool(k, flip) ? 0xFFFF : 0, word & 0xFFFF);
                    break;
                case "r4":
                    check(i, r, where + " float bits", Float.floatToIntBits(s.floatArg(k)), word);
                    break;
                case "r8":
                    if (w + 1 < words) {
                        long bits = (c.bits[w + 1] << 32) | (c.bits[w] & 0xFFFFFFFFL);
                        check(i, r, where + " double bits, low word first", Double.doubleToLongBits(s.doubleArg(k)),
                                bits);
                    }
                    break;
                case "var":
                    check(i, r, where + " vt of the VARIANT on the stack", VT_I4, word & 0xFFFF);
                    if (w + 2 < words)
                        check(i, r, where + " value of the VARIANT on the stack", s.variantValue(k), c.intArg(w + 2));
                    break;
                case "out":
                    if (word == 0) problem(i, r, where + ": expected the result's address but was 0");
                    break;
                default:
                    switch (param) {
                        case "int":
                        case "INT":
                        case "int:INT":
                        case "int:UI4": check(i, r, where + " value", s.intArg(k), word); break;
                        case "count": check(i, r, where + " count", s.count(k), word); break;
                        default:
                            if (table.isProxyKind(param))
                                check(i, r, where + " pointer (the argument proxy's)", b.argObjects[k - 1], word);
                            else if (word == 0)
                                problem(i, r, where + ": expected an address but was 0");
                    }
            }
            w += wordsOf(kind);
        }
    }

    private void checkResult(Bench b, Row r, Object result, int resultRefs, int index, boolean flip, String pass) {
        Iface i = b.i;
        Samples s = samples(r);
        switch (r.result) {
            case "void":
                check(i, r, "void result" + pass, null, result);
                return;
            case "String":
            case "Object":
                check(i, r, r.result + " result" + pass, s.textAnswer(r, index), result);
                return;
            case "int":
                check(i, r, "int result" + pass, s.intAnswer(index), result);
                return;
            case "boolean":
                check(i, r, "boolean result" + pass, !flip, result);
                return;
            case "float":
                check(i, r, "float result bits" + pass, Float.floatToIntBits(s.floatAnswer(index)),
                        result instanceof Float ? Float.floatToIntBits((Float) result) : result);
                return;
            case "double":
                check(i, r, "double result bits" + pass, Double.doubleToLongBits(s.doubleAnswer(index)),
                        result instanceof Double ? Double.doubleToLongBits((Double) result) : result);
                return;
            default:
        }
        if (r.result.startsWith("enum:")) {
            Class<?> ec = r.javaResult();
            if (result == null || result.getClass() != ec) {
                problem(i, r, "enumeration result" + pass + ": expected a " + ec.getName() + " but was "
                        + (result == null ? "null" : result.getClass().getName()));
                return;
            }
            check(i, r, "enumeration result value" + pass, s.enumAnswer(index), enumValue(result));
            return;
        }
        boolean best = r.result.equals("best") || r.result.equals("bestobj");
        String what = (best ? "best-match" : "interface") + " result" + pass;
        if (!(result instanceof JComObject)) {
            problem(i, r, what + ": expected a proxy but was " + result);
            return;
        }
        JComObject p = (JComObject) result;
        Class<?> expected = best ? bestMatch : r.javaResult();
        if (expected != null) check(i, r, what + " class", expected, p.getClass());
        check(i, r, what + " pointer", b.resultObject, p.comId);
        check(i, r, "references held by the " + what + " proxy", resultRefs + 1, Servers.refs(b.resultObject));
        p.release();
    }

    /** A second call whose member writes new text through every by-reference string: the arrays take it. */
    private void checkWriteBack(Bench b, Row r, Method m, int index) {
        Iface i = b.i;
        String replaced = "w" + index + "-" + r.method;
        answer(b, r, index, false);
        Servers.replyByRef(b.target, replaced);
        int bstrs = Servers.liveBstrs();
        Object[] args = sampleArgs(r, b.argObjects, false);
        Object[] out = invoke(m, b.proxy, args);
        Servers.replyByRef(b.target, null);
        if (out[1] != null) {
            problem(i, r, "the write-back call threw " + out[1]);
            return;
        }
        if (out[0] instanceof JComObject) ((JComObject) out[0]).release();
        for (int k = 1; k <= r.params.length; k++)
            if (r.params[k - 1].equals("String[]"))
                check(i, r, "in-out argument " + k + " after the member replaced it", replaced,
                        ((String[]) args[k - 1])[0]);
        check(i, r, "live BSTRs after the write-back call", bstrs, Servers.liveBstrs());
    }

    // ------------------------------------------------------------------------------------------------------------
    // C: null (or an out array of the wrong length) at each checked position
    // ------------------------------------------------------------------------------------------------------------

    /** What to pass at a position, and what the caller then sees: thrown null means the call goes out. */
    static final class Refusal {
        final String what;
        final Object value;
        final Class<? extends Throwable> thrown;
        final String text;

        Refusal(String what, Object value, Class<? extends Throwable> thrown, String text) {
            this.what = what;
            this.value = value;
            this.thrown = thrown;
            this.text = text;
        }
    }

    List<Refusal> refusals(Row r, int k) {
        List<Refusal> l = new ArrayList<>();
        String kind = r.params[k - 1];
        switch (kind) {
            case "String[]":
            case "short[]":
            case "int[]": {
                Class<?> element = table.javaType(kind).getComponentType();
                l.add(new Refusal("null array", null, NullPointerException.class, NULL_ARRAY));
                l.add(new Refusal("empty array", java.lang.reflect.Array.newInstance(element, 0), JComException.class,
                        BAD_LENGTH));
                Object two = java.lang.reflect.Array.newInstance(element, 2);
                if (element == String.class) two = new String[] {"x", "y"};
                l.add(new Refusal("array of two", two, JComException.class, BAD_LENGTH));
                break;
            }
            case "String":
                if (nullStringsGoOut && !r.early) l.add(new Refusal("null String", null, null, null));
                break;
            case "Variant":
                // the early-bound frame does not check its VARIANT arguments: their null is the runtime's affair
                if (!r.early) l.add(new Refusal("null", null, NullPointerException.class, "Argument " + k + " is null"));
                break;
            default:
                if (table.isProxyKind(kind))
                    l.add(new Refusal("null", null, NullPointerException.class,
                            r.early ? "Null Argument" : "Argument " + k + " is null"));
        }
        return l;
    }

    /**
     * Calls every native with each refused value at each position in turn: the refusal names the position and no
     * call goes out. Fails with the disagreements; returns how many refusals were made.
     */
    public int nullPositions() {
        int positions = 0;
        for (Iface i : table.all()) {
            Bench b = new Bench(i, false);
            Servers.reply(b.target, 0, null);
            for (Row r : i.chain()) {
                Method m = nativeOf(i, r);
                if (m == null) continue;
                for (int k = 1; k <= r.params.length; k++) {
                    for (Refusal f : refusals(r, k)) {
                        if (f.thrown != null) positions++;
                        int bstrs = Servers.liveBstrs();
                        int calls = Servers.callCount(b.target);
                        Object[] args = sampleArgs(r, b.argObjects, false);
                        args[k - 1] = f.value;
                        Throwable t = (Throwable) invoke(m, b.proxy, args)[1];
                        String where = f.what + " as argument " + k;
                        if (f.thrown == null) {
                            if (t != null) problem(i, r, where + " threw " + t);
                            check(i, r, "calls after a " + where + ", which goes out", calls + 1,
                                    Servers.callCount(b.target));
                        } else {
                            if (t == null || t.getClass() != f.thrown)
                                problem(i, r, where + ": expected " + f.thrown.getName() + " but got " + t);
                            else
                                check(i, r, where + ": text", f.text, t.getMessage());
                            check(i, r, "calls after a " + where, calls, Servers.callCount(b.target));
                        }
                        for (int j = 1; j <= r.params.length; j++)
                            if (j != k && args[j - 1] instanceof String[])
                                check(i, r, "in-out argument " + j + " after a refused " + where,
                                        samples(r).inOutText(j), ((String[]) args[j - 1])[0]);
                        releaseProxies();
                        closeVariants();
                        check(i, r, "live BSTRs after a " + where, bstrs, Servers.liveBstrs());
                    }
                }
            }
            b.close();
        }
        report();
        return positions;
    }
}
