package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import bridgetest.TextbridgeRowsTest.EditorListener;
import bridgetest.TextbridgeRowsTest.Event;
import bridgetest.TextbridgeRowsTest.ReportingControl;
import bridgetest.TextbridgeRowsTest.ServerListener;
import comstandin.Servers;
import dovedo.JComEventListener;
import dovedo.JComException;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.function.Function;
import java.util.function.Supplier;
import org.junit.After;
import org.junit.Test;
import probe.IDispProbe;
import probe.ProbeKind;
import probe.ProbeObject;
import probe.ProbeRecord;

/**
 * Servers that break the COM rules and callers that misuse the natives: each case ends in a clear Java exception, a
 * reported event error or the kind's empty value, never in a crash, and leaves no object or BSTR behind.
 */
public class HostileTest extends ProbePair {
    static final int DISP_E_TYPEMISMATCH = 0x80020005, DISP_E_OVERFLOW = 0x8002000A;
    static final String BAD_EVENT_ARGUMENT = "An event argument has a type that cannot be converted to its parameter's.";
    static final int VT_UINT = 23;

    @After
    public void stopFailingAllocations() {
        Servers.failBstrAllocations(0, 0);
    }

    // ------------------------------------------------------------------------------------------------------------
    // Results the server did not write, or wrote in another type
    // ------------------------------------------------------------------------------------------------------------

    /** A late-bound result case: the getter, what the server answers, and the value or HRESULT Java must see. */
    static final class ResultCase {
        final String what;
        final Function<IDispProbe, Object> getter;
        final Supplier<JComVariant> answer;  // null: success without writing the result
        final Object expected;               // a value, or the HRESULT of the exception

        ResultCase(String what, Function<IDispProbe, Object> getter, Supplier<JComVariant> answer, Object expected) {
            this.what = what;
            this.getter = getter;
            this.answer = answer;
            this.expected = expected;
        }
    }

    static final class Raised {
        final int hresult;

        Raised(int hresult) {
            this.hresult = hresult;
        }
    }

    /** VT_EMPTY whose value field holds a wild pointer, as a server that set only vt leaves it. */
    static JComVariant emptyWithGarbage() {
        return varOf(VT_EMPTY, 0x5A5A5A5A);
    }

    static final List<ResultCase> RESULTS = Arrays.asList(
            new ResultCase("String, unwritten", IDispProbe::getStr, null, ""),
            new ResultCase("String, VT_EMPTY over garbage", IDispProbe::getStr, HostileTest::emptyWithGarbage, ""),
            new ResultCase("String, VT_NULL", IDispProbe::getStr, () -> varOf(1, 0), ""),
            new ResultCase("String, VT_I4", IDispProbe::getStr, () -> var(42), "42"),
            new ResultCase("int, VT_BSTR of a number", IDispProbe::getInt, () -> var(" 17"), 17),
            new ResultCase("int, VT_BSTR of no number", IDispProbe::getInt, () -> var("seventeen"),
                    new Raised(DISP_E_TYPEMISMATCH)),
            new ResultCase("int, VT_I2", IDispProbe::getInt, () -> varOf(VT_I2, -5), -5),
            new ResultCase("int, VT_UI4 of 2^31", IDispProbe::getInt, () -> varOf(VT_UI4, 0x80000000), 0x80000000),
            new ResultCase("int, VT_UINT of 2^32 - 1", IDispProbe::getInt, () -> varOf(VT_UINT, -1), -1),
            new ResultCase("int, VT_EMPTY over garbage", IDispProbe::getInt, HostileTest::emptyWithGarbage, 0),
            new ResultCase("boolean, VT_I4", IDispProbe::getBool, () -> var(7), true),
            new ResultCase("boolean, unwritten", IDispProbe::getBool, null, false),
            new ResultCase("float, VT_R8", IDispProbe::getFloat, () -> var(0.5), 0.5f),
            new ResultCase("double, VT_BOOL", IDispProbe::getDouble, () -> var(true), -1.0),
            new ResultCase("double, VT_EMPTY over garbage", IDispProbe::getDouble, HostileTest::emptyWithGarbage, 0.0),
            new ResultCase("interface, VT_I4", IDispProbe::getIfc, () -> var(0x5A5A5A5A),
                    new Raised(DISP_E_TYPEMISMATCH)),
            new ResultCase("interface, unwritten", IDispProbe::getIfc, null, null),
            new ResultCase("interface, VT_EMPTY over garbage", IDispProbe::getIfc, HostileTest::emptyWithGarbage, null),
            new ResultCase("best match, VT_BSTR", IDispProbe::getBest, () -> var("not an object"),
                    new Raised(DISP_E_TYPEMISMATCH)),
            new ResultCase("enumeration, VT_BSTR", IDispProbe::getKind, () -> var("7"), new ProbeKind(7)),
            new ResultCase("enumeration, VT_EMPTY over garbage", IDispProbe::getKind, HostileTest::emptyWithGarbage,
                    null),
            new ResultCase("enumeration, VT_R8 too large", IDispProbe::getKind, () -> var(1e12),
                    new Raised(DISP_E_OVERFLOW)));

