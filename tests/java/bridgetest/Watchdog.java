package bridgetest;

import java.util.Map;

/**
 * Ends a test JVM that still runs after its time: prints "HANG: " with what it was doing and every thread's stack,
 * then halts with status 3. Uses nothing but the JDK, so that a program started from a directory can arm it before
 * its class path's jars are opened.
 */
final class Watchdog {
    private Watchdog() {}

    static final long SECONDS = 60;
    static volatile String progress = "the start";

    static void arm(String what) {
        Thread dog = new Thread(() -> {
            try {
                Thread.sleep(SECONDS * 1000);
            } catch (InterruptedException e) {
                return;
            }
            StringBuilder b = new StringBuilder("HANG: " + what + " still runs after " + SECONDS + " s, in "
                    + progress + "; the threads' stacks:\n");
            for (Map.Entry<Thread, StackTraceElement[]> e : Thread.getAllStackTraces().entrySet()) {
                b.append('"').append(e.getKey().getName()).append("\" ").append(e.getKey().getState()).append('\n');
                for (StackTraceElement f : e.getValue()) b.append("    at ").append(f).append('\n');
            }
            System.out.println(b);
            System.out.flush();
            Runtime.getRuntime().halt(3);
        }, "watchdog");
        dog.setDaemon(true);
        dog.start();
    }
}
