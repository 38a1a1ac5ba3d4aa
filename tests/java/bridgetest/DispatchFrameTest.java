package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import comstandin.Call;
import comstandin.Servers;
import dovedo.JComException;
import dovedo.JComObject;
import dovedo.JComVariant;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;
import probe.IDispProbe;
import probe.IDispProbeLeaf;
import probe.ProbeKind;

/** The late-bound call frame, run on every argument and result kind and every path against a recorder. */
public class DispatchFrameTest {
    static final String IID_LEAF = "{5EC0A0B1-1D2E-4F30-9A41-000000000A02}";

    Leaks leaks;
    int rec;
    IDispProbe p;

    @Before
    public void setUp() {
        leaks = new Leaks();
        rec = Servers.newRecorder(new String[0]);
        p = bind(IDispProbe.class, rec);
    }

    @After
    public void tearDown() {
        closeVariants();
        p.release();
        assertEquals("the proxy's reference is the only one left", 1, Servers.refs(rec));
        Servers.release(rec);
        leaks.check();
    }

    @Test
    public void memberWithoutParametersSendsNoArguments() {
        p.run();
        Call c = Servers.lastCall(rec);
        assertEquals(1, c.dispid);
        assertEquals(METHOD, c.flags);
        assertEquals(0, c.cArgs);
        assertTrue("rgvarg stays null", c.argsNull);
        assertEquals(0, c.cNamedArgs);
    }

    @Test
    public void overloadWithParametersIsNotShadowedByItsParameterlessSibling() {
        p.run(5);
        Call c = Servers.lastCall(rec);
        assertEquals(1, c.dispid);
        assertEquals(1, c.cArgs);
        assertEquals(5, c.intArg(0));
        p.run();
        assertEquals(0, Servers.lastCall(rec).cArgs);
        IDispProbeLeaf leaf = bind(IDispProbeLeaf.class, rec);
        leaf.run(6);
        assertEquals(6, Servers.lastCall(rec).intArg(0));
        leaf.release();
    }

    @Test
    public void putsCarryTheNamedPropertyPutArgument() {
        p.setStr("value");
        Call c = Servers.lastCall(rec);
        assertEquals(2, c.dispid);
        assertEquals(PUT, c.flags);
        assertEquals(1, c.cArgs);
        assertEquals(1, c.cNamedArgs);
        assertArrayEquals(new int[] {-3}, c.named);
        assertEquals(VT_BSTR, c.vt[0]);
        assertEquals("value", c.text[0]);

        IDispProbe other = bind(IDispProbe.class, rec);
        p.setRef(other);
        c = Servers.lastCall(rec);
        assertEquals(PUTREF, c.flags);
        assertArrayEquals(new int[] {-3}, c.named);
        assertEquals(VT_DISPATCH, c.vt[0]);
        assertEquals("the argument's pointer is lent", rec, c.intArg(0));
        other.release();
    }

    @Test
    public void argumentsStandInReverseOrderWithTheirTypes() {
        int obj = Servers.newRecorder(new String[0]);
        IDispProbe ifc = bind(IDispProbe.class, obj);
        JComObject any = bind(JComObject.class, obj);
        int refsBefore = Servers.refs(obj);
        try (JComVariant v = new JComVariant("in a variant")) {
            p.allKinds("text", v, ifc, any, 41, 42, -1, true, 2.5, 0.1f, new ProbeKind(7));
        }
        assertEquals("lent pointers gain no reference", refsBefore, Servers.refs(obj));
        Call c = Servers.lastCall(rec);
        assertEquals(12, c.dispid);
        assertEquals(METHOD, c.flags);
        assertEquals(11, c.cArgs);
        assertEquals(0, c.cNamedArgs);
        int[] vts = {VT_I4, VT_R4, VT_R8, VT_BOOL, VT_UI4, VT_INT, VT_I4, VT_DISPATCH, VT_DISPATCH, VT_BSTR, VT_BSTR};
        assertArrayEquals(vts, c.vt);
        assertEquals(7, c.intArg(0));
        assertFloatBits(0.1f, c.floatArg(1));
        assertEquals(2.5, c.doubleArg(2), 0.0);
        assertEquals(-1, c.intArg(3));
        assertEquals(-1, c.intArg(4));
        assertEquals(42, c.intArg(5));
        assertEquals(41, c.intArg(6));
        assertEquals(obj, c.intArg(7));
        assertEquals(obj, c.intArg(8));
        assertEquals("in a variant", c.text[9]);
        assertEquals("text", c.text[10]);
        ifc.release();
        any.release();
        Servers.release(obj);
    }

