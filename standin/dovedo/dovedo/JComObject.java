package dovedo;

/** A Java proxy of a COM object: comId holds the COM interface pointer, 0 while unset. */
public class JComObject {
    static {
        System.loadLibrary("DOVedoLib18");
    }

    public int comId;

    public JComObject() {}

    /** Binds this proxy to the interface of its class; every interface class overrides it natively. */
    public boolean __JComLoad(JComObject other, boolean allowDispatch) {
        return false;
    }

    /** A new proxy of the given interface class bound to this proxy's object. */
    public <T extends JComObject> T as(Class<T> iface) {
        T proxy;
        try {
            proxy = iface.getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            throw new IllegalArgumentException(iface.getName() + " is no proxy class", e);
        }
        proxy.__JComLoad(this, false);
        return proxy;
    }

    /** Releases the proxy's reference and leaves it unset. */
    public native void release();

    /** Connects the sink named by the listener's eventId to this object; returns the cookie. */
    protected native int __JComAdvise(Object listener);

    /** Undoes a connection made by __JComAdvise. */
    public native void __JComUnadvise(JComEventListener listener, int cookie);

    /** Whether server-mode events are delivered (true unless switched off). */
    public static native void setServerSideEvents(boolean on);

    private java.util.List<Object> serverListeners;

    /** Adds a listener that receives server-mode events raised on this object. */
    public synchronized void addServerListener(Object listener) {
        if (serverListeners == null) serverListeners = new java.util.concurrent.CopyOnWriteArrayList<>();
        serverListeners.add(listener);
    }

    /** Called by the runtime for each server-mode event: calls the listeners' methods of that name. */
    protected void __JComServerEvent(String eventClass, String method, Object[] args) throws Throwable {
        java.util.List<Object> listeners;
        synchronized (this) {
            listeners = serverListeners;
        }
        if (listeners == null) return;
        for (Object l : listeners) {
            for (java.lang.reflect.Method m : l.getClass().getMethods()) {
                if (m.getName().equals(method) && m.getParameterCount() == args.length) {
                    try {
                        m.invoke(l, args);
                    } catch (java.lang.reflect.InvocationTargetException e) {
                        throw e.getCause();
                    }
                }
            }
        }
    }
}
