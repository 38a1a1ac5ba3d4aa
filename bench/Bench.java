import dovedo.JComObject;
import probe.IDispProbe;
import probe.IProbe;

/**
 * Cost of a bridged call against a plain JNI native and against the raw COM call, all on one stand-in object in one
 * run. Prints nanoseconds per call and the ratios E/J1, L/J1 and (L - J1)/(raw Invoke).
 */
public class Bench {
    static {
        System.loadLibrary("DOVedoLib18");
        System.loadLibrary("benchnatives");
    }

    static native int newBenchObject();

    static native int plainGetInt(JComObject o);

    static native void plainString(String s);

    static native double rawInvokeNs(int object, int n);

    static native double rawVtableNs(int object, int n);

    interface Body {
        void run();
    }

    static volatile int sink;

    static double ns(int n, Body b) {
        for (int i = 0; i < n / 10; ++i) b.run();  // warm-up
        long t0 = System.nanoTime();
        for (int i = 0; i < n; ++i) b.run();
        return (System.nanoTime() - t0) / (double) n;
    }

    public static void main(String[] args) {
        int n = args.length > 0 ? Integer.parseInt(args[0]) : 2_000_000;
        int obj = newBenchObject();
        IDispProbe late = new IDispProbe();
        late.comId = obj;
        IProbe early = new IProbe();
        early.__JComLoad(late, false);

        double j1 = ns(n, () -> sink = plainGetInt(late));
        double l = ns(n, () -> sink = late.getInt());
        double ls = ns(n, () -> sink = late.getStr().length());
        double e = ns(n, () -> sink = early.getInt());
        double rawInvoke = rawInvokeNs(obj, n);
        double rawVtable = rawVtableNs(obj, n);

        System.out.printf("J1  plain JNI int field          %8.1f ns%n", j1);
        System.out.printf("L   late-bound int getter        %8.1f ns%n", l);
        System.out.printf("    late-bound String getter     %8.1f ns%n", ls);
        System.out.printf("E   early-bound int getter       %8.1f ns%n", e);
        System.out.printf("    raw IDispatch::Invoke (C++)  %8.1f ns%n", rawInvoke);
        System.out.printf("    raw vtable call (C++)        %8.1f ns%n", rawVtable);
        for (int len : new int[] {0, 16, 256, 4096}) {
            String s = "x".repeat(len);
            double bridged = ns(n / 4, () -> late.setStr(s));
            double plain = ns(n / 4, () -> plainString(s));
            System.out.printf("    String argument %5d chars: bridged put %8.1f ns, plain copy %8.1f ns, ratio %.2f%n",
                    len, bridged, plain, bridged / plain);
        }
        System.out.printf("E/J1 = %.2f%nL/J1 = %.2f%n(L - J1)/raw Invoke = %.2f%n", e / j1, l / j1, (l - j1) / rawInvoke);
        early.release();
        late.release();
    }
}
