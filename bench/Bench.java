import benchcalls.ICalls;
import com.msxml4.DOMDocument40;
import com.msxml4.IXMLDOMDocument2;
import com.msxml4.IXMLDOMNode;
import com.msxml4.IXMLDOMNodeList;
import com.msxml4.ISAXLocator;
import comstandin.Msxml;
import dovedo.JComException;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * The bridge against the floor of each call kind. A floor is a hand-written JNI native doing the least that any
 * bridge must do for the call (Floor); the bridge is called through its own exports, as users call it: the XML
 * bridge's proxies, and for the calls it has no member for, the benchmark's own bridge library. Both call the same
 * COM objects, which live in a library of their own (BenchServer), and the same document of the stand-in DOM server
 * in the walks. Every kind runs once per round, as floor, bridge, bridge, floor batches back to back, for several
 * rounds in one JVM; per kind it prints the median floor and bridge times and the median of the per-round ratios.
 *
 * <p>Arguments: rounds (default 15) and the length of a floor batch in milliseconds (default 5); or {@code profile
 * KIND CALLS}, which runs the kinds whose names begin with KIND, CALLS calls through the floor and then through the
 * bridge, untimed, for running under a profiler.
 */
public class Bench {
    static int sink;

    /** One call kind: the same calls through the floor and through the bridge. */
    abstract static class Kind {
        final String name;
        final double target;  // the ratio the bridge should stay within; 0 for none
        final int units;      // what one call covers: 1, or the nodes of one walk
        int batch = 1;        // calls in one timed batch
        final List<double[]> rounds = new ArrayList<>();  // {floor ns, bridge ns} per unit, per round

        Kind(String name, double target, int units) {
            this.name = name;
            this.target = target;
            this.units = units;
        }

        abstract void floor(int n);

        abstract void bridge(int n);

        double time(boolean bridge) {
            long t0 = System.nanoTime();
            if (bridge) bridge(batch);
            else floor(batch);
            return (System.nanoTime() - t0) / ((double) batch * units);
        }

        /** Doubles the batch until the floor's takes the time asked; runs both sides meanwhile. */
        void calibrate(long batchNanos) {
            for (batch = 1; ; batch *= 2) {
                double floorNs = time(false);
                time(true);
                if (floorNs * batch * units >= batchNanos || batch >= 1 << 26) return;
            }
        }

        /** Floor, bridge, bridge, floor: a drift of the machine's speed during the round falls on both alike. */
        void round() {
            double floorNs = time(false), bridgeNs = time(true);
            bridgeNs += time(true);
            floorNs += time(false);
            rounds.add(new double[] {floorNs / 2, bridgeNs / 2});
        }

        double floorNs() {
            return median(rounds.stream().mapToDouble(r -> r[0]).toArray());
        }

        double bridgeNs() {
            return median(rounds.stream().mapToDouble(r -> r[1]).toArray());
        }

        double[] ratios() {
            return rounds.stream().mapToDouble(r -> r[1] / r[0]).toArray();
        }
    }

    static double median(double[] values) {
        double[] v = values.clone();
        Arrays.sort(v);
        int m = v.length / 2;
        return v.length % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
    }

    static void expect(boolean ok, String what) {
        if (!ok) throw new IllegalStateException("the benchmark does not measure what it labels: " + what);
    }

