package dovedo;

/** A failed COM call: its HRESULT and, where the server gave them, the description and source. */
public class JComException extends RuntimeException {
    public final int hresult;
    public final String description;
    public final String source;

    public JComException(String message) {
        super(message);
        hresult = 0;
        description = null;
        source = null;
    }

    public JComException(int hresult, String description, String source) {
        super(String.format("COM error 0x%08X%s%s", hresult,
                description == null ? "" : ": " + description,
                source == null ? "" : " (" + source + ")"));
        this.hresult = hresult;
        this.description = description;
        this.source = source;
    }
}
