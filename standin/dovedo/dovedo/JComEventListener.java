package dovedo;

/** A listener object of the bridge: eventId holds the address of its event sink. */
public class JComEventListener {
    public int eventId;
}
