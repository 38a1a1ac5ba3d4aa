package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import comstandin.Call;
import comstandin.Servers;
import dovedo.JComException;
import org.junit.Test;
import probe.ProbeRecord;

/** In-out String[] arguments, out arrays, character arguments and record arguments. */
public class OutArgumentsTest extends ProbePair {
    static final String NULL_ARRAY = "Array of length 1 must be passed to retrieve out parameters, found null.";
    static final String BAD_LENGTH = "Array of length 1 must be passed for OUT parameters";

    @Test
    public void inOutStringsGoByReferenceAndComeBackAfterSuccess() {
        String[] a = {"first"}, b = {"second"};
        d.swap(a, b, d);
        Call c = Servers.lastCall(rec);
        assertEquals(16, c.dispid);
        assertArrayEquals(new int[] {VT_DISPATCH, 0x4008, 0x4008}, c.vt);
        assertEquals("second", c.text[1]);
        assertEquals("first", c.text[2]);
        assertArrayEquals("unchanged text comes back as it was", new String[] {"first"}, a);

        Servers.replyByRef(rec, "replaced");
        d.swap(a, b, d);
        assertArrayEquals(new String[] {"replaced"}, a);
        assertArrayEquals(new String[] {"replaced"}, b);
    }

    @Test
    public void failedCallKeepsTheOldElementsAndFreesTheReplacement() {
        String[] a = {"kept"}, b = {"kept too"};
        Servers.replyByRef(rec, "never seen");
        Servers.replyException(rec, DISP_E_EXCEPTION, E_FAIL, "src", "refused");
        JComException e = expect(JComException.class, () -> d.swap(a, b, d));
        assertEquals("refused", e.description);
        assertArrayEquals(new String[] {"kept"}, a);
        assertArrayEquals(new String[] {"kept too"}, b);
    }

    @Test
    public void inOutResultIsConvertedAfterTheWriteBack() {
        String[] a = {"in"};
        Servers.replyByRef(rec, "out");
        Servers.reply(rec, 0, var("the result"));
        assertEquals("the result", d.resolve(a));
        assertArrayEquals(new String[] {"out"}, a);
    }

    @Test
    public void outArrayChecksComeAtTheParametersTurn() {
        int calls = Servers.callCount(rec);
        expectNpe(NULL_ARRAY, () -> d.swap(null, new String[] {"x"}, d));
        expectNpe(NULL_ARRAY, () -> d.swap(new String[] {"made and freed"}, null, d));
        assertEquals(BAD_LENGTH, expect(JComException.class, () -> d.swap(new String[0], new String[1], d)).getMessage());
        assertEquals(BAD_LENGTH, expect(JComException.class, () -> d.swap(new String[] {"a"}, new String[2], d)).getMessage());
        expectNpe("Argument 3 is null", () -> d.swap(new String[] {"a"}, new String[] {"b"}, null));
        assertEquals("nothing reached COM", calls, Servers.callCount(rec));
    }

    @Test
    public void nullElementIsAccepted() {
        String[] a = {null}, b = {"b"};
        d.swap(a, b, d);
        assertNull(Servers.lastCall(rec).text[2]);
        assertArrayEquals("a null BSTR comes back empty", new String[] {""}, a);
    }

    @Test
    public void characterArgumentsAreTerminatedAndCountsBounded() {
        v.takeChars((short) 'x', 1, (short) 'y');
        Call c = Servers.lastCall(probeObj);
        assertEquals(21, c.slot);
        assertEquals('x', c.intArg(0));
        assertEquals(1, c.intArg(1));
        assertEquals('y', c.intArg(2));
        assertEquals("the uncounted string ends after its unit", -1, c.intArg(3));
        v.takeChars((short) 'x', 0, (short) 0);
        assertEquals(0, Servers.lastCall(probeObj).intArg(1));

        int calls = Servers.callCount(probeObj);
        IllegalArgumentException e = expect(IllegalArgumentException.class, () -> v.takeChars((short) 'x', 2, (short) 'y'));
        assertTrue(e.getMessage(), e.getMessage().startsWith("Argument 2:"));
        expect(IllegalArgumentException.class, () -> v.takeChars((short) 'x', -1, (short) 'y'));
        assertEquals("the member is not called", calls, Servers.callCount(probeObj));
    }

    @Test
    public void outArraysArePinnedAndCopiedBackWhateverTheResult() {
        short[] buf = {'a'};
        int[] count = {1};
        v.fillBuffer(buf, count);
        Call c = Servers.lastCall(probeObj);
        assertEquals(22, c.slot);
        assertEquals('a', c.intArg(0));
        assertEquals(1, c.intArg(1));
        assertEquals('Z', buf[0]);

        buf[0] = 'b';
        count[0] = 0;
        Servers.reply(probeObj, E_FAIL, null);
        expect(JComException.class, () -> v.fillBuffer(buf, count));
        assertEquals("copied back before the exception", 'Z', buf[0]);
        assertEquals(1, count[0]);
        Servers.reply(probeObj, 0, null);
    }

    @Test
    public void outArrayChecksOfTheEarlyBoundFrame() {
        int calls = Servers.callCount(probeObj);
        expectNpe(NULL_ARRAY, () -> v.fillBuffer(null, new int[1]));
        assertEquals(BAD_LENGTH, expect(JComException.class, () -> v.fillBuffer(new short[2], new int[1])).getMessage());
        short[] buf = {'q'};
        expectNpe(NULL_ARRAY, () -> v.fillBuffer(buf, null));
        assertEquals(BAD_LENGTH, expect(JComException.class, () -> v.fillBuffer(buf, new int[0])).getMessage());
        expect(IllegalArgumentException.class, () -> v.fillBuffer(buf, new int[] {2}));
        assertEquals("the earlier array was released unchanged", 'q', buf[0]);
        assertEquals(calls, Servers.callCount(probeObj));
    }

    @Test
    public void recordIsCopiedInAndItsStringsFreed() {
        ProbeRecord r = new ProbeRecord();
        r.a = 42;
        r.s = "in the record";
        v.takeRecord(r);
        Call c = Servers.lastCall(probeObj);
        assertEquals(23, c.slot);
        assertEquals(42, c.intArg(0));
        assertEquals("in the record", c.text[1]);
        assertEquals("the Java object is unchanged", "in the record", r.s);
        Servers.reply(probeObj, E_FAIL, null);
        expect(JComException.class, () -> v.takeRecord(r));
        Servers.reply(probeObj, 0, null);
    }
}
