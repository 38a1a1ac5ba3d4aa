package bridgetest;

import com.msxml4.DOMDocument40;
import com.msxml4.IXMLDOMDocument;
import com.msxml4.XMLDOMDocumentEvents;
import com.vrelmo.sorvendaeditctrl2.IQelEditorCtrlDispatch;
import com.vrelmo.sorvendaeditctrl2.ITextRange;
import comstandin.Servers;
import dovedo.JComVariant;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.net.InetAddress;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.function.Consumer;

/**
 * Programs that FirstUseTest runs in JVMs of their own, each a way for a library to be loaded, by its mode (args[0]):
 *
 * <ul>
 *   <li>"handle": before anything else, the runtime and the XML bridge are loaded through
 *       MethodHandle.invokeWithArguments and the editor bridge through a method reference;
 *   <li>"loader": a copy of the editor bridge in a loader of its own, which its proxy loads;
 *   <li>"secured": under a security manager whose policy grants library loads and reads alone, the application's
 *       proxies load the libraries, make objects on both threads, call members and fail a call;
 *   <li>"javax": a class of a javax. package, in a loader of its own, loads the editor bridge for that loader;
 *   <li>"pool": System::loadLibrary, run by the common pool, loads the editor bridge for the application;
 *   <li>"monitor": a copy of the editor bridge in a loader that is not parallel capable, loaded by its proxy while
 *       another thread holds that loader's monitor and makes the JVM's first use of the network;
 *   <li>"lookup": the runtime's classes lack a member that it looks up at its first use (a jar of dovedo.JComException
 *       without the constructor of failed calls stands first on the class path).
 * </ul>
 *
 * Each way but the last checks that the editor bridge's interface result and an object made on a server's thread
 * are of the loading side's classes. Prints "OK" and ends with status 0 when all went as it should; Watchdog ends a
 * JVM that hangs.
 */
public final class FirstLoad {
    private FirstLoad() {}

    public static void main(String[] args) throws Throwable {
        Watchdog.arm("first load (" + String.join(" ", args) + ")");
        List<String> problems = new ArrayList<>();
        switch (args[0]) {
        case "handle":
            MethodHandle load = MethodHandles.lookup().findStatic(System.class, "loadLibrary",
                    MethodType.methodType(void.class, String.class));
            load.invokeWithArguments("DOVedoLib18");
            load.invokeWithArguments(BridgeLoader.DOM);
            Consumer<String> byReference = System::loadLibrary;
            byReference.accept(BridgeLoader.TEXT);
            problems = theApplicationsClasses();
            break;
        case "loader":
            problems = aCopysOwnClasses(BridgeLoader::loadLibrary);
            break;
        case "secured":
            problems = theApplicationsClasses();
            expect(problems, "a failed call", LoaderCase.FAILURE_RAISED, LoaderCase.failedCall());
            expect(problems, "an object of a server-mode event on a server's thread", ITextRange.class,
                    LoaderCase.firstObjectOnServersThreadInServerMode());
            break;
        case "javax":
            problems = aCopysOwnClasses(loader ->
                    loader.loadClass(BridgeLoader.JAVAX_PACKAGE + "LoadsTextbridge").getMethod("load").invoke(null));
            break;
        case "pool":
            CompletableFuture.completedFuture(BridgeLoader.TEXT).thenAcceptAsync(System::loadLibrary).join();
            problems = theApplicationsClasses();
            break;
        case "monitor":
            problems = aCopysOwnClasses(FirstLoad::loadWhileTheLoadersMonitorIsHeld);
            break;
        case "lookup":
            problems = failedLookups();
            break;
        default:
            problems.add("no mode " + args[0]);
        }
        exitWith(problems);
    }

    static void exitWith(List<String> problems) {
        System.out.println(problems.isEmpty() ? "OK" : "problems: " + problems);
        System.exit(problems.isEmpty() ? 0 : 1);
    }

    /** What the libraries make of the application's loader's classes, and each overload of a shadowed member. */
    static List<String> theApplicationsClasses() {
        List<String> problems = new ArrayList<>();
        expect(problems, "the editor bridge's interface result", ITextRange.class, LoaderCase.interfaceResult());
        expect(problems, "an object made on a server's thread", ITextRange.class,
                LoaderCase.firstObjectOnServersThread());
        expect(problems, "the XML bridge's best-match result", IXMLDOMDocument.class, LoaderCase.documentResult());
        expect(problems, "the overloads of send", LoaderCase.SENT_BY_EACH_SEND, LoaderCase.httpSendArguments());
        return problems;
    }

