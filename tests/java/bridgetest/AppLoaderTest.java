package bridgetest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;

import java.io.File;
import java.lang.ref.WeakReference;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.junit.Test;

/**
 * The runtime's classes, the proxy classes, the bridge libraries and the test itself loaded by a class loader of the
 * application's own, as in a container: runs in a JVM of its own, where no other loader has loaded the libraries.
 * Once the application is dropped, nothing keeps its loader, and a new one loads it all again.
 */
public class AppLoaderTest {
    @Test
    public void proxiesAreOfTheApplicationLoadersClassesAndTheLoaderCanGo() throws Exception {
        WeakReference<ClassLoader> first = runInNewLoader();
        for (int i = 0; i < 100 && first.get() != null; i++) {
            System.gc();
            Thread.sleep(20);
        }
        assertNull("the application's loader is collected", first.get());
        // The libraries are let go once the loader's are unloaded, which follows the collection.
        UnsatisfiedLinkError refused = null;
        for (int i = 0; i < 100; i++) {
            try {
                runInNewLoader();
                return;
            } catch (UnsatisfiedLinkError e) {
                refused = e;
                System.gc();
                Thread.sleep(20);
            }
        }
        throw new AssertionError("a new loader loads the application again", refused);
    }

    static WeakReference<ClassLoader> runInNewLoader() throws Exception {
        List<URL> urls = new ArrayList<>();
        for (String path : System.getProperty("java.class.path").split(File.pathSeparator))
            urls.add(new File(path).toURI().toURL());
        try (URLClassLoader loader = new URLClassLoader(urls.toArray(new URL[0]), ClassLoader.getPlatformClassLoader())) {
            Class<?> c = loader.loadClass("bridgetest.AppLoaderCase");
            @SuppressWarnings("unchecked")
            List<String> problems = (List<String>) c.getMethod("run").invoke(null);
            assertEquals(Collections.emptyList(), problems);
            return new WeakReference<>(loader);
        }
    }
}
