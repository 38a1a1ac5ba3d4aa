package bridgetest;

import static org.junit.Assert.*;

import com.msxml4.DOMDocument40;
import comstandin.Servers;
import org.junit.Test;

/** The XML bridge loads although no lookup name is registered, and keeps every built-in CLSID. */
public class StartupUnregisteredTest {
    @Test
    public void loadsWithEveryLookupFailing() {
        Servers.registerClass("{88D969C0-F192-11D4-A65F-0040963251E5}");
        DOMDocument40 d = new DOMDocument40();
        assertEquals(39, Servers.lookups().length);
        assertTrue("created under the built-in CLSID", d.__JComCreateObject(false));
        d.release();
    }
}
