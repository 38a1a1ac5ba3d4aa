package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.msxml4.DOMDocument40;
import com.msxml4.XMLDOMDocumentEvents;
import comstandin.Servers;
import dovedo.JComEventListener;
import dovedo.JComObject;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The document event sink in client and server mode, its reports and its reference counts. */
public class EventsTest {
    static final String DIID = "{3EFAA427-272F-11D2-836F-0000F87A7782}";
    static final String IID_EventSinkIid = "{B14F3C49-0C7B-4439-A248-6229FE6D9605}";
    static final String NAMED = "Event calls with named parameters are not supported.";
    static final String NO_METHOD = "Unable to locate method";
    static final int ONDATAAVAILABLE = 198, ONREADYSTATECHANGE = -609, E_NOTIMPL = 0x80004001;
    static final String INIT = "Java_com_msxml4_XMLDOMDocumentEvents__1_1JComEventListenerInit";

    /** What a target's report methods received. */
    static final class Reports {
        final List<String> errors = new ArrayList<>();
        final List<Throwable> exceptions = new ArrayList<>();
        final List<String> names = new ArrayList<>();

        synchronized void error(String event, String text) {
            names.add(event);
            errors.add(text);
        }

        synchronized void exception(String event, Throwable t) {
            names.add(event);
            exceptions.add(t);
        }
    }

    public static class Listener extends XMLDOMDocumentEvents {
        final AtomicInteger data = new AtomicInteger(), ready = new AtomicInteger();
        volatile Thread lastThread;
        final Reports reports = new Reports();

        @Override
        public void ondataavailable() {
            data.incrementAndGet();
            lastThread = Thread.currentThread();
        }

        @Override
        public void onreadystatechange() {
            ready.incrementAndGet();
            lastThread = Thread.currentThread();
        }

        public void JComOnEventError(String event, String text) {
            reports.error(event, text);
        }

        public void JComOnEventException(String event, Throwable t) {
            reports.exception(event, t);
        }
    }

    public static class Thrower extends Listener {
        final RuntimeException thrown = new IllegalStateException("thrown by the listener");

        @Override
        public void ondataavailable() {
            throw thrown;
        }
    }

    /** A listener class that lacks the event methods and the report methods. */
    public static class Bare extends JComEventListener {}

    /** Lacks the event methods but has the report methods. */
    public static class BareReporting extends JComEventListener {
        final Reports reports = new Reports();

        public void JComOnEventError(String event, String text) {
            reports.error(event, text);
        }
    }

    /** A document proxy class whose objects receive the reports of server mode. */
    public static class ReportingDocument extends DOMDocument40 {
        final Reports reports = new Reports();

        public void JComOnEventError(String event, String text) {
            reports.error(event, text);
        }
    }

    /** Receives server-mode events through the document proxy. */
    public static class ServerListener {
        final AtomicInteger data = new AtomicInteger(), ready = new AtomicInteger();
        volatile Thread lastThread;

        public void ondataavailable() {
            data.incrementAndGet();
            lastThread = Thread.currentThread();
        }

        public void onreadystatechange() {
            ready.incrementAndGet();
        }
    }

    Leaks leaks;

    @Before
    public void setUp() {
        leaks = new Leaks();
    }

    @After
    public void tearDown() {
        JComObject.setServerSideEvents(true);
        leaks.check();
    }

    static boolean collected(WeakReference<?> ref) throws InterruptedException {
        for (int i = 0; i < 50 && ref.get() != null; ++i) {
            System.gc();
            Thread.sleep(10);
        }
        return ref.get() == null;
    }

    static int clientSink(Object listener) {
        Object[] r = Servers.callRaw("libdombridge.so", INIT, 'Z', listener);
        assertEquals("__JComEventListenerInit answers true", 1, r[0]);
        assertNull(r[1]);
        return ((JComEventListener) listener).eventId;
    }