    static void expect(List<String> problems, String what, Object expected, Object actual) {
        if (!expected.equals(actual))
            problems.add(what + ": expected " + described(expected) + " but was " + described(actual));
    }

    /** A class with its loader, since two loaders' classes of one name print alike. */
    static String described(Object o) {
        return o instanceof Class ? o + " of " + ((Class<?>) o).getClassLoader() : String.valueOf(o);
    }

    interface LoadInto {
        void load(BridgeLoader loader) throws Exception;
    }

    /** A copy of the editor bridge in a loader of its own, loaded by `load`, makes objects of that loader's classes. */
    static List<String> aCopysOwnClasses(LoadInto load) throws Exception {
        List<String> problems = new ArrayList<>();
        Path folder = Files.createTempDirectory("first-load");
        try (BridgeLoader loader = new BridgeLoader(BridgeLoader.copy(folder, BridgeLoader.TEXT, "own"))) {
            load.load(loader);
            Class<?> own = loader.loadClass(BridgeLoader.RANGE);
            expect(problems, "an object made on a server's thread", own, loader.run("firstObjectOnServersThread"));
            expect(problems, "an interface result", own, loader.run("interfaceResult"));
        } finally {
            BridgeLoader.remove(folder);
        }
        return problems;
    }

    /**
     * One thread holds the loader's monitor, which a loader that is not parallel capable takes to load a class, and
     * then makes the JVM's first use of the network, for which the JDK loads a library of its own; meanwhile another
     * thread initialises the loader's proxy, whose load of the library runs under the JDK's lock. A load that loaded a
     * class through the loader would wait for the monitor while the first thread waits for the JDK's lock.
     */
    static void loadWhileTheLoadersMonitorIsHeld(BridgeLoader loader) throws Exception {
        // The JDK's first library load asks the loading class's loader for a class of the JDK's, which no library
        // can change: that was NIO's, when the JVM opened its first jar. The proxy's loader has resolved
        // java.lang.System, as a loader that ran code has, so that the proxy's initialiser reaches the load without
        // asking it again.
        Class.forName("dovedo.JComObject");
        Class.forName(BridgeLoader.RANGE, false, loader);
        loader.run("resolveSystem");
        CountDownLatch held = new CountDownLatch(1);
        Thread holder = new Thread(() -> {
            synchronized (loader) {
                held.countDown();
                try {
                    Thread.sleep(300);
                } catch (InterruptedException e) {
                    throw new AssertionError("the holder's wait", e);
                }
                InetAddress.getLoopbackAddress();
            }
        }, "holds the loader's monitor");
        holder.start();
        held.await();
        loader.loadLibrary();
        holder.join();
    }

    static final String MISSING = "dovedo.JComException.<init>(IILjava/lang/String;Ljava/lang/String;)V";

    /**
     * Every call that needs the runtime's members raises the missing one's error and returns, and the next call
     * tries again: a member call, a creation, a listener's and a variant's set-up.
     */
    static List<String> failedLookups() {
        List<String> problems = new ArrayList<>();
        int control = Servers.newRecorder(new String[0]);
        IQelEditorCtrlDispatch c = Fixture.bind(IQelEditorCtrlDispatch.class, control);
        for (int attempt = 1; attempt <= 2; attempt++) {
            String round = "attempt " + attempt + ": ";
            missing(problems, round + "a member call", () -> c.GetVisibleSelection());
            missing(problems, round + "a creation", () -> new DOMDocument40().__JComCreateObject(false));
            missing(problems, round + "a listener's set-up", () -> new XMLDOMDocumentEvents().__JComEventListenerInit());
            missing(problems, round + "a variant", () -> new JComVariant(7).close());
        }
        if (Servers.calls(control).length != 0) problems.add("the control was called");
        Servers.release(control);
        return problems;
    }

    static void missing(List<String> problems, String what, Runnable call) {
        try {
            call.run();
            problems.add(what + " raised nothing");
        } catch (NoSuchMethodError e) {
            if (!MISSING.equals(e.getMessage())) problems.add(what + " raised " + e);
        } catch (Throwable t) {
            problems.add(what + " raised " + t);
        }
    }
}