    @Test
    public void lateBoundResultsOfAnotherTypeAreCoercedOrRaised() {
        List<String> problems = new ArrayList<>();
        for (ResultCase c : RESULTS) {
            Servers.misbehave(rec, c.answer == null ? Servers.LEAVE_RESULT : 0);
            Servers.reply(rec, 0, c.answer == null ? var("never written") : c.answer.get());
            Object got;
            try {
                got = c.getter.apply(d);
            } catch (JComException e) {
                got = e;
            }
            if (c.expected instanceof Raised) {
                int want = ((Raised) c.expected).hresult;
                if (!(got instanceof JComException) || ((JComException) got).hresult != want)
                    problems.add(c.what + ": expected HRESULT " + Integer.toHexString(want) + " but got " + got);
            } else if (got instanceof JComObject) {
                problems.add(c.what + ": a proxy bound to " + ((JComObject) got).comId);
            } else if (c.expected == null ? got != null : !c.expected.equals(got)) {
                problems.add(c.what + ": expected " + c.expected + " but got " + got);
            }
            closeVariants();
        }
        Servers.misbehave(rec, 0);
        Servers.reply(rec, 0, null);
        assertEquals(Collections.emptyList(), problems);
    }

    @Test
    public void earlyBoundResultsTheMemberDidNotWriteAreEmpty() {
        Servers.reply(probeObj, 0, var("never written"));
        Servers.misbehave(probeObj, Servers.LEAVE_RESULT);
        assertEquals(0, v.getInt());
        assertFalse(v.getBool());
        assertFloatBits(0f, v.getFloat());
        assertEquals(0.0, v.getDouble(), 0.0);
        assertEquals("the String a null BSTR gives", "", v.getString());
        assertNull(v.getObject());
        assertNull("no proxy of a wild pointer", v.getIface());
        assertNull(v.getBest());
        Servers.misbehave(probeObj, 0);
        Servers.reply(probeObj, 0, null);
    }

    // ------------------------------------------------------------------------------------------------------------
    // Records and out buffers that the member fills
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void aRecordTheMemberFillsReachesJavaAndNoStringIsLost() {
        Servers.misbehave(probeObj, Servers.FILL_RECORD);
        ProbeRecord r = new ProbeRecord();
        r.a = 42;
        r.s = "copied in";
        v.takeRecord(r);
        assertEquals("the member saw the Java object's strings", "copied in", Servers.lastCall(probeObj).text[1]);
        assertEquals(7, r.a);
        assertEquals("filled by the member", r.s);

        r.s = null;
        v.takeRecord(r);
        assertEquals("filled by the member", r.s);
        Servers.misbehave(probeObj, 0);
    }

    @Test
    public void anOutBufferTheMemberTerminatesStaysInsideTheWrappersBuffer() {
        Servers.misbehave(probeObj, Servers.OVERRUN_BUFFER);
        short[] buffer = {'a'};
        int[] count = {1};
        v.fillBuffer(buffer, count);
        assertEquals('Z', buffer[0]);
        assertEquals(1, count[0]);
        Servers.misbehave(probeObj, 0);

        IllegalArgumentException e = expect(IllegalArgumentException.class, () -> v.fillBuffer(buffer, new int[] {2}));
        assertEquals("Argument 2: the out buffer holds one UTF-16 unit, count 2", e.getMessage());
    }

