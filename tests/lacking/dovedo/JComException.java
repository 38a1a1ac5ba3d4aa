package dovedo;

/**
 * dovedo.JComException as a jar of the runtime's classes might have it that lacks a member the runtime looks up at
 * its first use: the constructor of failed calls. The first-use tests put it ahead of the real one.
 */
public class JComException extends RuntimeException {
    public JComException(String message) {
        super(message);
    }
}
