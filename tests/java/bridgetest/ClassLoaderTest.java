package bridgetest;

import static org.junit.Assert.*;

import static bridgetest.Fixture.runtimeLog;

import bridgetest.Fixture.Leaks;
import comstandin.Servers;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.io.IOException;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The editor bridge under class loaders of the test's own (BridgeLoader), as an application server or a plug-in host
 * loads it: each loader defines the proxies itself and loads its own copy of the library file, while the runtime and
 * its classes are shared. Runs in a JVM of its own.
 */
public class ClassLoaderTest {
    static final String RANGE = BridgeLoader.RANGE;
    static Path copies;

    @BeforeClass
    public static void makeTheCopiesFolder() throws IOException {
        copies = Files.createTempDirectory("bridge-loaders");
    }

    @AfterClass
    public static void removeCopies() throws IOException {
        BridgeLoader.remove(copies);
    }

    /** A copy of the editor bridge's library file, named `copy`. */
    static Path copy(String copy) throws IOException, InterruptedException {
        return BridgeLoader.copy(copies, BridgeLoader.TEXT, copy);
    }

    /** Collects until the reference is cleared; false when it is not. */
    static boolean collected(WeakReference<?> ref) throws InterruptedException {
        for (int i = 0; i < 200 && ref.get() != null; i++) {
            System.gc();
            Thread.sleep(20);
        }
        return ref.get() == null;
    }

    /** Waits until no more than `count` bridge libraries are loaded, as the JVM unloads a collected loader's. */
    static boolean unloadedDownTo(int count) throws InterruptedException {
        for (int i = 0; i < 200 && Servers.loadedLibraries() > count; i++) {
            System.gc();
            Thread.sleep(20);
        }
        return Servers.loadedLibraries() <= count;
    }

    @Test
    public void twoCopiesInTwoLoadersEachGetTheirOwnClasses() throws Throwable {
        Leaks leaks = new Leaks();
        try (BridgeLoader a = new BridgeLoader(copy("a")); BridgeLoader b = new BridgeLoader(copy("b"))) {
            Class<?> rangeA = a.loadClass(RANGE), rangeB = b.loadClass(RANGE);
            assertNotSame(rangeA, rangeB);
            // Each in turn, twice: the second round is served by what the first one kept.
            for (int round = 0; round < 2; round++) {
                assertSame("round " + round + ", first loader", rangeA, a.run("interfaceResult"));
                assertSame("round " + round + ", second loader", rangeB, b.run("interfaceResult"));
            }
        }
        leaks.check();
    }

    @Test
    public void aCollectedLoadersLibraryLoadsAgainInANewLoader() throws Throwable {
        Leaks leaks = new Leaks();
        Path library = copy("c");
        WeakReference<ClassLoader> first = firstLoaderCall(library);
        for (int i = 0; i < 100 && first.get() != null; i++) {
            System.gc();
            Thread.sleep(20);
        }
        assertNull("the first loader is collected", first.get());
        // The JVM lets the file go once the loader's library is unloaded, which follows the collection.
        Object made = null;
        String refused = null;
        for (int i = 0; i < 100 && made == null; i++) {
            try (BridgeLoader again = new BridgeLoader(library)) {
                made = again.run("interfaceResult");
                assertSame(again.loadClass(RANGE), made);
            } catch (UnsatisfiedLinkError e) {
                refused = e.getMessage();
                System.gc();
                Thread.sleep(20);
            }
        }
        assertNotNull("the library loads again in a new loader: " + refused, made);
        leaks.check();
    }

    static WeakReference<ClassLoader> firstLoaderCall(Path library) throws Throwable {
        BridgeLoader loader = new BridgeLoader(library);
        assertSame(loader.loadClass(RANGE), loader.run("interfaceResult"));
        loader.close();
        return new WeakReference<>(loader);
    }

    /** In client mode, and in server mode where the control's __RemoteEventAdd is the copy's first native. */
    @Test
    public void theFirstObjectMadeOnAServersThreadIsOfTheLoadersClass() throws Throwable {
        Leaks leaks = new Leaks();
        for (String mode : new String[] {"firstObjectOnServersThread", "firstObjectOnServersThreadInServerMode"}) {
            try (BridgeLoader loader = new BridgeLoader(copy(mode))) {
                assertSame(mode, loader.loadClass(RANGE), loader.run(mode));
            }
        }
        leaks.check();
    }

