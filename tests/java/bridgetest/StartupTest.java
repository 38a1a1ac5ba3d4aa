package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.msxml4.DOMDocument26;
import com.msxml4.DOMDocument30;
import com.msxml4.DOMDocument40;
import comstandin.Servers;
import dovedo.JComException;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Start-up of the XML bridge in a JVM of its own: one lookup name is registered before the library loads, so its
 * class takes the registered CLSID while every other class keeps its built-in one.
 */
public class StartupTest {
    static final String REGISTERED = "{0BADF00D-0000-4000-8000-000000000004}";
    static final String DOMDOCUMENT30_BUILTIN = "{F5078F32-C551-11D3-89B9-0000F81FE221}";
    static int attachesBeforeLoad;

    @BeforeClass
    public static void loadAfterRegistering() throws Exception {
        attachesBeforeLoad = Fixture.loadAfterRegistering("Msxml2.DOMDocument.4", REGISTERED, DOMDOCUMENT30_BUILTIN,
                "com.msxml4.DOMDocument40");
    }

    @Test
    public void lookupNamesAreAskedInClassOrder() {
        List<String> names = Arrays.asList(Servers.lookups());
        assertEquals(39, names.size());
        assertEquals("Msxml2.DOMDocument", names.get(0));
        assertEquals("Msxml2.DOMDocument.2", names.get(1));
        assertEquals("Msxml2.DOMDocument.4", names.get(3));
        assertTrue("two parts stand as they are", names.contains("Msxml2.XMLHTTP"));
        assertTrue(names.contains("Msxml2.SAXXMLReader.4"));
        assertEquals("one part stands as it is", "Msxml", names.get(38));
        assertEquals("MXHTMLWriter40 is the only HTML writer looked up", 1,
                names.stream().filter(n -> n.contains("MXHTMLWriter")).count());
        assertEquals("Msxml2.MXNamespaceManager.4", names.get(37));
    }

    @Test
    public void successfulLookupReplacesTheBuiltInClsid() {
        DOMDocument40 d = new DOMDocument40();
        assertTrue("created under the registered CLSID", d.__JComCreateObject(false));
        d.release();
    }

    @Test
    public void failedLookupKeepsTheBuiltInClsid() {
        DOMDocument30 d = new DOMDocument30();
        assertTrue(d.__JComCreateObject(false));
        d.release();
        JComException e = expect(JComException.class, () -> new DOMDocument26().__JComCreateObject(false));
        assertEquals(0x80040154, e.hresult);
    }

    @Test
    public void tablesReachTheRuntimeAtLoad() {
        Map<String, String> log = runtimeLog();
        assertEquals("1", log.get("initDllCalls"));
        assertEquals("1", log.get("initDllVersion"));
        assertEquals("77", log.get("iidMapCount"));
        assertEquals("{E15C1BAF-AFB3-4D60-8C36-19A8C45DEFED} com/msxml4/ISAXDTDHandler", log.get("iidMap.1"));
        assertEquals("{2933BF80-7B36-11D2-B20E-00C04F983E60} com/msxml4/IXMLDOMNode", log.get("iidMap.27"));
        assertEquals("{373984C8-B845-449B-91E7-45AC83036ADE} com/msxml4/IXMLDOMSchemaCollection",
                log.get("iidMap.77"));
        assertEquals("{F5078F18-C551-11D3-89B9-0000F81FE221} 4 0 0", log.get("typeLib"));
        assertEquals("1", log.get("recordCount"));
        assertEquals("0 32 com/msxml4/_xml_error 8", log.get("record.1"));
        String[] fields = {
            "23 0 _nLine _nLine I I 0",
            "8 4 _pchBuf _pchBuf Ljava/lang/String; java/lang/String 0",
            "23 8 _cchBuf _cchBuf I I 0",
            "23 12 _ich _ich I I 0",
            "8 16 _pszFound _pszFound Ljava/lang/String; java/lang/String 0",
            "8 20 _pszExpected _pszExpected Ljava/lang/String; java/lang/String 0",
            "19 24 _reserved1 _reserved1 I I 0",
            "19 28 _reserved2 _reserved2 I I 0",
        };
        for (int i = 0; i < fields.length; ++i) assertEquals(fields[i], log.get("record.1.field." + (i + 1)));
    }

    @Test
    public void threadAttachIsAnnouncedWithoutEnvironment() {
        assertEquals("the loading thread is not announced", attachesBeforeLoad,
                Integer.parseInt(runtimeLog().get("initThreadNullEnv")));
        Servers.deliverThreadAttach();
        assertEquals(attachesBeforeLoad + 1, Integer.parseInt(runtimeLog().get("initThreadNullEnv")));
    }
}
