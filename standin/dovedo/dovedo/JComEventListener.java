package dovedo;

/** A listener object of the bridge: eventId holds the address of its event sink. */
public class JComEventListener extends JComObject {
    public int eventId;

    /** Releases the reference to the sink that eventId names, and leaves eventId 0. */
    public native void __JComReleaseSink();
}
