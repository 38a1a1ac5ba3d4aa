package bridgetest;

import com.vrelmo.sorvendaeditctrl2.IQelEditorCtrlDispatch;
import com.vrelmo.sorvendaeditctrl2.ITextRange;
import com.vrelmo.sorvendaeditctrl2._IQelEditorEvents;
import comstandin.Servers;
import dovedo.JComObject;
import dovedo.JComVariant;

/**
 * Runs inside one of ClassLoaderTest's loaders, which defines this class and the editor proxies itself: each call
 * answers the class of a proxy that the runtime made, for the test to compare with its loader's.
 */
public final class LoaderCase {
    private LoaderCase() {}

    static final String IID_ITextRange = "{AAAA0DA1-42BE-4FDD-8232-85AFD25EA3C1}";

    /** The class of an interface result made on the caller's thread. */
    public static Class<?> interfaceResult() {
        int control = Servers.newRecorder(new String[0]);
        int range = Servers.newRecorder(new String[] {IID_ITextRange});
        IQelEditorCtrlDispatch c = Fixture.bind(IQelEditorCtrlDispatch.class, control);
        try (JComVariant answer = Fixture.objVariant(range)) {
            Servers.reply(control, 0, answer);
        }
        ITextRange selection = c.GetVisibleSelection();
        Class<?> made = selection == null ? null : selection.getClass();
        if (selection != null) selection.release();
        Servers.reply(control, 0, null);
        c.release();
        Servers.release(control);
        Servers.release(range);
        return made;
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
}
