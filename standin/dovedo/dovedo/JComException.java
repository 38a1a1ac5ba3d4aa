package dovedo;

/**
 * A failed COM call: its HRESULT and, where the server filled an EXCEPINFO, the error code, description and source
 * it gave there (scode 0, description and source null where it gave none).
 */
public class JComException extends RuntimeException {
    public final int hresult;
    public final int scode;
    public final String description;
    public final String source;

    // The message of a failed call is made of its fields when first asked for: most failures are caught and
    // handled without anyone reading it.
    private final boolean ofCall;
    private String message;

    public JComException(String message) {
        super(message);
        hresult = 0;
        scode = 0;
        description = null;
        source = null;
        ofCall = false;
    }

    public JComException(int hresult, int scode, String description, String source) {
        this.hresult = hresult;
        this.scode = scode;
        this.description = description;
        this.source = source;
        ofCall = true;
    }

    @Override
    public String getMessage() {
        if (!ofCall) return super.getMessage();
        String m = message;
        if (m == null) {
            m = String.format("COM error 0x%08X%s%s%s", hresult,
                    scode == 0 ? "" : String.format(" (0x%08X)", scode),
                    description == null ? "" : ": " + description,
                    source == null ? "" : " (" + source + ")");
            message = m;
        }
        return m;
    }
}
