package bridgetest;

import com.vrelmo.sorvendaeditctrl2.ITextRange;
import java.util.ArrayList;
import java.util.List;

/**
 * Run inside a class loader of the application's own (AppLoaderTest), which holds the runtime's classes too: the
 * proxies the runtime makes are of that loader's classes, on a thread of the server's own (first, before any object
 * of the class was made) and on the caller's thread alike.
 */
public final class AppLoaderCase {
    private AppLoaderCase() {}

    public static List<String> run() {
        List<String> problems = new ArrayList<>();
        Class<?> onServersThread = LoaderCase.firstObjectOnServersThread();
        if (onServersThread != ITextRange.class)
            problems.add("best match on the server's thread: " + describe(onServersThread));
        Class<?> onCallersThread = LoaderCase.interfaceResult();
        if (onCallersThread != ITextRange.class)
            problems.add("interface result on the caller's thread: " + describe(onCallersThread));
        return problems;
    }

    static String describe(Class<?> c) {
        return c == null ? "null" : c.getName() + " of " + c.getClassLoader();
    }
}
