package javax.bridgetest;

/**
 * An application's class in a javax. package, as many libraries' are: it loads the editor bridge itself, so that the
 * JDK binds the library to the loader that defines it.
 */
public final class LoadsTextbridge {
    private LoadsTextbridge() {}

    public static void load() {
        System.loadLibrary("textbridge");
    }
}
