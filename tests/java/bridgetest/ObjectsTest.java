package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.msxml4.DOMDocument40;
import com.msxml4.MXHTMLWriter;
import com.msxml4.XMLDOMDocumentEvents;
import com.msxml4.XMLDocument;
import comstandin.Servers;
import dovedo.JComException;
import dovedo.JComObject;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;
import probe.IDispProbe;
import probe.IProbe;
import probe.ProbeNoName;
import probe.ProbeObject;

/** Creation of COM objects and binding of proxies to interfaces. */
public class ObjectsTest {
    static final String PROBE_OBJECT = "{5EC0A0B1-1D2E-4F30-9A41-0000000C0001}";
    static final String IID_DISP_PROBE = "{5EC0A0B1-1D2E-4F30-9A41-000000000A01}";
    static final int REGDB_E_CLASSNOTREG = 0x80040154, MK_E_UNAVAILABLE = 0x800401E3, E_POINTER = 0x80004003;

    Leaks leaks;

    @Before
    public void setUp() {
        leaks = new Leaks();
    }

    @After
    public void tearDown() {
        Servers.unregisterClass(PROBE_OBJECT);
        Servers.registerActive(PROBE_OBJECT, 0);
        leaks.check();
    }

    @Test
    public void guidTextIsTheProgIdOrTheBracedClsid() {
        assertEquals("Probe.Object", ProbeObject.__JComGetGUID());
        assertEquals("{5EC0A0B1-1D2E-4F30-9A41-0000000C0003}", ProbeNoName.__JComGetGUID());
        assertEquals("Msxml2.DOMDocument.4.0", DOMDocument40.__JComGetGUID());
        assertEquals("{A4C23EC3-6B70-4466-9127-550077239978}", MXHTMLWriter.__JComGetGUID());
        assertEquals("Msxml", XMLDocument.__JComGetGUID());
    }

    public static class WithConstructor {
        public boolean constructed = true;
    }

    public static class WithoutDefaultConstructor {
        public boolean constructed;

        public WithoutDefaultConstructor(int x) {
            constructed = true;
        }
    }

    @Test
    public void newObjectRunsTheConstructorOrAllocates() {
        Object a = ProbeObject.__JComNewObj(WithConstructor.class);
        assertTrue(((WithConstructor) a).constructed);
        Object b = ProbeObject.__JComNewObj(WithoutDefaultConstructor.class);
        assertEquals(WithoutDefaultConstructor.class, b.getClass());
        assertFalse("no constructor ran", ((WithoutDefaultConstructor) b).constructed);
    }

    @Test
    public void createStoresTheNewObjectAndReplacesAnEarlierOne() {
        Servers.registerClass(PROBE_OBJECT, IID_DISP_PROBE);
        ProbeObject o = new ProbeObject();
        assertTrue(o.__JComCreateObject(false));
        int first = o.comId;
        assertNotEquals(0, first);
        assertEquals("the proxy owns the only reference", 1, Servers.refs(first));
        assertTrue(o.__JComCreateObject(false));
        assertNotEquals(first, o.comId);
        assertEquals("the first pointer is not released", 1, Servers.refs(first));
        Servers.release(first);
        o.release();
    }

    @Test
    public void failedCreateThrowsAndKeepsTheEarlierPointer() {
        ProbeObject o = new ProbeObject();
        o.comId = 1234;
        JComException e = expect(JComException.class, () -> o.__JComCreateObject(false));
        assertEquals(REGDB_E_CLASSNOTREG, e.hresult);
        assertNull(e.description);
        e = expect(JComException.class, () -> o.__JComCreateObject(true));
        assertEquals("no running instance", MK_E_UNAVAILABLE, e.hresult);
        assertEquals(1234, o.comId);
    }

    @Test
    public void createActiveTakesTheRunningInstance() {
        int running = Servers.newRecorder(new String[0]);
        Servers.registerActive(PROBE_OBJECT, running);
        ProbeObject o = new ProbeObject();
        assertTrue(o.__JComCreateObject(true));
        assertEquals(running, o.comId);
        assertEquals("registry, test and proxy", 3, Servers.refs(running));
        o.release();
        Servers.registerActive(PROBE_OBJECT, 0);
        Servers.release(running);
    }