    /** A proxy bound, through its own __JComLoad, to the object at the pointer. */
    static <T extends JComObject> T bound(T proxy, int pointer, boolean allowDispatch) {
        JComObject holder = new JComObject();
        holder.comId = pointer;
        expect(proxy.__JComLoad(holder, allowDispatch), "binding a " + proxy.getClass().getName());
        return proxy;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The document walk: each element's name, then its children through firstChild and nextSibling, each child's
    // proxy released when the walk has passed it.

    static int floorWalk(IXMLDOMNode node) {
        int count = 1;
        sink += Floor.nodeName(node).length();
        IXMLDOMNode child = Floor.firstChild(node);
        while (child != null) {
            count += floorWalk(child);
            IXMLDOMNode next = Floor.nextSibling(child);
            child.release();
            child = next;
        }
        return count;
    }

    static int bridgeWalk(IXMLDOMNode node) {
        int count = 1;
        sink += node.getNodeName().length();
        IXMLDOMNode child = node.getFirstChild();
        while (child != null) {
            count += bridgeWalk(child);
            IXMLDOMNode next = child.getNextSibling();
            child.release();
            child = next;
        }
        return count;
    }

    /** A document of the given number of elements, each with ten children at the most (element i's are 10i+1..). */
    static String document(int elements) {
        StringBuilder sb = new StringBuilder();
        element(sb, 0, elements);
        return sb.toString();
    }

    static void element(StringBuilder sb, int i, int elements) {
        int first = 10 * i + 1;
        if (first >= elements) {
            sb.append("<item/>");
            return;
        }
        sb.append("<item>");
        for (int c = first; c < Math.min(first + 10, elements); c++) element(sb, c, elements);
        sb.append("</item>");
    }

    static final class Walk extends Kind {
        final IXMLDOMNode root;

        Walk(int elements) {
            super(String.format(Locale.ROOT, "document walk, N = %,d, per node", elements), 1.5, elements);
            DOMDocument40 doc = new DOMDocument40();
            expect(doc.__JComCreateObject(false), "a document of the stand-in DOM server");
            IXMLDOMDocument2 d = doc.as(IXMLDOMDocument2.class);
            expect(d.loadXML(document(elements)), "loading the document");
            root = d.getFirstChild();
            expect(floorWalk(root) == elements && bridgeWalk(root) == elements, "walking " + elements + " nodes");
        }

        @Override
        void floor(int n) {
            for (int i = 0; i < n; i++) floorWalk(root);
        }

        @Override
        void bridge(int n) {
            for (int i = 0; i < n; i++) bridgeWalk(root);
        }
    }

    // ---------------------------------------------------------------------------------------------------------------

    public static void main(String[] args) {
        String only = args.length == 3 && args[0].equals("profile") ? args[1] : null;
        int roundCount = only == null && args.length > 0 ? Integer.parseInt(args[0]) : 15;
        long batchNanos = (only == null && args.length > 1 ? Long.parseLong(args[1]) : 5) * 1_000_000L;

        // The floor reads the XML bridge's class map from the runtime before any other library registers one.
        System.loadLibrary("dombridge");
        int mapCount = Floor.init();
        expect(mapCount > 0 && Floor.mapClass(0).startsWith("com/msxml4/"), "the floor's view of the class map");
        Msxml.register();

        int first = BenchServer.newTarget(Floor.mapIid(0)), last = BenchServer.newTarget(Floor.mapIid(mapCount - 1));
        int object = BenchServer.newObject(5, first);
        IXMLDOMNode text5 = bound(new IXMLDOMNode(), object, true);
        IXMLDOMNode text256 = bound(new IXMLDOMNode(), BenchServer.newObject(256, 0), true);
        IXMLDOMNode text4096 = bound(new IXMLDOMNode(), BenchServer.newObject(4096, 0), true);
        IXMLDOMNodeList list = bound(new IXMLDOMNodeList(), object, true);
        IXMLDOMNodeList listLast = bound(new IXMLDOMNodeList(), BenchServer.newObject(5, last), true);
        ISAXLocator locator = bound(new ISAXLocator(), object, false);
        ICalls calls = bound(new ICalls(), object, true);
        String chars16 = "0123456789abcdef", chars4096 = "x".repeat(4096);
        JComVariant i4 = new JComVariant(42), bstr16 = new JComVariant(chars16);

        // Both sides answer alike.
        expect(Floor.intLate(list) == 42 && list.getLength() == 42, "the late-bound int getter");
        expect(Floor.intEarly(locator) == 42 && locator.getLineNumber() == 42, "the early-bound int getter");
        expect(Floor.text(text4096).equals(text4096.getText()) && text4096.getText().length() == 4096, "text");
        expect(Floor.firstChild(text5) instanceof IXMLDOMNode && text5.getFirstChild() != null, "interface result");
        expect(Floor.nodeType(text5).value == 1 && text5.getNodeType().value == 1, "enumeration result");
        for (IXMLDOMNodeList l : new IXMLDOMNodeList[] {list, listLast}) {
            String cls = Floor.mapClass(l == list ? 0 : mapCount - 1).replace('/', '.');
            expect(Floor.newEnum(l).getClass().getName().equals(cls)
                    && l.get_newEnum().getClass().getName().equals(cls), "best match of " + cls);
        }
        JComException floorFailure = null, bridgeFailure = null;
        try {
            Floor.xml(text5);
        } catch (JComException e) {
            floorFailure = e;
        }
        try {
            text5.getXml();
        } catch (JComException e) {
            bridgeFailure = e;
        }
        expect(floorFailure != null && bridgeFailure != null && floorFailure.hresult == bridgeFailure.hresult
                && floorFailure.getMessage().equals(bridgeFailure.getMessage()), "the failing call");

        List<Kind> kinds = new ArrayList<>();
        kinds.add(new Kind("int getter, late-bound", 1.6, 1) {
            void floor(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) s += Floor.intLate(list);
                sink += s;
            }

            void bridge(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) s += list.getLength();
                sink += s;
            }
        });
        kinds.add(new Kind("int getter, early-bound", 1.6, 1) {
            void floor(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) s += Floor.intEarly(locator);
                sink += s;
            }

            void bridge(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) s += locator.getLineNumber();
                sink += s;
            }
        });
        for (IXMLDOMNode node : new IXMLDOMNode[] {text5, text256, text4096}) {
            int length = node.getText().length();
            double target = length <= 16 ? 1.3 : length >= 4096 ? 1.05 : 0;
            kinds.add(new Kind("String getter, " + length + " chars", target, 1) {
                void floor(int n) {
                    int s = 0;
                    for (int i = 0; i < n; i++) s += Floor.text(node).length();
                    sink += s;
                }

                void bridge(int n) {
                    int s = 0;
                    for (int i = 0; i < n; i++) s += node.getText().length();
                    sink += s;
                }
            });
        }
        for (String value : new String[] {"", chars16, chars4096}) {
            int length = value.length();
            kinds.add(new Kind("String put, " + length + " chars", length <= 16 ? 1.3 : 1.05, 1) {
                void floor(int n) {
                    for (int i = 0; i < n; i++) Floor.setText(text5, value);
                }

                void bridge(int n) {
                    for (int i = 0; i < n; i++) text5.setText(value);
                }
            });
        }
        for (JComVariant value : new JComVariant[] {i4, bstr16}) {
            kinds.add(new Kind("JComVariant argument, " + (value == i4 ? "VT_I4" : "16-char BSTR"), 0, 1) {
                void floor(int n) {
                    for (int i = 0; i < n; i++) Floor.setNodeValue(text5, value);
                }

                void bridge(int n) {
                    for (int i = 0; i < n; i++) text5.setNodeValue(value);
                }
            });
        }
        kinds.add(new Kind("interface result (a new proxy each call)", 1.3, 1) {
            void floor(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) if (Floor.firstChild(text5) != null) s++;
                sink += s;
            }

            void bridge(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) if (text5.getFirstChild() != null) s++;
                sink += s;
            }
        });
        for (IXMLDOMNodeList l : new IXMLDOMNodeList[] {list, listLast}) {
            kinds.add(new Kind("best-match result, map entry " + (l == list ? 1 : mapCount), 0, 1) {
                void floor(int n) {
                    int s = 0;
                    for (int i = 0; i < n; i++) if (Floor.newEnum(l) != null) s++;
                    sink += s;
                }

                void bridge(int n) {
                    int s = 0;
                    for (int i = 0; i < n; i++) if (l.get_newEnum() != null) s++;
                    sink += s;
                }
            });
        }
        kinds.add(new Kind("enumeration result", 0, 1) {
            void floor(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) s += Floor.nodeType(text5).value;
                sink += s;
            }

            void bridge(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) s += text5.getNodeType().value;
                sink += s;
            }
        });
        kinds.add(new Kind("failing call with EXCEPINFO", 1.2, 1) {
            void floor(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    try {
                        Floor.xml(text5);
                    } catch (JComException e) {
                        s++;
                    }
                }
                sink += s;
            }

            void bridge(int n) {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    try {
                        text5.getXml();
                    } catch (JComException e) {
                        s++;
                    }
                }
                sink += s;
            }
        });
        kinds.add(new Kind("void call, 0 arguments", 0, 1) {
            void floor(int n) {
                for (int i = 0; i < n; i++) Floor.run(calls);
            }

            void bridge(int n) {
                for (int i = 0; i < n; i++) calls.run();
            }
        });
        kinds.add(new Kind("void call, 8 arguments", 0, 1) {
            void floor(int n) {
                for (int i = 0; i < n; i++) Floor.run8(calls, i, 2, 3, 4, 5, 6, 7, 8);
            }

            void bridge(int n) {
                for (int i = 0; i < n; i++) calls.run8(i, 2, 3, 4, 5, 6, 7, 8);
            }
        });
        if (only != null) {
            int count = Integer.parseInt(args[2]);
            if (only.startsWith("document walk")) kinds.add(new Walk(only.contains("100,000") ? 100_000 : 1_000));
            for (Kind k : kinds) {
                if (!k.name.startsWith(only)) continue;
                k.floor(count);
                k.bridge(count);
                System.out.printf(Locale.ROOT, "%s: %,d calls through the floor, then through the bridge%n", k.name,
                        count);
            }
            return;
        }
        Walk small = new Walk(1_000), large = new Walk(100_000);
        kinds.add(small);
        kinds.add(large);

        for (Kind k : kinds) k.calibrate(batchNanos);
        int warmUp = 2;
        for (int r = 0; r < warmUp + roundCount; r++) {
            for (Kind k : kinds) k.round();
            if (r == warmUp - 1)
                for (Kind k : kinds) k.rounds.clear();
        }

        System.out.printf(Locale.ROOT, "Bridge against floor: %d rounds after %d warm-up rounds, every kind in each"
                + " round; %d cores, Java %s%n", roundCount, warmUp, Runtime.getRuntime().availableProcessors(),
                System.getProperty("java.version"));
        System.out.println("floor and bridge: median ns per call (walks: per node); ratio: median of the per-round"
                + " ratios, with their range");
        System.out.println();
        String row = "%-42s %10s %10s %7s  %-13s %s%n";
        System.out.printf(Locale.ROOT, row, "call kind", "floor ns", "bridge ns", "ratio", "range", "target");
        for (Kind k : kinds) {
            double[] ratios = k.ratios();
            double ratio = median(ratios);
            String target = k.target == 0 ? "-"
                    : String.format(Locale.ROOT, "<= %.2f %s", k.target, ratio <= k.target ? "met" : "missed");
            System.out.printf(Locale.ROOT, row, k.name, String.format(Locale.ROOT, "%,.1f", k.floorNs()),
                    String.format(Locale.ROOT, "%,.1f", k.bridgeNs()), String.format(Locale.ROOT, "%.2f", ratio),
                    String.format(Locale.ROOT, "%.2f-%.2f", Arrays.stream(ratios).min().getAsDouble(),
                            Arrays.stream(ratios).max().getAsDouble()), target);
        }
        double[] floorGrowth = new double[roundCount], bridgeGrowth = new double[roundCount];
        for (int r = 0; r < roundCount; r++) {
            floorGrowth[r] = large.rounds.get(r)[0] / small.rounds.get(r)[0];
            bridgeGrowth[r] = large.rounds.get(r)[1] / small.rounds.get(r)[1];
        }
        double growth = median(bridgeGrowth);
        System.out.printf(Locale.ROOT, "%nper-node cost, N = 100,000 against N = 1,000 (median of the rounds):"
                + " floor %.2f, bridge %.2f (target <= 1.20 %s)%n", median(floorGrowth), growth,
                growth <= 1.2 ? "met" : "missed");
    }
}