    @Test
    public void falseIsVariantFalse() {
        p.allKinds(null, var(), p, p, 0, 0, 0, false, 0, 0, null);
        Call c = Servers.lastCall(rec);
        assertEquals(VT_BOOL, c.vt[3]);
        assertEquals(0, c.intArg(3));
        assertNull("a null String reaches COM as a null BSTR", c.text[10]);
        assertEquals(0, c.intArg(10));
        assertEquals("a null enumeration counts as 0", 0, c.intArg(0));
    }

    @Test
    public void unsetInterfaceArgumentIsANullDispatch() {
        IDispProbe unset = new IDispProbe();
        p.allKinds("", var(), unset, unset, 0, 0, 0, false, 0, 0, null);
        Call c = Servers.lastCall(rec);
        assertEquals(VT_DISPATCH, c.vt[7]);
        assertEquals(0, c.intArg(7));
    }

    @Test
    public void shortOverloadSendsTheLeftOutArgumentAsParamNotFound() {
        p.shortForm(var(1), "fmt");
        Call c = Servers.lastCall(rec);
        assertEquals(13, c.dispid);
        assertEquals(3, c.cArgs);
        assertArrayEquals(new int[] {VT_ERROR, VT_BSTR, VT_I4}, c.vt);
        assertEquals(DISP_E_PARAMNOTFOUND, c.intArg(0));

        p.longForm(var(1), "fmt", var("x"));
        c = Servers.lastCall(rec);
        assertEquals(13, c.dispid);
        assertArrayEquals(new int[] {VT_BSTR, VT_BSTR, VT_I4}, c.vt);
    }

    @Test
    public void indexedGetCarriesOnePositionalArgument() {
        Servers.reply(rec, 0, var("third"));
        assertEquals("third", p.getIndexed(3));
        Call c = Servers.lastCall(rec);
        assertEquals(0, c.dispid);
        assertEquals(GET, c.flags);
        assertEquals(1, c.cArgs);
        assertEquals(0, c.cNamedArgs);
        assertEquals(VT_I4, c.vt[0]);
        assertEquals(3, c.intArg(0));
    }

    /** A null reference at position k: the position text, no call, and the earlier BSTRs freed. */
    @Test
    public void nullArgumentNamesItsPositionAndFreesEarlierArguments() {
        int calls = Servers.callCount(rec);
        expectNpe("Argument 3 is null", () -> p.strings("first", "second", null, "fourth"));
        expectNpe("Argument 1 is null", () -> p.shortForm(null, "x"));
        expectNpe("Argument 3 is null", () -> p.longForm(var("v"), "x", null));
        int obj = Servers.newRecorder(new String[0]);
        int refs = Servers.refs(obj);
        try (JComVariant holdsObject = objVariant(obj)) {
            refs = Servers.refs(obj);
            expectNpe("Argument 3 is null",
                    () -> p.allKinds("s", holdsObject, null, p, 0, 0, 0, true, 0, 0, null));
            assertEquals("the variant copy was cleared", refs, Servers.refs(obj));
            expectNpe("Argument 4 is null",
                    () -> p.allKinds("s", holdsObject, p, null, 0, 0, 0, true, 0, 0, null));
            assertEquals(refs, Servers.refs(obj));
        }
        expectNpe("Argument 1 is null", () -> p.setRef(null));
        assertEquals("nothing reached COM", calls, Servers.callCount(rec));
        Servers.release(obj);
    }