    @Test
    public void aCopyLoadedButNotYetUsedKeepsItsClassesWhenTheApplicationConvertsAVariantFirst() throws Throwable {
        Leaks leaks = new Leaks();
        try (BridgeLoader loader = new BridgeLoader(copy("e"))) {
            loader.loadLibrary();
            // The application's own conversion, in its context, before any of the copy's natives has run.
            int range = Servers.newRecorder(new String[] {LoaderCase.IID_ITextRange});
            Object converted;
            try (JComVariant v = Fixture.objVariant(range)) {
                converted = v.toObject();
            }
            assertEquals("a variant names no library: a plain proxy", JComObject.class, converted.getClass());
            ((JComObject) converted).release();
            Servers.release(range);
            Class<?> own = loader.loadClass(RANGE);
            assertSame("on a server's thread", own, loader.run("firstObjectOnServersThread"));
            assertSame("on the caller's thread", own, loader.run("interfaceResult"));
        }
        leaks.check();
    }

    @Test
    public void fortyLiveCopiesEachGetTheirOwnClassesOnBothThreads() throws Throwable {
        Leaks leaks = new Leaks();
        List<BridgeLoader> loaders = new ArrayList<>();
        try {
            for (int i = 0; i < 40; i++) loaders.add(new BridgeLoader(copy("many" + i)));
            // All loaded before any is used, then each used while all are live.
            for (BridgeLoader l : loaders) l.loadLibrary();
            for (int i = 0; i < loaders.size(); i++) {
                BridgeLoader l = loaders.get(i);
                Class<?> own = l.loadClass(RANGE);
                assertSame("copy " + i + " on a server's thread", own, l.run("firstObjectOnServersThread"));
                assertSame("copy " + i + " on the caller's thread", own, l.run("interfaceResult"));
            }
            for (int i = 0; i < loaders.size(); i++)
                assertSame("copy " + i + ", again", loaders.get(i).loadClass(RANGE), loaders.get(i).run("interfaceResult"));
        } finally {
            for (BridgeLoader l : loaders) l.close();
        }
        leaks.check();
    }

    /** Loads the library in a new loader, uses it on both threads and drops it; answers the runtime log after use. */
    static Map<String, String> useAndDrop(Path library, List<WeakReference<ClassLoader>> dropped) throws Throwable {
        BridgeLoader loader = new BridgeLoader(library);
        assertSame(loader.loadClass(RANGE), loader.run("firstObjectOnServersThread"));
        assertSame(loader.loadClass(RANGE), loader.run("interfaceResult"));
        Map<String, String> log = runtimeLog();
        loader.close();
        dropped.add(new WeakReference<>(loader));
        return log;
    }

    @Test
    public void roundsOfLoadUseAndCollectGiveBackWhatEachCopyHeld() throws Throwable {
        Path same = copy("round");
        int loaded = Servers.loadedLibraries();
        List<String> held = new ArrayList<>();
        // The first round only settles what earlier tests left to collect; then three at the file's one address,
        // three at new files.
        for (int round = 0; round < 7; round++) {
            Path library = round <= 3 ? same : copy("round" + round);
            List<WeakReference<ClassLoader>> dropped = new ArrayList<>();
            Map<String, String> used = useAndDrop(library, dropped);
            if (round > 0)
                held.add("classesKept=" + used.get("classesKept") + " copiesKept=" + used.get("copiesKept")
                        + " loadersLearnt=" + used.get("loadersLearnt"));
            assertTrue("round " + round + ": the loader is collected", collected(dropped.get(0)));
            assertTrue("round " + round + ": its library is unloaded", unloadedDownTo(loaded));
            // The copy that registered last is gone: the log is read all the same.
            Map<String, String> log = runtimeLog();
            assertEquals("16", log.get("iidMapCount"));
            assertEquals("{AAAA0DA1-42BE-4FDD-8232-85AFD25EA3C1} com/vrelmo/sorvendaeditctrl2/ITextRange",
                    log.get("iidMap.4"));
        }
        for (String h : held) assertEquals("what each round holds while it is used", held.get(0), h);
    }

    @Test
    public void anObjectResultHoldingAnInterfaceIsOfTheCallingCopysClass() throws Throwable {
        Leaks leaks = new Leaks();
        try (BridgeLoader a = new BridgeLoader(copy("g")); BridgeLoader b = new BridgeLoader(copy("h"))) {
            a.loadLibrary();
            b.loadLibrary();
            assertSame("the first copy's", a.loadClass(RANGE), a.run("objectResult"));
            assertSame("the second copy's", b.loadClass(RANGE), b.run("objectResult"));
        }
        leaks.check();
    }

    @Test
    public void aClassTheCopysLoaderLacksRaisesNoClassDefFoundErrorNamingIt() throws Throwable {
        Leaks leaks = new Leaks();
        try (BridgeLoader loader = new BridgeLoader(copy("i"), "com.vrelmo.sorvendaeditctrl2.ITextRangeIterator")) {
            // The copy's natives have run (a listener's init) before the call that needs the missing class.
            assertSame(loader.loadClass(RANGE), loader.run("firstObjectOnServersThread"));
            Throwable t = (Throwable) loader.run("iteratorResultFailure");
            assertNotNull("the call fails", t);
            assertEquals(NoClassDefFoundError.class, t.getClass());
            assertEquals("com/vrelmo/sorvendaeditctrl2/ITextRangeIterator", t.getMessage());
        }
        leaks.check();
    }

