package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.vrelmo.sorvendaeditctrl2.AlertSet;
import com.vrelmo.sorvendaeditctrl2.ExternalDispatch;
import com.vrelmo.sorvendaeditctrl2.IQelEditorCtrlDispatch;
import com.vrelmo.sorvendaeditctrl2.QelEditorCtrl;
import com.vrelmo.sorvendaeditctrl2.QelEditorDocument;
import com.vrelmo.sorvendaeditctrl2.QelEditorDocumentSet;
import com.vrelmo.sorvendaeditctrl2.ScriptEngine;
import com.vrelmo.sorvendaeditctrl2.Util;
import com.vrelmo.sorvendaeditctrl2.WebBrowserSet;
import com.vrelmo.sorvendaeditctrl2.alert;
import comstandin.Call;
import comstandin.Servers;
import dovedo.JComException;
import dovedo.JComObject;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Start-up of the editor control bridge in a JVM of its own: its class tables reach the runtime, the six lookup
 * names are asked in class order (one of them registered before the library loads), and every proxy class of the
 * interface map refuses its parameterless members while unbound.
 */
public class TextbridgeStartupTest {
    static final String PKG = "com.vrelmo.sorvendaeditctrl2.";
    static final String UTIL_REGISTERED = "{0BADF00D-0000-4000-8000-00000000000B}";
    static final String QELEDITORDOCUMENT_BUILTIN = "{AAAA0DA1-1908-43A7-8D4A-422FBA0BC3E1}";
    static int attachesBeforeLoad;

    /** The interface map in its order: name, IID, number of member natives of the proxy class. */
    static final Object[][] MAP = {
        {"IQelEditorCtrl", "{AAAA0DA1-0054-449D-BAE6-6B66EA2AA2DF}", 117},
        {"IQelEditorCtrlDispatch", "{AAAA0DA1-0054-449D-BDE6-6B66EA2AA2DD}", 202},
        {"IQelEditorCtrl618", "{AAAA0DA1-0054-449D-BAE6-6B66EA2AA2DD}", 124},
        {"ITextRange", "{AAAA0DA1-42BE-4FDD-8232-85AFD25EA3C1}", 70},
        {"IAlert", "{03BC2196-D590-413E-B36F-D5DF494668BD}", 8},
        {"IQelEditorDocumentSet", "{AAAA0DA1-B1EC-494D-958F-1C6EE0769CE3}", 4},
        {"ITextPointer", "{AAAA0DA1-42BE-4FDD-8232-85AFD35EA3C1}", 62},
        {"IChangeLogReader", "{AAAA0DA1-6DA5-49E2-874D-207FF3753793}", 13},
        {"IExternalDispatch", "{AAAA0DA1-B6D3-47E3-856E-7496D743E096}", 1},
        {"IScriptEngine", "{0C5101EB-9D3D-42DF-B2E5-D7D85E0FC393}", 2},
        {"IAudioPlayer", "{AAAA0DA1-0054-449D-B9E6-6B66EA2AA2DE}", 32},
        {"IAlertSet", "{1C0C8642-45AA-46C6-BAC7-2A8CFF4D0AE2}", 4},
        {"IQelEditorDocument", "{AAAA0DA1-42BE-4FDD-8232-85AFD15EA3C1}", 50},
        {"IWebBrowserSet", "{AAAA0DA1-034B-49AF-9AEA-20823522A06B}", 3},
        {"IUtil", "{AAAA0DA1-11F2-4FEC-8BF2-B7EFC9D5B604}", 3},
        {"ITextRangeIterator", "{AAAA0DA1-42BA-4FDD-8232-85BFD45EA3C1}", 3},
    };

    @BeforeClass
    public static void loadAfterRegistering() throws Exception {
        attachesBeforeLoad = Fixture.loadAfterRegistering("SorvendaEditCtrl2.Util", UTIL_REGISTERED,
                QELEDITORDOCUMENT_BUILTIN, PKG + "QelEditorCtrl");
    }

    @Test
    public void theSixLookupNamesAreAskedInClassOrder() {
        assertEquals(Arrays.asList("SorvendaEditCtrl2.WebBrowserSet", "SorvendaEditCtrl2.QelEditorCtrl",
                "SorvendaEditCtrl2.Util", "SorvendaEditCtrl2.ScriptEngine", "SorvendaEditCtrl2.AlertSet",
                "SorvendaEditCtrl2.Alert"), Arrays.asList(Servers.lookups()));
    }

