package bridgetest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.fail;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A program run in a JVM of its own, with this JVM's options (checked JNI, the library path) and class path. What it
 * prints goes to this JVM's output too, so that the checks on the test's output see it. A JVM that outlives its time
 * has its threads' stacks printed (SIGQUIT) and is ended, and the test fails with what it printed.
 */
final class ChildJvm {
    private ChildJvm() {}

    /** Runs main with args; answers what it printed once it ended with status 0, else fails with that. */
    static String run(Class<?> main, long timeoutSeconds, String... args) throws IOException, InterruptedException {
        return run(List.of(), System.getProperty("java.class.path"), main, timeoutSeconds, args);
    }

    /** The same with `options` after this JVM's own, and the class path `classPath`. */
    static String run(List<String> options, String classPath, Class<?> main, long timeoutSeconds, String... args)
            throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("java.home") + "/bin/java");
        command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
        command.addAll(options);
        command.add("-cp");
        command.add(classPath);
        command.add(main.getName());
        command.addAll(List.of(args));
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        Thread reader = new Thread(() -> copy(p.getInputStream(), out));
        reader.start();
        boolean ended = p.waitFor(timeoutSeconds, TimeUnit.SECONDS);
        if (!ended) {
            new ProcessBuilder("kill", "-QUIT", Long.toString(p.pid())).start().waitFor();
            p.waitFor(5, TimeUnit.SECONDS);
            p.destroyForcibly().waitFor();
        }
        reader.join();
        String printed = out.toString(StandardCharsets.UTF_8);
        String name = String.join(" ", options) + (options.isEmpty() ? "" : " ") + main.getSimpleName() + " "
                + String.join(" ", args);
        System.out.println("--- " + name + " ---\n" + printed);
        if (!ended) fail(name + " still ran after " + timeoutSeconds + " s; its threads' stacks:\n" + printed);
        assertEquals(name + " printed:\n" + printed, 0, p.exitValue());
        return printed;
    }

    private static void copy(InputStream in, ByteArrayOutputStream out) {
        byte[] buffer = new byte[8192];
        try (in) {
            for (int n; (n = in.read(buffer)) > 0;) {
                synchronized (out) {
                    out.write(buffer, 0, n);
                }
            }
        } catch (IOException e) {
            // the JVM ended: what it printed is all there is
        }
    }
}
