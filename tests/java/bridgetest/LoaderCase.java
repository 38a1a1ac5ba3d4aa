package bridgetest;

import com.msxml4.IXMLHTTPRequest;
import com.vrelmo.sorvendaeditctrl2.IQelEditorCtrlDispatch;
import com.vrelmo.sorvendaeditctrl2.IQelEditorDocument;
import com.vrelmo.sorvendaeditctrl2.IScriptEngine;
import com.vrelmo.sorvendaeditctrl2.ITextRange;
import com.vrelmo.sorvendaeditctrl2.QelEditorCtrl;
import com.vrelmo.sorvendaeditctrl2._IQelEditorEvents;
import comstandin.Call;
import comstandin.Servers;
import dovedo.JComEventListener;
import dovedo.JComException;
import dovedo.JComObject;
import dovedo.JComVariant;

/**
 * Runs inside a BridgeLoader, which defines this class and the proxies itself, or in the application's loader: most
 * calls answer the class of a proxy that the runtime made, for the test to compare with its loader's.
 */
public final class LoaderCase {
    private LoaderCase() {}

    static final String IID_ITextRange = "{AAAA0DA1-42BE-4FDD-8232-85AFD25EA3C1}";
    static final String IID_IQelEditorEvents = "{AAAA0DA1-0CF1-491B-B34A-DFC1E4CF156E}";
    static final int CONCEPTS_DISPLAYED = 8;

    /** Later calls on the recorder answer the object, as VT_DISPATCH. */
    static void replyObject(int recorder, int object) {
        try (JComVariant answer = Fixture.objVariant(object)) {
            Servers.reply(recorder, 0, answer);
        }
    }

    /** The class of an interface result made on the caller's thread. */
    public static Class<?> interfaceResult() {
        int control = Servers.newRecorder(new String[0]);
        int range = Servers.newRecorder(new String[] {IID_ITextRange});
        IQelEditorCtrlDispatch c = Fixture.bind(IQelEditorCtrlDispatch.class, control);
        replyObject(control, range);
        ITextRange selection = c.GetVisibleSelection();
        Class<?> made = selection == null ? null : selection.getClass();
        if (selection != null) selection.release();
        Servers.reply(control, 0, null);
        c.release();
        Servers.release(control);
        Servers.release(range);
        return made;
    }

    /** The class of a late-bound Object result that holds an ITextRange pointer. */
    public static Class<?> objectResult() {
        int engine = Servers.newRecorder(new String[0]);
        int range = Servers.newRecorder(new String[] {IID_ITextRange});
        IScriptEngine e = Fixture.bind(IScriptEngine.class, engine);
        replyObject(engine, range);
        Object made = e.executeScript("range()");
        Class<?> cls = made == null ? null : made.getClass();
        if (made instanceof JComObject) ((JComObject) made).release();
        Servers.reply(engine, 0, null);
        e.release();
        Servers.release(engine);
        Servers.release(range);
        return cls;
    }

    /**
     * An interface result of ITextRangeIterator, which this class never names itself: for a loader that does not
     * have that class, the call's exception, or null.
     */
    public static Throwable iteratorResultFailure() {
        int document = Servers.newRecorder(new String[0]);
        int iterator = Servers.newRecorder(new String[0]);
        IQelEditorDocument d = Fixture.bind(IQelEditorDocument.class, document);
        replyObject(document, iterator);
        Throwable failure = null;
        try {
            Object made = d.FindMissingRequiredSections();
            if (made != null) ((JComObject) made).release();
        } catch (Throwable t) {
            failure = t;
        }
        Servers.reply(document, 0, null);
        d.release();
        Servers.release(document);
        Servers.release(iterator);
        return failure;
    }

    static final class Listener extends _IQelEditorEvents {
        volatile JComObject concepts;
        volatile boolean called;

        @Override
        public void ConceptsDisplayed(JComObject concepts) {
            this.concepts = concepts;
            called = true;
        }
    }

    /**
     * The class of the object argument of an event raised on a thread of the server's own, before any object of
     * that class was made anywhere; null when the listener was not called.
     */
    public static Class<?> firstObjectOnServersThread() {
        int range = Servers.newRecorder(new String[] {IID_ITextRange});
        Listener l = new Listener();
        l.__JComEventListenerInit();
        Servers.invokeWith(l.eventId, 8, new int[] {Fixture.VT_DISPATCH}, new long[] {range}, new String[1], false,
                true);
        Class<?> made = l.called && l.concepts != null ? l.concepts.getClass() : null;
        if (l.concepts != null) l.concepts.release();
        Servers.releaseCount(l.eventId);
        Servers.release(range);
        return made;
    }

