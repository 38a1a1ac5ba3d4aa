package bridgetest;

import static org.junit.Assert.assertEquals;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.Test;

/**
 * Libraries load, and threads first use the proxies, without the JVM ever hanging, each case in JVMs of its own. A
 * run passes when its JVM ends with status 0, which its program (FirstUse, DirectoryLoad, FirstLoad) gives only when
 * nothing hung and the libraries then made what they should.
 */
public class FirstUseTest {
    static final long TIMEOUT_SECONDS = Watchdog.SECONDS + 30;
    static final int RUNS = 8;

    /** Runs the JVMs four at a time; fails naming every run that failed (their output is above). */
    static void runAll(List<Callable<String>> runs) throws InterruptedException {
        ExecutorService pool = Executors.newFixedThreadPool(4);
        List<String> failed = new ArrayList<>();
        try {
            List<Future<String>> started = new ArrayList<>();
            for (Callable<String> run : runs) started.add(pool.submit(run));
            for (int i = 0; i < started.size(); i++) {
                try {
                    started.get(i).get();
                } catch (ExecutionException e) {
                    String message = String.valueOf(e.getCause().getMessage());
                    failed.add("run " + i + ": " + message.substring(0, Math.min(200, message.length())));
                }
            }
        } finally {
            pool.shutdown();
        }
        assertEquals(failed.size() + " of " + runs.size() + " runs failed (their output is above)", List.of(), failed);
    }

    static String classPath() {
        return System.getProperty("java.class.path");
    }

    @Test
    public void threadsFirstUsingBothLibrariesInAFreshJvmNeverHang() throws Exception {
        List<Callable<String>> runs = new ArrayList<>();
        for (int i = 0; i < RUNS; i++) runs.add(() -> ChildJvm.run(FirstUse.class, TIMEOUT_SECONDS, "fresh"));
        runAll(runs);
    }

    @Test
    public void threadsFirstUsingFreshCopiesOfBothLibrariesNeverHang() throws Exception {
        ChildJvm.run(FirstUse.class, TIMEOUT_SECONDS, "rounds", "30");
    }

    /**
     * The application's own class, from a directory ahead of the jars, loads each bridge library and the runtime
     * while threads first load classes from jars that nothing has opened: three JVMs a library.
     */
    @Test
    public void theApplicationsClassLoadsEachLibraryWhileThreadsFirstOpenTheJars() throws Exception {
        Path directory = Files.createTempDirectory("first-load");
        try {
            for (Class<?> c : new Class<?>[] {DirectoryLoad.class, Watchdog.class, Race.class}) {
                String file = c.getName().replace('.', '/') + ".class";
                Path target = directory.resolve(file);
                Files.createDirectories(target.getParent());
                try (InputStream in = c.getClassLoader().getResourceAsStream(file)) {
                    Files.copy(in, target);
                }
            }
            String cp = directory + File.pathSeparator + classPath();
            List<Callable<String>> runs = new ArrayList<>();
            for (String library : new String[] {BridgeLoader.DOM, BridgeLoader.TEXT, "DOVedoLib18"})
                for (int i = 0; i < 3; i++)
                    runs.add(() -> ChildJvm.run(List.of(), cp, DirectoryLoad.class, TIMEOUT_SECONDS, library));
            runAll(runs);
        } finally {
            removeTree(directory);
        }
    }

    /**
     * The ways of loading a library, each in a fresh JVM (JVM options, FirstLoad's mode): through method handles, the
     * JDK's hidden frames shown or not; by a copy's proxy in a loader of its own, exceptions' stack traces off or cut
     * short; under a security manager that grants library loads and reads alone; by a class of a javax. package in a
     * loader of its own; on a pool thread; while another thread holds the monitor of a loader that is not parallel
     * capable. Each checks that the objects made are of the loading side's classes.
     */
    @Test
    public void eachWayOfLoadingALibraryGivesTheLoadingSidesClasses() throws Exception {
        Path policy = Files.createTempFile("library-loads", ".policy");
        try {
            Files.writeString(policy, "grant {\n"
                    + "    permission java.lang.RuntimePermission \"loadLibrary.*\";\n"
                    + "    permission java.util.PropertyPermission \"*\", \"read\";\n"
                    + "    permission java.io.FilePermission \"<<ALL FILES>>\", \"read\";\n"
                    + "};\n");
            List<String> secured = List.of("-Djava.security.manager", "-Djava.security.policy==" + policy);
            Object[][] ways = {
                {List.of(), "handle"},
                {List.of("-XX:+UnlockDiagnosticVMOptions", "-XX:+ShowHiddenFrames"), "handle"},
                {List.of("-XX:-StackTraceInThrowable"), "loader"},
                {List.of("-XX:MaxJavaStackTraceDepth=10"), "loader"},
                {secured, "secured"},
                {List.of(), "javax"},
                {List.of(), "pool"},
                {List.of(), "monitor"},
            };
            List<Callable<String>> runs = new ArrayList<>();
            for (Object[] way : ways) {
                @SuppressWarnings("unchecked")
                List<String> options = (List<String>) way[0];
                runs.add(() -> ChildJvm.run(options, classPath(), FirstLoad.class, TIMEOUT_SECONDS, (String) way[1]));
            }
            runAll(runs);
        } finally {
            Files.deleteIfExists(policy);
        }
    }

    /** The runtime's classes lack a member it looks up at first use: each call that needs it fails clearly. */
    @Test
    public void aFailedFirstUseLookupFailsEachCallThatNeedsIt() throws Exception {
        String lacking = System.getProperty("bridgetest.lackingDovedo");
        ChildJvm.run(List.of(), lacking + File.pathSeparator + classPath(), FirstLoad.class, TIMEOUT_SECONDS,
                "lookup");
    }

    static void removeTree(Path top) throws IOException {
        try (var paths = Files.walk(top)) {
            for (Path p : (Iterable<Path>) paths.sorted((a, b) -> b.compareTo(a))::iterator) Files.delete(p);
        }
    }
}
