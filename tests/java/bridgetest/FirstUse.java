package bridgetest;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;

/**
 * The program that FirstUseTest runs in JVMs of its own: threads released at one moment each initialise a proxy class
 * first, as an application server's request threads do at start-up, then the libraries are used. Each proxy's static
 * initialiser loads its library, and the JDK loads libraries under one lock, so a load that waited for another
 * thread's class initialisation would hang them all: a watchdog then prints every thread's stack and ends the JVM
 * with status 3. Prints "OK" when all went well.
 *
 * <p>Modes: "fresh" releases the threads before any dovedo class is initialised, over the application's loader;
 * "rounds N" first initialises the dovedo classes, then N times makes fresh copies of both libraries in a new
 * BridgeLoader and releases the threads over it.
 */
public final class FirstUse {
    private FirstUse() {}

    /**
     * One class per thread: each library's map's first class, the classes of the XML bridge whose members a
     * parameterless overload shares its name with, the event listener classes, other proxies, and in a fresh JVM
     * two of the runtime's own classes.
     */
    static final String[] PROXIES = {
        "com.vrelmo.sorvendaeditctrl2.IQelEditorCtrl",
        "com.vrelmo.sorvendaeditctrl2.ITextRange",
        "com.vrelmo.sorvendaeditctrl2.IQelEditorCtrlDispatch",
        "com.vrelmo.sorvendaeditctrl2._IQelEditorEvents",
        "com.vrelmo.sorvendaeditctrl2.QelEditorCtrl",
        "com.msxml4.ISAXDTDHandler",
        "com.msxml4.IXMLHTTPRequest",
        "com.msxml4.IServerXMLHTTPRequest",
        "com.msxml4.IServerXMLHTTPRequest2",
        "com.msxml4.IXMLElementCollection",
        "com.msxml4.XMLDOMDocumentEvents",
        "com.msxml4.DOMDocument40",
    };
    static final String[] RUNTIME = {"dovedo.JComVariant", "dovedo.JComEventListener"};

    public static void main(String[] args) throws Throwable {
        Watchdog.arm("first use (" + String.join(" ", args) + ")");
        List<String> problems = new ArrayList<>();
        if (args[0].equals("fresh")) {
            List<String> classes = new ArrayList<>(List.of(PROXIES));
            classes.addAll(List.of(RUNTIME));
            Collections.shuffle(classes);
            Race.run(classes, FirstUse.class.getClassLoader(), true, () -> {});
            check(problems, "", Class.forName(BridgeLoader.RANGE), LoaderCase.firstObjectOnServersThread(),
                    LoaderCase.interfaceResult(), LoaderCase.httpSendArguments());
        } else {
            new dovedo.JComVariant().close();
            Class.forName("dovedo.JComEventListener");
            Path folder = Files.createTempDirectory("first-use");
            try {
                for (int round = 0; round < Integer.parseInt(args[1]); round++) {
                    String name = "round" + round;
                    Watchdog.progress = name;
                    Map<String, Path> copies = Map.of(
                            BridgeLoader.TEXT, BridgeLoader.copy(folder, BridgeLoader.TEXT, name),
                            BridgeLoader.DOM, BridgeLoader.copy(folder, BridgeLoader.DOM, name));
                    try (BridgeLoader loader = new BridgeLoader(copies, null)) {
                        List<String> classes = new ArrayList<>(List.of(PROXIES));
                        Collections.shuffle(classes);
                        Race.run(classes, loader, true, () -> {});
                        check(problems, name + ": ", loader.loadClass(BridgeLoader.RANGE),
                                loader.run("firstObjectOnServersThread"), loader.run("interfaceResult"),
                                loader.run("httpSendArguments"));
                    }
                }
            } finally {
                BridgeLoader.remove(folder);
            }
        }
        System.out.println(problems.isEmpty() ? "OK" : "problems: " + problems);
        System.exit(problems.isEmpty() ? 0 : 1);
    }

    /** The libraries work after the start: the runtime's objects on both threads, and the XML bridge's overloads. */
    static void check(List<String> problems, String round, Class<?> range, Object onServersThread, Object onCaller,
            Object sent) {
        if (onServersThread != range) problems.add(round + "on a server's thread " + onServersThread);
        if (onCaller != range) problems.add(round + "on the caller's thread " + onCaller);
        if (!LoaderCase.SENT_BY_EACH_SEND.equals(sent)) problems.add(round + "the overloads of send sent " + sent);
    }

}
