package bridgetest;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.BrokenBarrierException;
import java.util.concurrent.CyclicBarrier;

/**
 * Threads released at one moment, each loading one class (and initialising it, where asked), while the calling thread,
 * released with them, runs its own part. Uses nothing but the JDK, so that a program started from a directory can run
 * it before its class path's jars are opened.
 */
final class Race {
    private Race() {}

    static void run(List<String> classes, ClassLoader loader, boolean initialize, Runnable meanwhile)
            throws InterruptedException {
        CyclicBarrier start = new CyclicBarrier(classes.size() + 1);
        List<Throwable> failures = Collections.synchronizedList(new ArrayList<>());
        List<Thread> threads = new ArrayList<>();
        for (String name : classes) {
            Thread t = new Thread(() -> {
                try {
                    start.await();
                    Class.forName(name, initialize, loader);
                } catch (Throwable e) {
                    failures.add(e);
                }
            }, (initialize ? "first use of " : "first load of ") + name);
            t.start();
            threads.add(t);
        }
        try {
            start.await();
        } catch (BrokenBarrierException e) {
            throw new AssertionError("the race's start", e);
        }
        meanwhile.run();
        for (Thread t : threads) t.join();
        if (!failures.isEmpty()) throw new AssertionError("loading the classes: " + failures, failures.get(0));
    }
}
