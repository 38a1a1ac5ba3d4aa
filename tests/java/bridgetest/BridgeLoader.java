package bridgetest;

import static org.junit.Assert.assertEquals;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.InvocationTargetException;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * A class loader as an application server or a plug-in host makes one: it defines the proxies of the bridge libraries
 * it is given copies of, LoaderCase and the tests' javax.bridgetest classes itself, and finds each of those libraries
 * at its copy; a class it hides it does not have. Everything else comes from the application's loader, the runtime
 * and its classes included. It is not parallel capable: loading a class takes its monitor.
 */
final class BridgeLoader extends URLClassLoader {
    static final String TEXT = "textbridge", DOM = "dombridge";
    static final String RANGE = "com.vrelmo.sorvendaeditctrl2.ITextRange";
    static final String JAVAX_PACKAGE = "javax.bridgetest.";

    final Map<String, Path> libraries;
    final String hidden;

    BridgeLoader(Path textbridge) {
        this(Map.of(TEXT, textbridge), null);
    }

    BridgeLoader(Path textbridge, String hidden) {
        this(Map.of(TEXT, textbridge), hidden);
    }

    /** Copies by library name (TEXT, DOM). */
    BridgeLoader(Map<String, Path> libraries, String hidden) {
        super(jars(), BridgeLoader.class.getClassLoader());
        this.libraries = libraries;
        this.hidden = hidden;
    }

    static String packageOf(String library) {
        return library.equals(TEXT) ? "com.vrelmo." : "com.msxml4.";
    }

    /** The jars of both libraries' proxies and of the tests, from the class path. */
    static URL[] jars() {
        List<URL> jars = new ArrayList<>();
        for (String path : System.getProperty("java.class.path").split(File.pathSeparator)) {
            String file = new File(path).getName();
            if (!file.equals("textbridge.jar") && !file.equals("dombridge.jar") && !file.equals("bridgetests.jar"))
                continue;
            try {
                jars.add(new File(path).toURI().toURL());
            } catch (MalformedURLException e) {
                throw new AssertionError(e);
            }
        }
        assertEquals("the proxies' and the tests' jars", 3, jars.size());
        return jars.toArray(new URL[0]);
    }

    boolean defines(String name) {
        if (name.startsWith(LoaderCase.class.getName()) || name.startsWith(JAVAX_PACKAGE)) return true;
        for (String library : libraries.keySet())
            if (name.startsWith(packageOf(library))) return true;
        return false;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
        if (name.equals(hidden)) throw new ClassNotFoundException(name);
        if (!defines(name)) return super.loadClass(name, resolve);
        synchronized (getClassLoadingLock(name)) {
            Class<?> c = findLoadedClass(name);
            if (c == null) c = define(name);
            if (resolve) resolveClass(c);
            return c;
        }
    }

    /**
     * Defines a class from this loader's jars, each under the loader's one protection domain: the JVM serves a class
     * that a loader resolved once again without asking it only to classes of a protection domain that resolved it
     * before, so a class that one of its classes resolved is resolved for all of them.
     */
    private Class<?> define(String name) throws ClassNotFoundException {
        URL url = findResource(name.replace('.', '/') + ".class");
        if (url == null) throw new ClassNotFoundException(name);
        try (InputStream in = url.openStream()) {
            byte[] bytes = in.readAllBytes();
            return defineClass(name, bytes, 0, bytes.length);
        } catch (IOException e) {
            throw new ClassNotFoundException(name, e);
        }
    }

    @Override
    protected String findLibrary(String name) {
        Path copy = libraries.get(name);
        return copy == null ? null : copy.toString();
    }

    /** Loads the editor bridge through the loader's own proxy class, running none of its natives. */
    void loadLibrary() throws ClassNotFoundException {
        Class.forName(RANGE, true, this);
    }

    /** Runs a LoaderCase method of the loader's own LoaderCase class. */
    Object run(String caseMethod) throws Exception {
        try {
            return loadClass(LoaderCase.class.getName()).getMethod(caseMethod).invoke(null);
        } catch (InvocationTargetException e) {
            if (e.getCause() instanceof Exception) throw (Exception) e.getCause();
            if (e.getCause() instanceof Error) throw (Error) e.getCause();
            throw e;
        }
    }

    /**
     * A copy of a bridge library's file in `folder`, named `copy`: without its debugging sections where the build
     * names an objcopy (bridgetest.objcopy), so that dozens of copies take little room.
     */
    static Path copy(Path folder, String library, String copy) throws IOException, InterruptedException {
        String name = System.mapLibraryName(library);
        Path target = folder.resolve(copy + "-" + name);
        for (String dir : System.getProperty("java.library.path").split(File.pathSeparator)) {
            Path original = Path.of(dir, name);
            if (!Files.exists(original)) continue;
            String objcopy = System.getProperty("bridgetest.objcopy");
            if (objcopy == null || objcopy.isEmpty())
                return Files.copy(original, target, StandardCopyOption.REPLACE_EXISTING);
            Process p = new ProcessBuilder(objcopy, "--strip-debug", original.toString(), target.toString())
                    .inheritIO().start();
            assertEquals("objcopy of " + original, 0, p.waitFor());
            return target;
        }
        throw new AssertionError(name + " is not on java.library.path");
    }

    /** Removes a folder of copies. */
    static void remove(Path folder) throws IOException {
        try (var files = Files.list(folder)) {
            for (Path p : (Iterable<Path>) files::iterator) Files.deleteIfExists(p);
        }
        Files.deleteIfExists(folder);
    }
}
