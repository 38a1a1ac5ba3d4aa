package bridgetest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import comstandin.Servers;
import dovedo.JComObject;
import dovedo.JComVariant;

/** Helpers shared by the tests: proxies bound to stand-in objects, leak checks and expected exceptions. */
public final class Fixture {
    private Fixture() {}

    public static final int VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_BSTR = 8,
            VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_UNKNOWN = 13, VT_UI4 = 19, VT_INT = 22;
    public static final int METHOD = 1, GET = 2, PUT = 4, PUTREF = 8;
    public static final int DISP_E_PARAMNOTFOUND = 0x80020004, DISP_E_EXCEPTION = 0x80020009,
            E_FAIL = 0x80004005, E_NOINTERFACE = 0x80004002, S_FALSE = 1;

    /** A proxy of the given class bound to the object, with a reference of its own. */
    public static <T extends JComObject> T bind(Class<T> cls, int object) {
        try {
            T p = cls.getDeclaredConstructor().newInstance();
            Servers.addRef(object);
            p.comId = object;
            return p;
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    private static final java.util.List<JComVariant> variants = new java.util.ArrayList<>();

    /** A variant of the value (none: VT_EMPTY), closed by closeVariants(). */
    public static JComVariant var(Object... value) {
        JComVariant v;
        if (value.length == 0) v = new JComVariant();
        else if (value[0] instanceof String) v = new JComVariant((String) value[0]);
        else if (value[0] instanceof Integer) v = new JComVariant((Integer) value[0]);
        else if (value[0] instanceof Boolean) v = new JComVariant((Boolean) value[0]);
        else if (value[0] instanceof Double) v = new JComVariant((Double) value[0]);
        else v = new JComVariant((JComObject) value[0]);
        variants.add(v);
        return v;
    }

    /** A VT_DISPATCH variant holding its own reference to the object; the caller closes it. */
    public static JComVariant objVariant(int object) {
        JComObject proxy = bind(JComObject.class, object);
        JComVariant v = new JComVariant(proxy);
        proxy.release();
        return v;
    }

    public static JComVariant varOf(int vt, int value) {
        JComVariant v = JComVariant.ofType(vt, value);
        variants.add(v);
        return v;
    }

    public static void closeVariants() {
        for (JComVariant v : variants) v.close();
        variants.clear();
    }

    /** What the runtime saw at start-up, by key. */
    public static java.util.Map<String, String> runtimeLog() {
        java.util.Map<String, String> m = new java.util.HashMap<>();
        for (String line : Servers.runtimeLog()) {
            int eq = line.indexOf('=');
            m.put(line.substring(0, eq), line.substring(eq + 1));
        }
        return m;
    }

    /**
     * Registers progId under `registered` with a factory there and one at `builtIn`, then loads the library through
     * `classToLoad`; returns how many threads the runtime had seen announced without environment before the load.
     */
    public static int loadAfterRegistering(String progId, String registered, String builtIn, String classToLoad)
            throws ClassNotFoundException {
        Servers.registerProgId(progId, registered);
        Servers.registerClass(registered);
        Servers.registerClass(builtIn);
        int attaches = Integer.parseInt(runtimeLog().get("initThreadNullEnv"));
        Class.forName(classToLoad);
        return attaches;
    }

    /** Snapshot of the live BSTRs and objects; check() fails when they moved. */
    public static final class Leaks {
        private final int bstrs = Servers.liveBstrs();
        private final int objects = Servers.liveObjects();

        public void check() {
            assertEquals("live BSTRs", bstrs, Servers.liveBstrs());
            assertEquals("live objects", objects, Servers.liveObjects());
        }
    }

    public interface Action {
        void run() throws Throwable;
    }

    /** Runs the action and returns what it threw, failing when it threw nothing or something else. */
    public static <T extends Throwable> T expect(Class<T> cls, Action a) {
        try {
            a.run();
        } catch (Throwable t) {
            if (cls.isInstance(t)) return cls.cast(t);
            throw new AssertionError("expected " + cls.getName() + " but got " + t, t);
        }
        fail("expected " + cls.getName());
        return null;
    }

    public static void expectNpe(String text, Action a) {
        NullPointerException e = expect(NullPointerException.class, a);
        assertEquals(text, e.getMessage());
    }

    /**
     * For each row {export, JNI result letter, failure value}: the value the export returns, as the JVM receives it,
     * on an unbound proxy, after a failed HRESULT and after a fatal condition of the server's object.
     */
    public static void checkFailureValues(String library, Object[][] rows, JComObject unset, JComObject bound,
            int object) {
        for (Object[] row : rows) {
            String sym = (String) row[0];
            char kind = (Character) row[1];
            Object[] r = Servers.callRaw(library, sym, kind, unset);
            assertEquals(sym + " uninitialized", row[2], r[0]);
            assertEquals("Uninitialized JComObject", ((Throwable) r[1]).getMessage());
            JComVariant v = var(99);
            Servers.reply(object, E_FAIL, v);
            r = Servers.callRaw(library, sym, kind, bound);
            assertEquals(sym + " failed", row[2], r[0]);
            assertEquals(E_FAIL, ((dovedo.JComException) r[1]).hresult);
            Servers.replyFatal(object, true);
            r = Servers.callRaw(library, sym, kind, bound);
            assertEquals(sym + " fatal", row[2], r[0]);
            assertEquals(IllegalStateException.class, r[1].getClass());
            Servers.replyFatal(object, false);
        }
        Servers.reply(object, 0, null);
    }

    public static void assertFloatBits(float expected, float actual) {
        assertTrue(expected + " != " + actual, Float.floatToIntBits(expected) == Float.floatToIntBits(actual));
    }
}
