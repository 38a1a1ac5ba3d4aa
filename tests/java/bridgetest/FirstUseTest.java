package bridgetest;

import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.Test;

/**
 * Threads that first use the proxies at the same moment never hang the JVM: FirstUse in JVMs of its own, in a fresh
 * JVM (the runtime's classes not yet initialised) and over fresh copies of both libraries, round after round.
 */
public class FirstUseTest {
    static final long TIMEOUT_SECONDS = FirstUse.WATCHDOG_SECONDS + 30;

    @Test
    public void threadsFirstUsingBothLibrariesInAFreshJvmNeverHang() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(4);
        try {
            List<Future<String>> runs = new ArrayList<>();
            for (int i = 0; i < 8; i++) runs.add(pool.submit(() -> ChildJvm.run(FirstUse.class, TIMEOUT_SECONDS, "fresh")));
            for (Future<String> run : runs) assertTrue(run.get().contains("OK"));
        } finally {
            pool.shutdown();
        }
    }

    @Test
    public void threadsFirstUsingFreshCopiesOfBothLibrariesNeverHang() throws Exception {
        assertTrue(ChildJvm.run(FirstUse.class, TIMEOUT_SECONDS, "rounds", "30").contains("OK"));
    }
}