    /** Receives the control's server-mode events, by method name. */
    public static final class ServerListener {
        public volatile JComObject concepts;

        public void ConceptsDisplayed(JComObject concepts) {
            this.concepts = concepts;
        }
    }

    /**
     * The class of the object argument of a server-mode event raised on a thread of the server's own, where the
     * control's __RemoteEventAdd is the library's first native to run; null when the listener was not called.
     */
    public static Class<?> firstObjectOnServersThreadInServerMode() {
        int range = Servers.newRecorder(new String[] {IID_ITextRange});
        int source = Servers.newEventSource(IID_IQelEditorEvents, new String[0]);
        QelEditorCtrl control = Fixture.bind(QelEditorCtrl.class, source);
        Object[] added = control.__RemoteEventAdd("com.vrelmo.sorvendaeditctrl2._IQelEditorEvents");
        JComEventListener sink = (JComEventListener) added[0];
        ServerListener l = new ServerListener();
        control.addServerListener(l);
        Servers.invokeWith(sink.eventId, CONCEPTS_DISPLAYED, new int[] {Fixture.VT_DISPATCH}, new long[] {range},
                new String[1], false, true);
        Class<?> made = l.concepts != null ? l.concepts.getClass() : null;
        if (l.concepts != null) l.concepts.release();
        control.__JComUnadvise(sink, (Integer) added[1]);
        sink.__JComReleaseSink();
        control.release();
        Servers.release(source);
        Servers.release(range);
        return made;
    }

    /**
     * What each overload of IXMLHTTPRequest.send hands the server, "vt bits" per call: send() one left-out argument,
     * send(JComVariant) its own. The JVM binds each to its own function only where the parameterless one's export
     * does not carry the short name that the other is looked up by first.
     */
    public static String httpSendArguments() {
        int request = Servers.newRecorder(new String[0]);
        IXMLHTTPRequest r = Fixture.bind(IXMLHTTPRequest.class, request);
        r.send();
        try (JComVariant seven = new JComVariant(7)) {
            r.send(seven);
        }
        StringBuilder sent = new StringBuilder();
        for (Call c : Servers.calls(request)) {
            if (sent.length() > 0) sent.append(", ");
            sent.append(c.cArgsOf() == 1 ? c.vt[0] + " " + c.intArg(0) : c.cArgsOf() + " arguments");
        }
        r.release();
        Servers.release(request);
        return sent.toString();
    }

    /** What httpSendArguments answers when each overload reached its own member. */
    static final String SENT_BY_EACH_SEND =
            Fixture.VT_ERROR + " " + Fixture.DISP_E_PARAMNOTFOUND + ", " + Fixture.VT_I4 + " 7";

    /**
     * What a late-bound call that the server fails raises: "hresult description source" of its JComException, or
     * what else it raised or returned.
     */
    public static String failedCall() {
        int control = Servers.newRecorder(new String[0]);
        IQelEditorCtrlDispatch c = Fixture.bind(IQelEditorCtrlDispatch.class, control);
        Servers.replyException(control, Fixture.DISP_E_EXCEPTION, Fixture.E_FAIL, "control", "refused");
        String raised;
        try {
            raised = "returned " + c.GetVisibleSelection();
        } catch (JComException e) {
            raised = Integer.toHexString(e.hresult) + " " + e.description + " " + e.source;
        } catch (Throwable t) {
            raised = t.toString();
        }
        c.release();
        Servers.release(control);
        return raised;
    }

    /** What failedCall answers when the call raised the server's failure. */
    static final String FAILURE_RAISED = "80020009 refused control";

    /**
     * Resolves java.lang.System from this class, as any class of a loader that has run code has: the loader that
     * defines it then answers System without being asked again.
     */
    public static long resolveSystem() {
        return System.nanoTime();
    }

    static final String IID_IXMLDOMDocument = "{2933BF81-7B36-11D2-B20E-00C04F983E60}";

    /** The class of the XML bridge's best-match result for an object that answers IXMLDOMDocument alone. */
    public static Class<?> documentResult() {
        int request = Servers.newRecorder(new String[0]);
        int document = Servers.newRecorder(new String[] {IID_IXMLDOMDocument});
        IXMLHTTPRequest r = Fixture.bind(IXMLHTTPRequest.class, request);
        replyObject(request, document);
        Object made = r.getResponseXML();
        Class<?> cls = made == null ? null : made.getClass();
        if (made instanceof JComObject) ((JComObject) made).release();
        Servers.reply(request, 0, null);
        r.release();
        Servers.release(request);
        Servers.release(document);
        return cls;
    }
}