    @Test
    public void theInterfaceMapReachesTheRuntimeAndNoRecordTypes() {
        Map<String, String> log = runtimeLog();
        assertEquals("1", log.get("initDllCalls"));
        assertEquals("1", log.get("initDllVersion"));
        assertEquals("16", log.get("iidMapCount"));
        for (int i = 0; i < MAP.length; ++i)
            assertEquals(MAP[i][1] + " com/vrelmo/sorvendaeditctrl2/" + MAP[i][0], log.get("iidMap." + (i + 1)));
        assertNull("no entry beyond the sixteenth", log.get("iidMap.17"));
        assertNull("no type library is registered", log.get("typeLib"));
        assertEquals("0", log.get("recordCount"));
    }

    @Test
    public void guidTextsAreTheProgIdsOrTheBracedClsids() {
        assertEquals("SorvendaEditCtrl2.WebBrowserSet.1", WebBrowserSet.__JComGetGUID());
        assertEquals("SorvendaEditCtrl2.QelEditorCtrl.1", QelEditorCtrl.__JComGetGUID());
        assertEquals(QELEDITORDOCUMENT_BUILTIN, QelEditorDocument.__JComGetGUID());
        assertEquals("{AAAA0DA1-FEF5-4F08-8014-306ED27BE147}", QelEditorDocumentSet.__JComGetGUID());
        assertEquals("{AAAA0DA1-52F1-4AF9-AEAE-37EA446A7D15}", ExternalDispatch.__JComGetGUID());
        assertEquals("the registered lookup leaves the text alone", "SorvendaEditCtrl2.Util.1", Util.__JComGetGUID());
        assertEquals("SorvendaEditCtrl2.ScriptEngine.1", ScriptEngine.__JComGetGUID());
        assertEquals("SorvendaEditCtrl2.AlertSet.1", AlertSet.__JComGetGUID());
        assertEquals("SorvendaEditCtrl2.Alert.1", alert.__JComGetGUID());
    }

    @Test
    public void aSuccessfulLookupReplacesTheBuiltInClsid() {
        Util u = new Util();
        assertTrue("created under the registered CLSID", u.__JComCreateObject(false));
        u.release();
        QelEditorDocument d = new QelEditorDocument();
        assertTrue("a class without lookup name keeps its CLSID", d.__JComCreateObject(false));
        d.release();
        JComException e = expect(JComException.class, () -> new alert().__JComCreateObject(false));
        assertEquals("the built-in CLSID of alert is not registered", 0x80040154, e.hresult);
    }

    @Test
    public void onlyTheControlIsAnEventSource() throws Exception {
        assertNull("another library's event class", new QelEditorCtrl().__RemoteEventAdd("com.msxml4.XMLDOMDocumentEvents"));
        assertNull("the slash form", new QelEditorCtrl().__RemoteEventAdd("com/vrelmo/sorvendaeditctrl2/_IQelEditorEvents"));
        for (Class<?> c : new Class<?>[] {WebBrowserSet.class, QelEditorDocument.class, QelEditorDocumentSet.class,
                 ExternalDispatch.class, Util.class, ScriptEngine.class, AlertSet.class, alert.class}) {
            for (Method m : c.getDeclaredMethods())
                assertNotEquals(c.getSimpleName(), "__RemoteEventAdd", m.getName());
        }
    }

    /** Zero, false or null for each parameter: an unbound proxy refuses the call before it looks at any. */
    static Object[] defaultArguments(Method m) {
        Class<?>[] types = m.getParameterTypes();
        Object[] args = new Object[types.length];
        for (int i = 0; i < types.length; ++i) {
            if (types[i] == int.class) args[i] = 0;
            else if (types[i] == boolean.class) args[i] = false;
            else if (types[i] == float.class) args[i] = 0.0f;
            else if (types[i] == double.class) args[i] = 0.0;
        }
        return args;
    }

    @Test
    public void unboundProxiesRefuseEveryMember() throws Exception {
        int total = 0;
        for (Object[] row : MAP) {
            Class<?> cls = Class.forName(PKG + row[0]);
            JComObject proxy = (JComObject) cls.getDeclaredConstructor().newInstance();
            List<Method> members = new ArrayList<>();
            for (Method m : cls.getDeclaredMethods())
                if (Modifier.isNative(m.getModifiers()) && !m.getName().startsWith("__")) members.add(m);
            assertEquals(row[0] + " members", row[2], members.size());
            for (Method m : members) {
                String what = row[0] + "." + m.getName() + Arrays.toString(m.getParameterTypes());
                try {
                    Object result = m.invoke(proxy, defaultArguments(m));
                    fail(what + " returned " + result);
                } catch (InvocationTargetException e) {
                    assertEquals(what, NullPointerException.class, e.getCause().getClass());
                    assertEquals(what, "Uninitialized JComObject", e.getCause().getMessage());
                }
            }
            total += members.size();
        }
        assertEquals("425 late-bound and 273 early-bound members", 698, total);
    }

