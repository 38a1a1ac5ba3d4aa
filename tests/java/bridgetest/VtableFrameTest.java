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
import probe.IProbe;

/** The early-bound call frame and its thunks, against the probe object's own vtable. */
public class VtableFrameTest {
    Leaks leaks;
    int obj;
    IProbe p;

    @Before
    public void setUp() {
        leaks = new Leaks();
        obj = Servers.newProbe(new String[0]);
        p = bind(IProbe.class, obj);
    }

    @After
    public void tearDown() {
        closeVariants();
        p.release();
        assertEquals(1, Servers.refs(obj));
        Servers.release(obj);
        leaks.check();
    }

    @Test
    public void scalarArgumentsReachTheirSlotInTheMembersWidth() {
        p.takeInt(-123456);
        Call c = Servers.lastCall(obj);
        assertEquals(3, c.slot);
        assertEquals(-123456, c.intArg(0));

        p.takeBool(true);
        assertEquals(4, Servers.lastCall(obj).slot);
        assertEquals(-1, Servers.lastCall(obj).intArg(0));
        p.takeBool(false);
        assertEquals(0, Servers.lastCall(obj).intArg(0));

        p.takeDouble(Math.PI);
        assertEquals(5, Servers.lastCall(obj).slot);
        assertEquals("all 64 bits", Double.doubleToLongBits(Math.PI), Servers.lastCall(obj).bits[0]);

        p.takeFloat(0.1f);
        assertEquals(6, Servers.lastCall(obj).slot);
        assertFloatBits(0.1f, Servers.lastCall(obj).floatArg(0));
    }

    @Test
    public void stringsAreFreedAfterTheCallWhateverItsResult() {
        p.takeStrings("one", "two", "three");
        Call c = Servers.lastCall(obj);
        assertEquals(7, c.slot);
        assertArrayEquals(new String[] {"one", "two", "three"}, c.text);
        Servers.reply(obj, E_FAIL, null);
        expect(JComException.class, () -> p.takeStrings("a", "b", "c"));
        Servers.reply(obj, 0, null);
        p.takeStrings(null, "", "x");
        assertNull("a null String is a null BSTR", Servers.lastCall(obj).text[0]);
        assertEquals("", Servers.lastCall(obj).text[1]);
    }

    @Test
    public void variantsTravelByValueOrByAddressAndTheCopyIsCleared() {
        try (JComVariant v = new JComVariant("by value")) {
            p.takeVariant(v);
            Call c = Servers.lastCall(obj);
            assertEquals(8, c.slot);
            assertEquals(VT_BSTR, c.vt[0]);
            assertEquals("by value", c.text[0]);

            p.takeVariantPtr(v);
            c = Servers.lastCall(obj);
            assertEquals(9, c.slot);
            assertNotEquals("an address", 0, c.intArg(0));
            assertEquals(VT_BSTR, c.vt[1]);
            assertEquals("by value", c.text[1]);
            assertEquals("the caller's variant is untouched", "by value", v.toObject());
        }
    }

    @Test
    public void mixedArgumentsKeepTheirOrderAndKinds() {
        int other = Servers.newRecorder(new String[0]);
        JComObject any = bind(JComObject.class, other);
        p.takeMixed(7, true, 1.5, 0.1f, "s", var(42), any);
        Call c = Servers.lastCall(obj);
        assertEquals(11, c.slot);
        assertEquals(7, c.intArg(0));
        assertEquals(-1, c.intArg(1));
        assertEquals(1.5, c.doubleArg(2), 0.0);
        assertFloatBits(0.1f, c.floatArg(3));
        assertEquals("s", c.text[4]);
        assertEquals(VT_I4, c.vt[5]);
        assertEquals(42, c.intArg(5));
        assertEquals("the pointer is lent", other, c.intArg(6));
        assertEquals(2, Servers.refs(other));
        any.release();
        Servers.release(other);
    }

    @Test
    public void nullInterfaceOrVariantIsRefusedBeforeTheCall() {
        int calls = Servers.callCount(obj);
        expectNpe("Null Argument", () -> p.takeIface(null));
        expectNpe("Null Argument", () -> p.takeMixed(1, true, 0, 0, "freed", var("cleared"), null));
        assertEquals("no slot was called", calls, Servers.callCount(obj));
    }

    @Test
    public void nullVariantReachesTheMemberEmpty() {
        p.takeVariant(null);
        assertEquals(VT_EMPTY, Servers.lastCall(obj).vt[0]);
        p.takeMixed(1, true, 0, 0, "s", null, p);
        assertEquals(VT_EMPTY, Servers.lastCall(obj).vt[5]);
    }

    @Test
    public void interfaceArgumentOfAnUnsetProxyIsPassedAsZero() {
        p.takeIface(new IProbe());
        assertEquals(0, Servers.lastCall(obj).intArg(0));
    }