    @Test
    public void fatalConditionDuringCreateRaisesNothingMore() {
        Servers.registerClass(PROBE_OBJECT, new String[0], true);
        ProbeObject o = new ProbeObject();
        IllegalStateException e = expect(IllegalStateException.class, () -> o.__JComCreateObject(false));
        assertEquals("fatal condition raised by the factory", e.getMessage());
        assertEquals(0, o.comId);
    }

    @Test
    public void loadQueriesForTheInterfaceAndFallsBackToDispatchWhenAllowed() {
        int answers = Servers.newRecorder(new String[] {IID_DISP_PROBE});
        int dispatchOnly = Servers.newRecorder(new String[0]);
        JComObject a = bind(JComObject.class, answers);
        JComObject d = bind(JComObject.class, dispatchOnly);

        IDispProbe p = new IDispProbe();
        assertTrue(p.__JComLoad(a, false));
        assertEquals(answers, p.comId);
        assertEquals("the query's reference belongs to the proxy", 3, Servers.refs(answers));
        p.release();

        p.comId = 99;
        JComException e = expect(JComException.class, () -> p.__JComLoad(d, false));
        assertEquals(E_NOINTERFACE, e.hresult);
        assertEquals("unchanged", 99, p.comId);

        assertTrue(p.__JComLoad(d, true));
        assertEquals(dispatchOnly, p.comId);
        p.release();

        a.release();
        d.release();
        Servers.release(answers);
        Servers.release(dispatchOnly);
    }

    @Test
    public void loadFailsQuietlyWhenBothQueriesFail() {
        int probe = Servers.newProbe(new String[0]);  // answers neither the interface nor IDispatch
        JComObject o = bind(JComObject.class, probe);
        IDispProbe p = new IDispProbe();
        assertFalse(p.__JComLoad(o, true));
        assertEquals(0, p.comId);
        o.release();
        Servers.release(probe);
    }

    @Test
    public void earlyBoundInterfaceNeverFallsBackToDispatch() {
        int dispatchOnly = Servers.newRecorder(new String[0]);
        JComObject d = bind(JComObject.class, dispatchOnly);
        IProbe p = new IProbe();
        assertFalse("an IDispatch pointer lacks the early-bound slots", p.__JComLoad(d, true));
        assertEquals(0, p.comId);
        JComException e = expect(JComException.class, () -> p.__JComLoad(d, false));
        assertEquals(E_NOINTERFACE, e.hresult);
        d.release();
        Servers.release(dispatchOnly);
    }

    @Test
    public void eventInterfaceLoadNeverThrows() {
        int plain = Servers.newRecorder(new String[0]);
        JComObject o = bind(JComObject.class, plain);
        int probe = Servers.newProbe(new String[0]);
        JComObject neither = bind(JComObject.class, probe);
        XMLDOMDocumentEvents ev = new XMLDOMDocumentEvents();
        assertFalse(ev.__JComLoad(o, false));
        assertFalse(ev.__JComLoad(neither, true));
        assertFalse(ev.__JComLoad(null, false));
        assertEquals(0, ev.comId);
        assertTrue("the fallback to IDispatch is taken when allowed", ev.__JComLoad(o, true));
        assertEquals(plain, ev.comId);
        ev.release();
        o.release();
        neither.release();
        Servers.release(plain);
        Servers.release(probe);
    }

    @Test
    public void fatalConditionAfterTheFirstQueryStopsTheLoad() {
        int obj = Servers.newRecorder(new String[0]);
        JComObject o = bind(JComObject.class, obj);
        Servers.replyFatalQuery(obj, true);
        int before = Servers.queries(obj);
        IDispProbe p = new IDispProbe();
        expect(IllegalStateException.class, () -> p.__JComLoad(o, true));
        assertEquals("IDispatch was not tried", before + 1, Servers.queries(obj));
        assertEquals(0, p.comId);
        Servers.replyFatalQuery(obj, false);
        o.release();
        Servers.release(obj);
    }

    @Test
    public void loadFromANullOrUnsetProxy() {
        IDispProbe p = new IDispProbe();
        expectNpe("Argument 1 is null", () -> p.__JComLoad(null, true));
        JComException e = expect(JComException.class, () -> p.__JComLoad(new JComObject(), false));
        assertEquals(E_POINTER, e.hresult);
    }
}