    @Test
    public void failedCallRaisesTheServersExceptionInfo() {
        Servers.replyException(rec, DISP_E_EXCEPTION, 0x80070057, "the server", "bad offset");
        JComException e = expect(JComException.class, () -> p.strings("a", "b", var("c"), "d"));
        assertEquals(DISP_E_EXCEPTION, e.hresult);
        assertEquals("the server's own error code", 0x80070057, e.scode);
        assertEquals("bad offset", e.description);
        assertEquals("the server", e.source);
        String message = "COM error 0x80020009 (0x80070057): bad offset (the server)";
        assertEquals(message, e.getMessage());
        assertEquals("dovedo.JComException: " + message, e.toString());
    }

    @Test
    public void failedCallWithoutExceptionInfo() {
        Servers.reply(rec, E_FAIL, var("never converted"));
        JComException e = expect(JComException.class, () -> p.getStr());
        assertEquals(E_FAIL, e.hresult);
        assertEquals(0, e.scode);
        assertNull(e.description);
        assertEquals("COM error 0x80004005", e.toString().substring("dovedo.JComException: ".length()));
        assertEquals(e.toString(), "dovedo.JComException: " + e.getMessage());
    }

    @Test
    public void sFalseIsSuccess() {
        Servers.reply(rec, S_FALSE, var("converted"));
        assertEquals("converted", p.getStr());
    }

    @Test
    public void fatalConditionRaisesNothingOfTheBridgesOwnAndFreesTheArguments() {
        Servers.replyFatal(rec, true);
        Servers.reply(rec, E_FAIL, null);
        IllegalStateException e = expect(IllegalStateException.class,
                () -> p.strings("a", "b", var("c"), "d"));
        assertEquals("fatal condition raised by the server", e.getMessage());
        expect(IllegalStateException.class, () -> p.getStr());
        Servers.replyFatal(rec, false);
    }

    @Test
    public void resultsOfEveryKind() {
        Servers.reply(rec, 0, var("a string"));
        assertEquals("a string", p.getStr());
        assertEquals("a string", p.getObj());
        Servers.reply(rec, 0, var(12));
        assertEquals(12, p.getInt());
        assertEquals(Integer.valueOf(12), p.getObj());
        assertEquals(new ProbeKind(12), p.getKind());
        Servers.reply(rec, 0, varOf(VT_BOOL, 1));
        assertTrue(p.getBool());
        assertEquals(Boolean.TRUE, p.getObj());
        Servers.reply(rec, 0, varOf(VT_I2, 1));
        assertTrue("any nonzero VARIANT_BOOL is true", p.getBool());
        Servers.reply(rec, 0, varOf(VT_BOOL, 0));
        assertFalse(p.getBool());
        Servers.reply(rec, 0, var(0.25));
        assertEquals(0.25, p.getDouble(), 0.0);
        Servers.reply(rec, 0, var());
        assertNull(p.getObj());
    }

    @Test
    public void interfaceResultPassesItsReferenceToTheProxy() {
        int obj = Servers.newRecorder(new String[0]);
        try (JComVariant v = objVariant(obj)) {
            Servers.reply(rec, 0, v);
        }
        int refs = Servers.refs(obj);
        IDispProbe r = p.getIfc();
        assertEquals(IDispProbe.class, r.getClass());
        assertEquals(obj, r.comId);
        assertEquals("the proxy holds the result's reference", refs + 1, Servers.refs(obj));
        r.release();
        Servers.reply(rec, 0, null);
        assertEquals(refs - 1, Servers.refs(obj));
        Servers.reply(rec, 0, varOf(VT_DISPATCH, 0));
        assertNull("a null pointer gives null", p.getIfc());
        Servers.release(obj);
    }