    // ------------------------------------------------------------------------------------------------------------
    // Strings whose BSTR cannot be allocated
    // ------------------------------------------------------------------------------------------------------------

    /** A call whose `after`-th String conversion fails: OutOfMemoryError, no COM call, nothing left behind. */
    void outOfMemoryBeforeTheCall(String what, int object, int after, Fixture.Action call) {
        Leaks before = new Leaks();
        int calls = Servers.callCount(object);
        Servers.failBstrAllocations(after, 1);
        OutOfMemoryError e = expect(OutOfMemoryError.class, call);
        assertNotNull(what, e.getMessage());
        Servers.failBstrAllocations(0, 0);
        assertEquals(what + ": the member is not called", calls, Servers.callCount(object));
        before.check();
    }

    @Test
    public void aStringWhoseBstrCannotBeMadeStopsTheCall() {
        outOfMemoryBeforeTheCall("late-bound put", rec, 0, () -> d.setStr("long text"));
        JComVariant text = var("a variant");
        outOfMemoryBeforeTheCall("late-bound, third String", rec, 3, () -> d.strings("first", "second", text, "third"));
        outOfMemoryBeforeTheCall("in-out String[]", rec, 1,
                () -> d.swap(new String[] {"one"}, new String[] {"two"}, d));
        outOfMemoryBeforeTheCall("early-bound, second String", probeObj, 1, () -> v.takeStrings("a", "b", "c"));
        ProbeRecord r = new ProbeRecord();
        r.s = "in the record";
        r.t = "the record's last string";
        outOfMemoryBeforeTheCall("record, first of two strings", probeObj, 0, () -> v.takeRecord(r));
        outOfMemoryBeforeTheCall("record, last string", probeObj, 1, () -> v.takeRecord(r));
        assertEquals("a null String still goes as a null BSTR", 0, nullStringCall());

        int calls = Servers.callCount(rec);
        Servers.failBstrAllocations(2, 1);
        JComException e = expect(JComException.class, () -> d.strings("first", "second", text, "third"));
        assertEquals("the copy of a variant that fails is raised, not sent empty", 0x8007000E, e.hresult);
        Servers.failBstrAllocations(0, 0);
        assertEquals(calls, Servers.callCount(rec));
    }

    @Test
    public void anEmptyStringThatTheRuntimeMakesANullBstrStillGoes() {
        int calls = Servers.callCount(rec);
        Servers.emptyStringsAsNull(true);
        try {
            d.setStr("");
        } finally {
            Servers.emptyStringsAsNull(false);
        }
        assertEquals("the call is made", calls + 1, Servers.callCount(rec));
        assertEquals("with COM's empty string", 0, Servers.lastCall(rec).intArg(0));
    }

    @Test
    public void aVoidMembersResultIsFreed() {
        Servers.reply(rec, 0, var("a result nobody reads"));
        int bstrs = Servers.liveBstrs();
        for (int i = 0; i < 100; i++) d.setStr("x");
        assertEquals(bstrs, Servers.liveBstrs());
        Servers.reply(rec, 0, null);
    }

    @Test
    public void aVariantWhoseStringCannotBeMadeIsFreed() {
        int live = Integer.parseInt(runtimeLog().get("liveVariants"));
        Servers.failBstrAllocations(0, 1);
        expect(OutOfMemoryError.class, () -> new JComVariant("no room for it"));
        Servers.failBstrAllocations(0, 0);
        assertEquals(live, Integer.parseInt(runtimeLog().get("liveVariants")));
    }

    int nullStringCall() {
        Servers.failBstrAllocations(0, 1);
        d.setStr(null);
        Servers.failBstrAllocations(0, 0);
        return Servers.lastCall(rec).intArg(0);
    }

    // ------------------------------------------------------------------------------------------------------------
    // Event arguments of another type
    // ------------------------------------------------------------------------------------------------------------

    static final int VT_BYREF_I2 = 0x4002;

    /** rgvarg (last argument first) of a hostile event call, and the delivery or report it must give. */
    static Event event(int dispid, String name, int[] vt, long[] bits, String[] text, Object... java) {
        return new Event(dispid, name, vt, bits, text, java);
    }