    /** The runtime learns a copy's loader from the class that loads it, not from the class map's first class. */
    @Test
    public void aLoaderThatLacksTheMapsFirstClassStillGetsItsOwnClassesOnAServersThread() throws Throwable {
        Leaks leaks = new Leaks();
        try (BridgeLoader loader = new BridgeLoader(copy("nofirst"), "com.vrelmo.sorvendaeditctrl2.IQelEditorCtrl")) {
            assertSame(loader.loadClass(RANGE), loader.run("firstObjectOnServersThread"));
        }
        leaks.check();
    }

    /**
     * A library mapped first as a plain shared library on one thread (its entry function registers there) and loaded
     * through Java on another: its loader is learnt at that load, and later announcements on the first thread, a
     * load of another copy and a plain one, take nothing of it.
     */
    @Test
    public void aLibraryMappedFirstIsLearntWhereJavaLoadsIt() throws Throwable {
        Leaks leaks = new Leaks();
        Path mapped = copy("mapped");
        ExecutorService first = Executors.newSingleThreadExecutor();
        int handle = first.submit(() -> Servers.mapLibrary(mapped.toString())).get();
        try (BridgeLoader a = new BridgeLoader(mapped); BridgeLoader b = new BridgeLoader(copy("other"))) {
            a.loadLibrary();
            first.submit(() -> {
                b.loadLibrary();
                return null;
            }).get();
            assertSame("the other copy's, on the first thread", b.loadClass(RANGE),
                    first.submit(() -> b.run("firstObjectOnServersThread")).get());
            assertSame("the mapped copy's", a.loadClass(RANGE), a.run("firstObjectOnServersThread"));
            assertSame("the other copy's", b.loadClass(RANGE), b.run("firstObjectOnServersThread"));
        } finally {
            first.submit(() -> Servers.unmapLibrary(handle)).get();
            first.shutdown();
        }
        leaks.check();
    }

    /**
     * A copy mapped natively on a thread that then runs the JNI_OnLoad of a library that is no bridge's, which
     * announces its thread: the JDK tells of a load in progress there, as it tells every thread while any thread loads
     * a library, but the copy takes nothing of it and is learnt where Java loads it.
     */
    @Test
    public void aCopyMappedNativelyTakesNoOtherLibrarysLoadForItsOwn() throws Throwable {
        Leaks leaks = new Leaks();
        Path mapped = copy("mapped-then-announced");
        String learnt = runtimeLog().get("loadersLearnt");
        ExecutorService first = Executors.newSingleThreadExecutor();
        int handle = first.submit(() -> {
            int h = Servers.mapLibrary(mapped.toString());
            System.loadLibrary("announcer");
            return h;
        }).get();
        try (BridgeLoader a = new BridgeLoader(mapped)) {
            assertEquals("loaders learnt at the other library's load", learnt, runtimeLog().get("loadersLearnt"));
            assertSame("the mapped copy's", a.loadClass(RANGE), a.run("firstObjectOnServersThread"));
        } finally {
            first.submit(() -> Servers.unmapLibrary(handle)).get();
            first.shutdown();
        }
        leaks.check();
    }

    /**
     * Without memory for a copy's record (both registrations, the entry function's and JNI_OnLoad's, fail), or for
     * keeping the loader it learns (the record is made, the learning fails), the load fails and nothing of the copy
     * stays; the next copy works.
     */
    @Test
    public void aCopyWhoseLoaderCannotBeLearntFailsItsLoadAndLeavesNothing() throws Throwable {
        Leaks leaks = new Leaks();
        String[][] cases = {{"record", "no memory for the library's record"},
                            {"learning", "no memory to keep the library's class loader"}};
        for (String[] c : cases) {
            String copiesBefore = runtimeLog().get("copiesKept");
            if (c[0].equals("record")) Servers.failLibraryRecords(2);
            else Servers.failLoaderLearning(1);
            try (BridgeLoader loader = new BridgeLoader(copy("nomemory-" + c[0]))) {
                OutOfMemoryError e = Fixture.expect(OutOfMemoryError.class, loader::loadLibrary);
                assertEquals(c[0], c[1], e.getMessage());
            } finally {
                Servers.failLibraryRecords(0);
                Servers.failLoaderLearning(0);
            }
            assertEquals(c[0] + ": copies kept", copiesBefore, runtimeLog().get("copiesKept"));
        }
        try (BridgeLoader loader = new BridgeLoader(copy("memory"))) {
            assertSame(loader.loadClass(RANGE), loader.run("firstObjectOnServersThread"));
        }
        leaks.check();
    }
}
