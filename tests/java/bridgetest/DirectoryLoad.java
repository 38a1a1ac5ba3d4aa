package bridgetest;

import java.util.List;

/**
 * A program that FirstUseTest runs from a directory of its own, ahead of the class path's jars: the application's own
 * class loads a library (args[0]: a bridge library or the runtime's) at the moment that a dozen threads first load
 * proxy and runtime classes from jars that nothing has opened yet. The JDK loads libraries under one lock, and the
 * first jar that the class path opens makes it load a library of its own under that lock, so a load that loaded a
 * class itself would hang them all; Watchdog then ends the JVM. Until the race is over it names no class but the
 * JDK's, Watchdog's and Race's, which stand beside it in the directory; then FirstLoad checks what the libraries make.
 */
public final class DirectoryLoad {
    private DirectoryLoad() {}

    /** The classes that the threads load, from the proxies' jars and the runtime's. */
    static final String[] CLASSES = {
        "com.msxml4.IXMLHTTPRequest",
        "com.msxml4.IServerXMLHTTPRequest",
        "com.msxml4.IServerXMLHTTPRequest2",
        "com.msxml4.ISAXDTDHandler",
        "com.msxml4.IXMLDOMDocument",
        "com.msxml4.DOMDocument40",
        "com.vrelmo.sorvendaeditctrl2.IQelEditorCtrl",
        "com.vrelmo.sorvendaeditctrl2.ITextRange",
        "com.vrelmo.sorvendaeditctrl2._IQelEditorEvents",
        "dovedo.JComObject",
        "dovedo.JComVariant",
        "dovedo.JComEventListener",
    };

    public static void main(String[] args) throws Throwable {
        Watchdog.arm("loading " + args[0] + " from a directory");
        Watchdog.progress = "the race";
        Race.run(List.of(CLASSES), DirectoryLoad.class.getClassLoader(), false, () -> System.loadLibrary(args[0]));
        Watchdog.progress = "the checks";
        FirstLoad.exitWith(FirstLoad.theApplicationsClasses());
    }
}
