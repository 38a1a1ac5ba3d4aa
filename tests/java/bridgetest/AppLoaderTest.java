package bridgetest;

import static org.junit.Assert.assertEquals;

import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.junit.Test;

/**
 * The proxy classes, the bridge libraries and the test itself loaded by a class loader of the application's own, as
 * in a container: runs in a JVM of its own, where no other loader has loaded the libraries.
 */
public class AppLoaderTest {
    @Test
    public void proxiesAreOfTheApplicationLoadersClassesOnEveryThread() throws Exception {
        List<URL> urls = new ArrayList<>();
        for (String path : System.getProperty("java.class.path").split(File.pathSeparator))
            urls.add(new File(path).toURI().toURL());
        try (URLClassLoader loader = new URLClassLoader(urls.toArray(new URL[0]), ClassLoader.getPlatformClassLoader())) {
            Class<?> c = loader.loadClass("bridgetest.AppLoaderCase");
            @SuppressWarnings("unchecked")
            List<String> problems = (List<String>) c.getMethod("run").invoke(null);
            assertEquals(Collections.emptyList(), problems);
        }
    }
}