    /** java == null: the event is reported instead of delivered. */
    static final Object[][] EVENT_CASES = {
        {event(4, "ShortcutKeyPressed", new int[] {VT_I4}, new long[] {13}, new String[1], "13")},
        {event(-602, "KeyDown", new int[] {VT_I2, VT_I2}, new long[] {2, 13}, new String[2], (short) 13, (short) 2)},
        {event(-602, "KeyDown", new int[] {VT_I4, VT_BYREF_I2}, new long[] {70000, 13}, new String[2]), null},
        {event(6, "PlaybackMediaReferenceReached_Deprecated", new int[] {VT_BSTR, VT_BSTR, VT_BSTR}, new long[3],
                new String[] {"12", "ref", "media"}, "media", "ref", 12)},
        {event(6, "PlaybackMediaReferenceReached_Deprecated", new int[] {VT_BSTR, VT_BSTR, VT_BSTR}, new long[3],
                new String[] {"twelve", "ref", "media"}), null},
        {event(8, "ConceptsDisplayed", new int[] {VT_I4}, new long[] {0x5A5A5A5A}, new String[1]), null},
        {event(5, "EmbeddedPropertySelected", new int[] {VT_BSTR, VT_I4}, new long[] {0, 0xD}, new String[2],
                "13", "")},
    };

    static boolean reported(Object[] c) {
        return c.length > 1;
    }

    @Test
    public void clientModeCoercesEventArgumentsOrReportsThem() {
        EditorListener l = new EditorListener();
        assertTrue(l.__JComEventListenerInit());
        List<String> problems = new ArrayList<>();
        for (Object[] c : EVENT_CASES) {
            Event e = (Event) c[0];
            List<List<Object>> delivered = new ArrayList<>(l.deliveries.got);
            List<String> reports = new ArrayList<>(l.reports.got);
            assertEquals(0, e.send(l.eventId, false, false));
            List<List<Object>> newDeliveries = l.deliveries.got.subList(delivered.size(), l.deliveries.got.size());
            List<String> newReports = l.reports.got.subList(reports.size(), l.reports.got.size());
            List<Object> want = new ArrayList<>();
            want.add(e.name);
            want.addAll(Arrays.asList(e.java));
            if (reported(c)) {
                if (!newDeliveries.isEmpty() || !newReports.equals(Collections.singletonList(e.name + ": "
                        + BAD_EVENT_ARGUMENT)))
                    problems.add(e + ": delivered " + newDeliveries + ", reported " + newReports);
            } else if (!newDeliveries.equals(Collections.singletonList(want)) || !newReports.isEmpty()) {
                problems.add(e + ": delivered " + newDeliveries + ", reported " + newReports);
            }
        }
        assertEquals(Collections.emptyList(), problems);
        assertEquals(0, Servers.releaseCount(l.eventId));
    }

    @Test
    public void serverModeCoercesEventArgumentsOrReportsThem() {
        int source = Servers.newEventSource(TextbridgeRowsTest.DIID, new String[0]);
        ReportingControl control = bind(ReportingControl.class, source);
        Object[] added = control.__RemoteEventAdd(TextbridgeRowsTest.EVENT_CLASS);
        JComEventListener listener = (JComEventListener) added[0];
        ServerListener events = new ServerListener();
        control.addServerListener(events);

        Event shortcut = (Event) EVENT_CASES[0][0];
        assertEquals(0, shortcut.send(listener.eventId, false, false));
        assertEquals(Collections.singletonList(Arrays.asList("ShortcutKeyPressed", "13")), events.deliveries.got);
        Event concepts = (Event) EVENT_CASES[5][0];
        assertEquals(0, concepts.send(listener.eventId, false, false));
        assertEquals("nothing more delivered", 1, events.deliveries.got.size());
        assertEquals(Collections.singletonList("ConceptsDisplayed: " + BAD_EVENT_ARGUMENT), control.reports.got);

        control.__JComUnadvise(listener, (Integer) added[1]);
        listener.__JComReleaseSink();
        control.release();
        Servers.release(source);
    }

    // ------------------------------------------------------------------------------------------------------------
    // Callers that misuse the natives
    // ------------------------------------------------------------------------------------------------------------

