package bridgetest;

import static org.junit.Assert.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.Test;

/**
 * Threads that first use the proxies at the same moment never hang the JVM: FirstUse in JVMs of its own, in a fresh
 * JVM (the runtime's classes not yet initialised) and over fresh copies of both libraries, round after round. A run
 * passes when its JVM ends with status 0, which FirstUse gives only when nothing hung and the libraries then worked.
 */
public class FirstUseTest {
    static final long TIMEOUT_SECONDS = FirstUse.WATCHDOG_SECONDS + 30;
    static final int RUNS = 8;

    @Test
    public void threadsFirstUsingBothLibrariesInAFreshJvmNeverHang() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(4);
        List<String> failed = new ArrayList<>();
        try {
            List<Future<String>> runs = new ArrayList<>();
            for (int i = 0; i < RUNS; i++) runs.add(pool.submit(() -> ChildJvm.run(FirstUse.class, TIMEOUT_SECONDS, "fresh")));
            for (int i = 0; i < RUNS; i++) {
                try {
                    runs.get(i).get();
                } catch (ExecutionException e) {
                    String message = String.valueOf(e.getCause().getMessage());
                    failed.add("run " + i + ": " + message.substring(0, Math.min(200, message.length())));
                }
            }
        } finally {
            pool.shutdown();
        }
        assertEquals(failed.size() + " of " + RUNS + " runs failed (their output is above)", List.of(), failed);
    }

    @Test
    public void threadsFirstUsingFreshCopiesOfBothLibrariesNeverHang() throws Exception {
        ChildJvm.run(FirstUse.class, TIMEOUT_SECONDS, "rounds", "30");
    }
}