    @Test
    public void sinkAnswersItsInterfacesAndTheEventInterfaceIdentifier() {
        Listener l = new Listener();
        assertTrue(l.__JComEventListenerInit());
        int sink = l.eventId;
        assertNotEquals(0, sink);
        String[] same = {"{00000000-0000-0000-C000-000000000046}", "{00020400-0000-0000-C000-000000000046}", DIID};
        for (String iid : same) {
            int[] r = Servers.query(sink, iid);
            assertEquals(iid, 0, r[0]);
            assertEquals(iid, sink, r[1]);
            assertEquals("the query added one", 1, Servers.releaseCount(sink));
        }
        int[] r = Servers.query(sink, IID_EventSinkIid);
        assertEquals(0, r[0]);
        assertEquals("the address of the event interface's IID", DIID, Servers.guidAt(r[1]));
        assertEquals("no reference was added", 2, Servers.addRefCount(sink));
        assertEquals(1, Servers.releaseCount(sink));
        r = Servers.query(sink, "{12345678-1234-1234-1234-123456789ABC}");
        assertEquals(E_NOINTERFACE, r[0]);
        assertEquals(0, r[1]);
        assertArrayEquals("out count untouched", new int[] {E_NOTIMPL, 0x55}, Servers.typeInfoCount(sink));
        assertEquals(0, Servers.releaseCount(sink));
    }

    @Test
    public void countsAndTheGlobalReferenceAtZero() throws Exception {
        Listener l = new Listener();
        l.__JComEventListenerInit();
        int sink = l.eventId;
        WeakReference<Listener> ref = new WeakReference<>(l);
        l = null;
        assertEquals(2, Servers.addRefCount(sink));
        assertEquals(1, Servers.releaseCount(sink));
        assertFalse("the sink keeps its listener reachable", collected(ref));
        assertEquals(0, Servers.releaseCount(sink));
        assertTrue("the global reference is gone at 0", collected(ref));
    }

    @Test
    public void clientModeDeliversFromTheServersOwnThread() {
        Listener l = new Listener();
        l.__JComEventListenerInit();
        int sink = l.eventId;
        assertEquals(0, Servers.invoke(sink, ONDATAAVAILABLE, false, true));
        assertEquals(1, l.data.get());
        assertNotSame("delivered on the server's thread", Thread.currentThread(), l.lastThread);
        assertEquals(0, Servers.invoke(sink, ONREADYSTATECHANGE, false, false));
        assertEquals(1, l.ready.get());
        assertSame(Thread.currentThread(), l.lastThread);
        assertEquals("DISPIDs outside the table are ignored", 0, Servers.invoke(sink, 0, false, true));
        assertEquals(0, Servers.invoke(sink, 12345, true, false));
        assertEquals(1, l.data.get());
        assertEquals(1, l.ready.get());
        assertTrue("no report for an unknown event", l.reports.names.isEmpty());
        Servers.releaseCount(sink);
    }

    @Test
    public void namedArgumentsAreReportedAndNotDelivered() {
        Listener l = new Listener();
        l.__JComEventListenerInit();
        assertEquals(0, Servers.invoke(l.eventId, ONREADYSTATECHANGE, true, true));
        assertEquals(0, l.ready.get());
        assertEquals(List.of("onreadystatechange"), l.reports.names);
        assertEquals(List.of(NAMED), l.reports.errors);
        Servers.releaseCount(l.eventId);
    }

    @Test
    public void missingEventMethodIsReportedWhereTheTargetCanHearIt() {
        BareReporting reporting = new BareReporting();
        int sink = clientSink(reporting);
        assertEquals(0, Servers.invoke(sink, ONDATAAVAILABLE, false, false));
        assertEquals(List.of("ondataavailable"), reporting.reports.names);
        assertEquals(List.of(NO_METHOD), reporting.reports.errors);
        Servers.releaseCount(sink);

        Bare bare = new Bare();
        sink = clientSink(bare);
        // Neither the event nor the report method exists: nothing is called and
        // no exception is left on this thread (the native would throw it here).
        assertEquals(0, Servers.invoke(sink, ONDATAAVAILABLE, false, false));
        assertEquals(0, Servers.invoke(sink, ONREADYSTATECHANGE, true, false));
        assertEquals(0, Servers.invoke(sink, ONDATAAVAILABLE, false, true));
        Servers.releaseCount(sink);
    }

    @Test
    public void exceptionOfTheEventMethodReachesTheReportMethod() {
        Thrower t = new Thrower();
        t.__JComEventListenerInit();
        assertEquals(0, Servers.invoke(t.eventId, ONDATAAVAILABLE, false, false));
        assertEquals(List.of("ondataavailable"), t.reports.names);
        assertSame("the very exception object", t.thrown, t.reports.exceptions.get(0));
        assertEquals(0, Servers.invoke(t.eventId, ONDATAAVAILABLE, false, true));
        assertSame(t.thrown, t.reports.exceptions.get(1));
        Servers.releaseCount(t.eventId);
    }

