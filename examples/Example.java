import com.msxml4.DOMDocument40;
import com.msxml4.IXMLDOMNode;
import comstandin.Call;
import comstandin.Servers;
import dovedo.JComVariant;

/**
 * Creates a DOMDocument40 on the stand-in server, binds an IXMLDOMNode proxy to it and calls members through the
 * proxy, printing each call as the server saw it and the result the proxy returned.
 */
public class Example {
    static final String IID_IXMLDOMNode = "{2933BF80-7B36-11D2-B20E-00C04F983E60}";

    static void show(String what, Object result, int object) {
        Call c = Servers.lastCall(object);
        StringBuilder args = new StringBuilder();
        for (int i = c.cArgs - 1; i >= 0; --i) {
            args.append(args.length() == 0 ? "" : ", ").append("vt ").append(c.vt[i]).append(' ')
                .append(c.text[i] != null ? '"' + c.text[i] + '"' : String.valueOf(c.bits[i]));
        }
        System.out.printf("%-28s DISPID %4d flags %d args [%s] -> %s%n", what, c.dispid, c.flags, args, result);
    }

    public static void main(String[] argv) {
        Servers.registerClass("{88D969C0-F192-11D4-A65F-0040963251E5}", IID_IXMLDOMNode);
        System.out.println("__JComGetGUID: " + DOMDocument40.__JComGetGUID());
        DOMDocument40 doc = new DOMDocument40();
        System.out.println("__JComCreateObject: " + doc.__JComCreateObject(false));
        IXMLDOMNode node = doc.as(IXMLDOMNode.class);
        int server = node.comId;

        try (JComVariant reply = new JComVariant("#document")) {
            Servers.reply(server, 0, reply);
            show("getNodeName()", node.getNodeName(), server);
        }
        try (JComVariant reply = new JComVariant(9)) {
            Servers.reply(server, 0, reply);
            show("getNodeType()", node.getNodeType(), server);
        }
        try (JComVariant reply = new JComVariant("<root/>")) {
            Servers.reply(server, 0, reply);
            show("getXml()", node.getXml(), server);
        }
        Servers.reply(server, 0, null);
        node.setText("hello");
        show("setText(\"hello\")", "void", server);
        try (JComVariant reply = new JComVariant(true)) {
            Servers.reply(server, 0, reply);
            show("hasChildNodes()", node.hasChildNodes(), server);
        }
        try (JComVariant reply = JComVariant.ofType(JComVariant.VT_DISPATCH, 0)) {
            Servers.reply(server, 0, reply);
            show("selectSingleNode(\"//a\")", node.selectSingleNode("//a"), server);
        }
        Servers.replyException(server, 0x80020009, 0x80004005, "stand-in server", "no such node");
        try {
            node.removeChild(node);
        } catch (dovedo.JComException e) {
            show("removeChild(node)", e.getMessage(), server);
        }
        node.release();
        doc.release();
        System.out.println("live objects after release: " + Servers.liveObjects());
    }
}
