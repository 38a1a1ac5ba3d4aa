package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import comstandin.Servers;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import org.junit.Test;
import probe.IDispProbe;
import probe.ProbeKind;

/**
 * The runtime looks each proxy and enumeration class up once: threads that make the first objects of a class at the
 * same moment all get objects of that class. Runs in a JVM of its own, so that every lookup here is a first one.
 */
public class ClassCacheTest {
    @Test
    public void threadsMakingTheFirstObjectsOfAClassAtOnceAllGetThatClass() throws Exception {
        Leaks leaks = new Leaks();
        int rec = Servers.newRecorder(new String[0]);
        int result = Servers.newRecorder(new String[0]);
        int kinds = Servers.newRecorder(new String[0]);
        IDispProbe d = bind(IDispProbe.class, rec), k = bind(IDispProbe.class, kinds);
        List<String> problems = Collections.synchronizedList(new ArrayList<>());
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> threads = new ArrayList<>();
        try (dovedo.JComVariant answer = objVariant(result);
                dovedo.JComVariant seven = new dovedo.JComVariant(7)) {
            Servers.reply(rec, 0, answer);
            Servers.reply(kinds, 0, seven);
            Servers.release(result);  // the variant and the recorder's reply hold it now
            for (int t = 0; t < 8; t++) {
                Thread thread = new Thread(() -> {
                    try {
                        start.await();
                        for (int i = 0; i < 200; i++) {
                            IDispProbe p = d.getIfc();
                            if (p == null || p.getClass() != IDispProbe.class || p.comId != result)
                                problems.add("interface result " + p);
                            else p.release();
                            Object kind = k.getKind();
                            if (!new ProbeKind(7).equals(kind)) problems.add("enumeration result " + kind);
                        }
                    } catch (Throwable e) {
                        problems.add(e.toString());
                    }
                });
                thread.start();
                threads.add(thread);
            }
            start.countDown();
            for (Thread thread : threads) thread.join();
        }
        Servers.reply(rec, 0, null);
        d.release();
        k.release();
        Servers.release(rec);
        Servers.release(kinds);
        assertEquals(Collections.emptyList(), problems);
        leaks.check();
    }
}