    static final String LIB = "libtextbridge.so";
    static final String X = "Java_com_vrelmo_sorvendaeditctrl2_";

    @Test
    public void earlyBoundMembersReturnTheFailureValueOfTheirResultWhileUnbound() {
        Object[][] rows = {
            {"IQelEditorCtrl", "getEditable", 'Z', 0},
            {"IQelEditorCtrl", "getConfidenceThreshold", 'D', 0.0},
            {"IQelEditorCtrl", "GetDocumentSet", 'L', null},
            {"IQelEditorCtrl618", "GetCursorPos", 'I', 0},
            {"IQelEditorCtrl618", "GetSelectionAsNormal", 'L', null},
            {"IAudioPlayer", "getPlaybackVolume", 'F', 0.0f},
            {"IAudioPlayer", "GetAvailablePlaybackDevices", 'L', null},
        };
        for (Object[] row : rows) {
            Object proxy = newProxy((String) row[0]);
            Object[] r = Servers.callRaw(LIB, X + row[0] + "_" + row[1], (Character) row[2], proxy);
            assertEquals(row[0] + "." + row[1], row[3], r[0]);
            assertEquals("Uninitialized JComObject", ((Throwable) r[1]).getMessage());
        }
    }

    @Test
    public void lateBoundMembersReturnTheFailureValueOfTheirResult() {
        Leaks leaks = new Leaks();
        int rec = Servers.newRecorder(new String[0]);
        IQelEditorCtrlDispatch d = bind(IQelEditorCtrlDispatch.class, rec);
        String c = X + "IQelEditorCtrlDispatch_";
        checkFailureValues(LIB, new Object[][] {
            {c + "getPlaybackSpeed", 'F', 0.0f},
            {c + "getConfidenceThreshold", 'D', 0.0},
            {c + "GetDocumentSet", 'L', null},
            {c + "SaveDocumentSet", 'L', null},
            {c + "IsBold", 'Z', 0},
            {c + "GetCursorPos", 'I', 0},
            {X + "IChangeLogReader_getPlayerSpeed", 'F', 0.0f},
            {X + "ITextRange_GetQelFragment", 'L', null},
        }, new IQelEditorCtrlDispatch(), d, rec);
        d.release();
        assertEquals(1, Servers.refs(rec));
        Servers.release(rec);
        leaks.check();
    }

    static Object newProxy(String name) {
        try {
            return Class.forName(PKG + name).getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    @Test
    public void intParametersTravelUnderTheirMarkedVariantTypes() {
        Leaks leaks = new Leaks();
        int rec = Servers.newRecorder(new String[0]);
        IQelEditorCtrlDispatch d = bind(IQelEditorCtrlDispatch.class, rec);

        d.setMediaReferenceOffset(-1);
        Call c = Servers.lastCall(rec);
        assertEquals(13, c.dispid);
        assertEquals(PUT, c.flags);
        assertArrayEquals(new int[] {-3}, c.named);
        assertEquals(VT_UI4, c.vt[0]);
        assertEquals(-1, c.intArg(0));

        d.SetPlaybackPos(-1);
        c = Servers.lastCall(rec);
        assertEquals(28, c.dispid);
        assertEquals(METHOD, c.flags);
        assertEquals(VT_I4, c.vt[0]);
        assertEquals(-1, c.intArg(0));

        d.SetActiveDocument(-1);
        c = Servers.lastCall(rec);
        assertEquals(47, c.dispid);
        assertEquals(VT_INT, c.vt[0]);
        assertEquals(-1, c.intArg(0));

        d.ReplaceAudioWithBeep(1, 2, 3, 4);
        c = Servers.lastCall(rec);
        assertEquals(255, c.dispid);
        assertEquals(4, c.cArgs);
        assertArrayEquals("last Java argument first", new int[] {VT_INT, VT_INT, VT_INT, VT_INT}, c.vt);
        assertEquals(4, c.intArg(0));
        assertEquals(1, c.intArg(3));

        d.setPlaybackVolume(0.5f);
        c = Servers.lastCall(rec);
        assertEquals(85, c.dispid);
        assertEquals(PUT, c.flags);
        assertEquals(VT_R4, c.vt[0]);
        assertEquals(0.5f, c.floatArg(0), 0.0f);

        d.release();
        assertEquals(1, Servers.refs(rec));
        Servers.release(rec);
        leaks.check();
    }

    @Test
    public void threadAttachIsAnnouncedWithoutEnvironment() {
        assertEquals("the loading thread is not announced", attachesBeforeLoad,
                Integer.parseInt(runtimeLog().get("initThreadNullEnv")));
        Servers.deliverThreadAttach();
        assertEquals(attachesBeforeLoad + 1, Integer.parseInt(runtimeLog().get("initThreadNullEnv")));
    }
}
