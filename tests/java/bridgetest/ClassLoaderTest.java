package bridgetest;

import static org.junit.Assert.*;

import bridgetest.Fixture.Leaks;
import java.io.File;
import java.io.IOException;
import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The editor bridge under class loaders of the test's own, as an application server or a plug-in host loads it: each
 * loader defines the proxies itself and loads its own copy of the library file, while the runtime and its classes
 * are shared. Runs in a JVM of its own.
 */
public class ClassLoaderTest {
    static final String RANGE = "com.vrelmo.sorvendaeditctrl2.ITextRange";
    static Path copies;
    static URL[] urls;

    /** Defines the editor proxies and LoaderCase itself, and finds the editor bridge at the file it is given. */
    static final class BridgeLoader extends URLClassLoader {
        final Path library;

        BridgeLoader(Path library) {
            super(urls, ClassLoaderTest.class.getClassLoader());
            this.library = library;
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (!name.startsWith("com.vrelmo.") && !name.startsWith(LoaderCase.class.getName()))
                return super.loadClass(name, resolve);
            synchronized (getClassLoadingLock(name)) {
                Class<?> c = findLoadedClass(name);
                if (c == null) c = findClass(name);
                if (resolve) resolveClass(c);
                return c;
            }
        }

        @Override
        protected String findLibrary(String name) {
            return name.equals("textbridge") ? library.toString() : null;
        }

        Object run(String caseMethod) throws Throwable {
            try {
                return loadClass(LoaderCase.class.getName()).getMethod(caseMethod).invoke(null);
            } catch (InvocationTargetException e) {
                throw e.getCause();
            }
        }
    }

    @BeforeClass
    public static void copyTheLibrary() throws IOException {
        List<URL> jars = new ArrayList<>();
        for (String path : System.getProperty("java.class.path").split(File.pathSeparator)) {
            String file = new File(path).getName();
            if (file.equals("textbridge.jar") || file.equals("bridgetests.jar")) jars.add(new File(path).toURI().toURL());
        }
        assertEquals("the editor proxies' and the tests' jars", 2, jars.size());
        urls = jars.toArray(new URL[0]);
        copies = Files.createTempDirectory("bridge-loaders");
    }

    @AfterClass
    public static void removeCopies() throws IOException {
        try (var files = Files.list(copies)) {
            for (Path p : (Iterable<Path>) files::iterator) Files.deleteIfExists(p);
        }
        Files.deleteIfExists(copies);
    }

    /** A copy of the editor bridge's library file, named `copy`. */
    static Path copy(String copy) throws IOException {
        String name = System.mapLibraryName("textbridge");
        for (String dir : System.getProperty("java.library.path").split(File.pathSeparator)) {
            Path original = Path.of(dir, name);
            if (Files.exists(original))
                return Files.copy(original, copies.resolve(copy + "-" + name), StandardCopyOption.REPLACE_EXISTING);
        }
        throw new AssertionError(name + " is not on java.library.path");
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

    @Test
    public void theFirstObjectMadeOnAServersThreadIsOfTheLoadersClass() throws Throwable {
        Leaks leaks = new Leaks();
        try (BridgeLoader loader = new BridgeLoader(copy("d"))) {
            assertSame(loader.loadClass(RANGE), loader.run("firstObjectOnServersThread"));
        }
        leaks.check();
    }
}