    @Test
    public void newObjectOfANullOrPrimitiveClassRaises() {
        expectNpe("Argument 1 is null", () -> ProbeObject.__JComNewObj(null));
        expect(InstantiationException.class, () -> ProbeObject.__JComNewObj(int.class));
        expect(InstantiationException.class, () -> ProbeObject.__JComNewObj(void.class));
        expect(InstantiationException.class, () -> ProbeObject.__JComNewObj(Runnable.class));
        assertTrue(ProbeObject.__JComNewObj(ProbeRecord.class) instanceof ProbeRecord);
    }

    @Test
    public void aClosedVariantRaisesInsteadOfCrashing() {
        JComVariant closed = new JComVariant("gone");
        closed.close();
        expect(IllegalStateException.class, closed::getVt);
        expect(IllegalStateException.class, closed::toObject);
        closed.close();
    }

    @Test
    public void theRuntimeHoldsNothingOfASourceOnceItIsAdvised() {
        int source = Servers.newEventSource(TextbridgeRowsTest.DIID, new String[0]);
        ReportingControl control = bind(ReportingControl.class, source);
        ServerListener events = new ServerListener();
        control.addServerListener(events);
        JComEventListener listener = (JComEventListener) control.__RemoteEventAdd(TextbridgeRowsTest.EVENT_CLASS)[0];
        control.release();
        assertEquals("the test's own reference alone", 1, Servers.refs(source));

        // Released while connected, the sink lives on in its connection, and events on it stay safe.
        listener.__JComReleaseSink();
        assertEquals(1, Servers.sinks(source));
        Servers.raise(source, -600, false, false);
        assertEquals(Collections.singletonList(Collections.singletonList("Click")), events.deliveries.got);
        Servers.release(source);  // the last reference: the source goes, and its connection with it
    }

    @Test
    public void theRuntimeUndoesNoConnectionOfItsOwn() {
        int source = Servers.newEventSource(TextbridgeRowsTest.DIID, new String[0]);
        Servers.misbehave(source, Servers.FRESH_CONNECTION_POINTS);
        ReportingControl control = bind(ReportingControl.class, source);
        Object[] first = control.__RemoteEventAdd(TextbridgeRowsTest.EVENT_CLASS);
        control.__JComUnadvise((JComEventListener) first[0], (Integer) first[1]);
        Object[] second = control.__RemoteEventAdd(TextbridgeRowsTest.EVENT_CLASS);
        assertEquals("the undone connection's cookie goes to the next", first[1], second[1]);
        ((JComEventListener) first[0]).__JComReleaseSink();
        assertEquals("the second sink stays connected", 1, Servers.sinks(source));
        control.__JComUnadvise((JComEventListener) second[0], (Integer) second[1]);
        ((JComEventListener) second[0]).__JComReleaseSink();
        assertEquals(0, Servers.sinks(source));
        Servers.misbehave(source, 0);
        control.release();
        assertEquals(1, Servers.refs(source));
        Servers.release(source);
    }

    @Test
    public void anObjectArgumentWhoseConversionRaisesIsReportedNotDelivered() {
        int raising = Servers.newRecorder(new String[] {LoaderCase.IID_ITextRange});
        Servers.replyFatalQuery(raising, true);
        EditorListener l = new EditorListener();
        l.__JComEventListenerInit();
        Event concepts = event(8, "ConceptsDisplayed", new int[] {VT_DISPATCH}, new long[] {raising}, new String[1]);
        assertEquals(0, concepts.send(l.eventId, false, false));
        assertEquals(Collections.emptyList(), l.deliveries.got);
        assertEquals(Collections.singletonList("ConceptsDisplayed: " + BAD_EVENT_ARGUMENT), l.reports.got);
        assertEquals(0, Servers.releaseCount(l.eventId));
        Servers.replyFatalQuery(raising, false);
        Servers.release(raising);
    }

    @Test
    public void aSinkReleasedWhenNoThreadGetsAnEnvironmentDoesNotCrash() {
        EditorListener l = new EditorListener();
        l.__JComEventListenerInit();
        Servers.refuseEnvironments(true);
        int left;
        try {
            left = Servers.releaseCount(l.eventId);
        } finally {
            Servers.refuseEnvironments(false);
        }
        assertEquals(0, left);
    }
}
