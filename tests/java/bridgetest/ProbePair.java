package bridgetest;

import static bridgetest.Fixture.*;

import comstandin.Servers;
import org.junit.After;
import org.junit.Before;
import probe.IDispProbe;
import probe.IProbe;

/** Tests against a dispatch recorder (d, rec) and a probe object (v, probeObj), each released and leak-checked after. */
public abstract class ProbePair {
    Leaks leaks;
    int rec, probeObj;
    IDispProbe d;
    IProbe v;

    @Before
    public void bindProbes() {
        leaks = new Leaks();
        rec = Servers.newRecorder(new String[0]);
        d = bind(IDispProbe.class, rec);
        probeObj = Servers.newProbe(new String[0]);
        v = bind(IProbe.class, probeObj);
    }

    @After
    public void releaseProbes() {
        closeVariants();
        d.release();
        v.release();
        Servers.release(rec);
        Servers.release(probeObj);
        leaks.check();
    }
}