    @Test
    public void secondInitMakesANewSink() {
        Listener l = new Listener();
        l.__JComEventListenerInit();
        int first = l.eventId;
        l.__JComEventListenerInit();
        assertNotEquals(first, l.eventId);
        assertEquals("the first sink is not released", 0, Servers.releaseCount(first));
        assertEquals(0, Servers.releaseCount(l.eventId));
    }

    @Test
    public void serverModeConnectsTheSinkAndHandsEventsToTheDocument() throws Exception {
        int doc = Servers.newEventSource(DIID, new String[0]);
        ReportingDocument proxy = bind(ReportingDocument.class, doc);
        String name = new String("com.msxml4.XMLDOMDocumentEvents");
        Object[] r = proxy.__RemoteEventAdd(name);
        assertEquals(2, r.length);
        JComEventListener listener = (JComEventListener) r[0];
        assertEquals(JComEventListener.class, listener.getClass());
        assertNotEquals(0, listener.eventId);
        assertTrue(r[1] instanceof Integer);
        assertEquals(1, Servers.sinks(doc));

        ServerListener events = new ServerListener();
        proxy.addServerListener(events);
        Servers.raise(doc, ONDATAAVAILABLE, false, true);
        assertEquals(1, events.data.get());
        assertNotSame(Thread.currentThread(), events.lastThread);
        Servers.raise(doc, ONREADYSTATECHANGE, false, false);
        assertEquals(1, events.ready.get());

        Servers.raise(doc, ONREADYSTATECHANGE, true, true);
        assertEquals("not delivered", 1, events.ready.get());
        assertEquals(List.of(NAMED), proxy.reports.errors);
        assertEquals(List.of("onreadystatechange"), proxy.reports.names);

        JComObject.setServerSideEvents(false);
        Servers.raise(doc, ONDATAAVAILABLE, false, true);
        Servers.raise(doc, ONDATAAVAILABLE, true, false);
        assertEquals("dropped", 1, events.data.get());
        assertEquals("not even reported", 1, proxy.reports.errors.size());
        JComObject.setServerSideEvents(true);

        WeakReference<String> nameRef = new WeakReference<>(name);
        name = null;
        proxy.__JComUnadvise(listener, (Integer) r[1]);
        assertEquals(0, Servers.sinks(doc));
        assertFalse("the first reference still holds the sink", collected(nameRef));
        listener.__JComReleaseSink();
        assertEquals(0, listener.eventId);
        assertTrue("the sink let go of the class name", collected(nameRef));
        proxy.release();
        Servers.release(doc);
    }

    @Test
    public void remoteEventAddRefusesOtherNames() {
        int doc = Servers.newEventSource(DIID, new String[0]);
        DOMDocument40 proxy = bind(DOMDocument40.class, doc);
        assertNull(proxy.__RemoteEventAdd("com/msxml4/XMLDOMDocumentEvents"));
        assertNull(proxy.__RemoteEventAdd("com.msxml4.XMLDOMDocumentEvent"));
        assertNull(proxy.__RemoteEventAdd(null));
        assertEquals(0, Servers.sinks(doc));
        proxy.release();
        Servers.release(doc);
    }

    @Test
    public void remoteEventAddOnASourceWithoutConnectionPointLeavesNothingBehind() {
        int plain = Servers.newRecorder(new String[0]);
        DOMDocument40 proxy = bind(DOMDocument40.class, plain);
        expect(dovedo.JComException.class, () -> proxy.__RemoteEventAdd("com.msxml4.XMLDOMDocumentEvents"));
        proxy.release();
        Servers.release(plain);
    }

    @Test
    public void sinkStressedFromSeveralThreadsEndsAtZero() throws Exception {
        Listener l = new Listener();
        l.__JComEventListenerInit();
        int sink = l.eventId;
        WeakReference<Listener> ref = new WeakReference<>(l);
        Servers.stress(sink, ONDATAAVAILABLE, 8, 250);
        assertEquals(8 * 250, l.data.get());
        l = null;
        assertEquals(0, Servers.releaseCount(sink));
        assertTrue(collected(ref));
    }
}