    @Test
    public void bestMatchPicksTheFirstMapEntryTheObjectAnswers() {
        int leaf = Servers.newRecorder(new String[] {IID_LEAF});
        try (JComVariant v = objVariant(leaf)) {
            Servers.reply(rec, 0, v);
        }
        Object best = p.getBest();
        assertEquals(IDispProbeLeaf.class, best.getClass());
        ((JComObject) best).release();
        Object viaObject = p.getObj();
        assertEquals("an interface in an Object result is a best match too", IDispProbeLeaf.class,
                viaObject.getClass());
        ((JComObject) viaObject).release();
        Servers.reply(rec, 0, null);
        Servers.release(leaf);
    }

    @Test
    public void bestMatchPrefersTheInterfaceTheTypeInformationDescribes() {
        int both = Servers.newRecorder(new String[] {"{5EC0A0B1-1D2E-4F30-9A41-000000000A01}", IID_LEAF});
        try (JComVariant v = objVariant(both)) {
            Servers.reply(rec, 0, v);
        }
        Object first = p.getBest();
        assertEquals("without type information: the first entry answered", IDispProbe.class, first.getClass());
        ((JComObject) first).release();
        Servers.describe(both, IID_LEAF);
        Object described = p.getBest();
        assertEquals(IDispProbeLeaf.class, described.getClass());
        ((JComObject) described).release();
        Servers.reply(rec, 0, null);
        Servers.release(both);
    }

    @Test
    public void derivedClassRepeatsItsBasesMembersOnItsOwnPointer() {
        int leafObj = Servers.newRecorder(new String[] {IID_LEAF});
        IDispProbeLeaf leaf = bind(IDispProbeLeaf.class, leafObj);
        Servers.reply(leafObj, 0, var("leaf"));
        assertEquals("leaf", leaf.getStr());
        Call c = Servers.lastCall(leafObj);
        assertEquals(2, c.dispid);
        assertEquals(GET, c.flags);
        Servers.reply(leafObj, 0, var(5));
        assertEquals(5, leaf.leaf());
        assertEquals(100, Servers.lastCall(leafObj).dispid);
        Servers.reply(leafObj, 0, null);
        leaf.release();
        Servers.release(leafObj);
    }

    @Test
    public void uninitializedProxyMakesNoCall() {
        IDispProbe unset = new IDispProbe();
        expectNpe("Uninitialized JComObject", unset::run);
        expectNpe("Uninitialized JComObject", () -> unset.strings("a", "b", var(), "d"));
        expectNpe("Uninitialized JComObject", () -> new IDispProbeLeaf().getStr());
    }

    /** The value each result kind returns on a failure path, as the JVM receives it. */
    @Test
    public void failureValuesOfEveryResultKind() {
        Object[][] rows = {
            {"Java_probe_IDispProbe_getInt", 'I', 0},
            {"Java_probe_IDispProbe_getBool", 'Z', 0},
            {"Java_probe_IDispProbe_getFloat", 'F', 0.0f},
            {"Java_probe_IDispProbe_getDouble", 'D', 0.0},
            {"Java_probe_IDispProbe_getStr", 'L', null},
            {"Java_probe_IDispProbe_getObj", 'L', null},
            {"Java_probe_IDispProbe_getIfc", 'L', null},
            {"Java_probe_IDispProbe_getKind", 'L', null},
            {"Java_probe_IDispProbe_getBest", 'L', null},
        };
        checkFailureValues("libprobebridge.so", rows, new IDispProbe(), p, rec);
    }

    @Test
    public void putOfAVariantCopiesAndClearsIt() {
        try (JComVariant v = new JComVariant("copied")) {
            p.setVar(v);
            assertEquals("the caller's variant is untouched", "copied", v.toObject());
        }
        Call c = Servers.lastCall(rec);
        assertEquals(15, c.dispid);
        assertEquals(VT_BSTR, c.vt[0]);
        assertEquals("copied", c.text[0]);
    }
}