    @Test
    public void resultsOfEveryKind() {
        Servers.reply(obj, 0, var(77));
        assertEquals(77, p.getInt());
        assertEquals(12, Servers.lastCall(obj).slot);
        assertEquals(Integer.valueOf(77), p.getObject());
        Servers.reply(obj, 0, varOf(VT_BOOL, 1));
        assertTrue(p.getBool());
        Servers.reply(obj, 0, varOf(VT_I2, 1));
        assertTrue("a VARIANT_BOOL of 1 is true", p.getBool());
        Servers.reply(obj, 0, varOf(VT_I2, 0));
        assertFalse(p.getBool());
        Servers.reply(obj, 0, varOf(VT_R4, Float.floatToIntBits(2.75f)));
        assertEquals(2.75f, p.getFloat(), 0.0f);
        Servers.reply(obj, 0, var(0.125));
        assertEquals(0.125, p.getDouble(), 0.0);
        Servers.reply(obj, 0, var("text"));
        assertEquals("text", p.getString());
        assertEquals("text", p.getObject());
        assertEquals("round trip", "echo", p.echoString("echo"));
        assertEquals(20, Servers.lastCall(obj).slot);
        Servers.reply(obj, 0, null);
    }

    @Test
    public void interfaceResultsPassTheirReference() {
        int other = Servers.newRecorder(new String[] {"{5EC0A0B1-1D2E-4F30-9A41-000000000A01}"});
        try (JComVariant v = objVariant(other)) {
            Servers.reply(obj, 0, v);
        }
        int refs = Servers.refs(other);
        IProbe r = p.getIface();
        assertEquals(IProbe.class, r.getClass());
        assertEquals(other, r.comId);
        assertEquals(refs + 1, Servers.refs(other));
        r.release();
        Object best = p.getBest();
        assertEquals("best match over the class map", IDispProbe.class, best.getClass());
        ((JComObject) best).release();
        Servers.reply(obj, 0, null);
        Servers.release(other);
    }

    @Test
    public void failedCallThrowsWithoutExceptionInfoAndLeavesTheResultAlone() {
        Servers.reply(obj, E_FAIL, var("not returned"));
        JComException e = expect(JComException.class, () -> p.getString());
        assertEquals(E_FAIL, e.hresult);
        assertNull(e.description);
        assertNull(e.source);
        expect(JComException.class, () -> p.getIface());
    }

    @Test
    public void fatalConditionFreesTheArgumentsAndRaisesNothingMore() {
        Servers.replyFatal(obj, true);
        IllegalStateException e = expect(IllegalStateException.class, () -> p.takeStrings("a", "b", "c"));
        assertEquals("fatal condition raised by the server", e.getMessage());
        expect(IllegalStateException.class, () -> p.takeVariant(var("v")));
        Servers.replyFatal(obj, false);
    }

    /** The probe interface's members by their stack words, as a generic slot recorder sees them. */
    static final int[] PROBE_WORDS = {-1, -1, -1, 1, 1, 2, 1, 3, 4, 1, 1, 11, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 2, 1};

    @Test
    public void thunksPassTheMembersStackWords() {
        int slots = Servers.newSlotRecorder(new String[] {Servers.IID_IProbe}, PROBE_WORDS);
        IProbe s = bind(IProbe.class, slots);
        s.takeBool(true);
        Call c = Servers.lastCall(slots);
        assertEquals(4, c.slot);
        assertEquals("VARIANT_TRUE in the low 16 bits", 0xFFFF, c.intArg(0) & 0xFFFF);
        s.takeDouble(Math.E);
        c = Servers.lastCall(slots);
        assertEquals(Double.doubleToLongBits(Math.E), (c.bits[1] << 32) | c.bits[0]);
        s.takeFloat(1.5f);
        assertEquals(Float.floatToIntBits(1.5f), Servers.lastCall(slots).intArg(0));
        s.takeVariant(var(7));
        c = Servers.lastCall(slots);
        assertEquals("a VARIANT by value is four words", 4, c.cArgsOf());
        assertEquals(VT_I4, c.intArg(0) & 0xFFFF);
        assertEquals(7, c.intArg(2));
        Servers.reply(slots, 0, var(31));
        Servers.replyOut(slots, 'I');
        assertEquals(31, s.getInt());
        assertEquals(12, Servers.lastCall(slots).slot);
        Servers.reply(slots, 0, null);
        s.release();
        assertEquals(1, Servers.refs(slots));
        Servers.release(slots);
    }

    @Test
    public void failureValuesOfEveryResultKind() {
        Object[][] rows = {
            {"Java_probe_IProbe_getInt", 'I', 0},
            {"Java_probe_IProbe_getBool", 'Z', 0},
            {"Java_probe_IProbe_getFloat", 'F', 0.0f},
            {"Java_probe_IProbe_getDouble", 'D', 0.0},
            {"Java_probe_IProbe_getString", 'L', null},
            {"Java_probe_IProbe_getObject", 'L', null},
            {"Java_probe_IProbe_getIface", 'L', null},
            {"Java_probe_IProbe_getBest", 'L', null},
        };
        checkFailureValues("libprobebridge.so", rows, new IProbe(), p, obj);
    }
}
