package bridgetest;

import com.vrelmo.sorvendaeditctrl2.IQelEditorCtrlDispatch;
import com.vrelmo.sorvendaeditctrl2.ITextRange;
import com.vrelmo.sorvendaeditctrl2._IQelEditorEvents;
import comstandin.Servers;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.util.ArrayList;
import java.util.List;

/**
 * Run inside a class loader of the application's own (AppLoaderTest): the proxies the runtime makes are of that
 * loader's classes, on the caller's thread and on a thread of the server's own alike.
 */
public final class AppLoaderCase {
    private AppLoaderCase() {}

    static final String IID_ITextRange = "{AAAA0DA1-42BE-4FDD-8232-85AFD25EA3C1}";

    static final class Listener extends _IQelEditorEvents {
        volatile JComObject concepts;

        @Override
        public void ConceptsDisplayed(JComObject concepts) {
            this.concepts = concepts;
        }
    }

    public static List<String> run() {
        List<String> problems = new ArrayList<>();
        ClassLoader loader = AppLoaderCase.class.getClassLoader();
        int control = Servers.newRecorder(new String[0]);
        int range = Servers.newRecorder(new String[] {IID_ITextRange});
        IQelEditorCtrlDispatch c = Fixture.bind(IQelEditorCtrlDispatch.class, control);
        try (JComVariant answer = Fixture.objVariant(range)) {
            Servers.reply(control, 0, answer);
        }
        ITextRange selection = c.GetVisibleSelection();
        if (selection == null || selection.getClass().getClassLoader() != loader)
            problems.add("interface result on the caller's thread: " + describe(selection));
        if (selection != null) selection.release();

        Listener l = new Listener();
        l.__JComEventListenerInit();
        Servers.invokeWith(l.eventId, 8, new int[] {Fixture.VT_DISPATCH}, new long[] {range}, new String[1], false,
                true);
        JComObject concepts = l.concepts;
        if (concepts == null || concepts.getClass() != ITextRange.class)
            problems.add("best match on the server's thread: " + describe(concepts));
        if (concepts != null) concepts.release();
        Servers.releaseCount(l.eventId);

        Servers.reply(control, 0, null);
        c.release();
        Servers.release(control);
        Servers.release(range);
        return problems;
    }

    static String describe(Object o) {
        return o == null ? "null" : o.getClass().getName() + " of " + o.getClass().getClassLoader();
    }
}
