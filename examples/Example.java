import com.msxml4.DOMDocument40;
import com.msxml4.IXMLDOMDocument2;
import com.msxml4.IXMLDOMElement;
import com.msxml4.IXMLDOMNode;
import com.msxml4.IXMLDOMNodeList;
import com.msxml4.IXMLDOMParseError;
import comstandin.Msxml;
import dovedo.JComException;
import dovedo.JComObject;
import dovedo.JComVariant;
import java.util.ArrayList;
import java.util.List;

/**
 * Creates a DOMDocument40 on the stand-in XML library and drives it through the proxies: loads a catalog, walks
 * its elements, node lists and attributes, selects nodes, edits the tree, reads back the XML, shows the parse error
 * of malformed input and the exception of a failing call, printing each call and its result on a line of its own.
 */
public class Example {
    static final String CATALOG =
            "<catalog><book id='1'><title>A</title></book><book id='2'><title>B</title></book></catalog>";

    static final List<JComObject> proxies = new ArrayList<>();

    /** Remembers the proxy so that it is released at the end. */
    static <T extends JComObject> T keep(T proxy) {
        if (proxy != null) proxies.add(proxy);
        return proxy;
    }

    static void show(String call, Object result) {
        print(call, result instanceof String ? '"' + (String) result + '"' : String.valueOf(result));
    }

    static void print(String call, String text) {
        System.out.printf("%-52s -> %s%n", call, text);
    }

    public static void main(String[] argv) {
        Msxml.register();
        DOMDocument40 doc = keep(new DOMDocument40());
        show("new DOMDocument40().__JComCreateObject(false)", doc.__JComCreateObject(false));
        IXMLDOMDocument2 d = keep(doc.as(IXMLDOMDocument2.class));
        show("doc.as(IXMLDOMDocument2.class).getNodeName()", d.getNodeName());
        show("d.loadXML(catalog)", d.loadXML(CATALOG));
        show("d.getReadyState()", d.getReadyState());

        IXMLDOMElement root = keep(d.getDocumentElement());
        show("d.getDocumentElement().getTagName()", root.getTagName());
        show("root.getNodeType()", root.getNodeType().value);
        IXMLDOMNodeList books = keep(root.getChildNodes());
        show("root.getChildNodes().getLength()", books.getLength());
        for (int i = 0; i < books.getLength(); i++) {
            IXMLDOMNode book = keep(books.getItem(i));
            show("books.getItem(" + i + ").getNodeName()", book.getNodeName());
            IXMLDOMElement e = keep(book.as(IXMLDOMElement.class));
            show("books.getItem(" + i + ").as(IXMLDOMElement).getAttribute(\"id\")", e.getAttribute("id"));
            show("books.getItem(" + i + ").getText()", book.getText());
        }
        show("books.getItem(2)", books.getItem(2));

        IXMLDOMNodeList titles = keep(d.selectNodes("//title"));
        show("d.selectNodes(\"//title\").getLength()", titles.getLength());
        for (IXMLDOMNode t = keep(titles.nextNode()); t != null; t = keep(titles.nextNode()))
            show("titles.nextNode().getXml()", t.getXml());

        IXMLDOMElement added = keep(d.createElement("book"));
        show("d.createElement(\"book\").getXml()", added.getXml());
        try (JComVariant id = new JComVariant(3)) {
            added.setAttribute("id", id);
            print("added.setAttribute(\"id\", 3)", "done");
        }
        IXMLDOMElement title = keep(d.createElement("title"));
        title.setText("C");
        show("title.setText(\"C\"); title.getXml()", title.getXml());
        show("added.appendChild(title).getNodeName()", keep(added.appendChild(title)).getNodeName());
        show("root.appendChild(added).getXml()", keep(root.appendChild(added)).getXml());
        show("title.getParentNode().getNodeName()", keep(title.getParentNode()).getNodeName());
        show("root.getChildNodes().getLength()", books.getLength());
        show("d.getElementsByTagName(\"title\").getLength()", keep(d.getElementsByTagName("title")).getLength());
        show("d.getXml()", d.getXml());

        show("d.loadXML(\"<broken>\")", d.loadXML("<broken>"));
        IXMLDOMParseError error = keep(d.getParseError());
        print("d.getParseError().getErrorCode()", String.format("0x%08X", error.getErrorCode()));
        show("d.getParseError().getReason()", error.getReason());
        show("d.getParseError().getLine()", error.getLine());
        show("d.getParseError().getLinepos()", error.getLinepos());
        show("d.getParseError().getSrcText()", error.getSrcText());
        show("d.getDocumentElement()", d.getDocumentElement());
        show("d.hasChildNodes()", d.hasChildNodes());

        try {
            keep(d.removeChild(title));
            print("d.removeChild(title)", "no exception");
        } catch (JComException e) {
            print("d.removeChild(title)", String.format("JComException hresult 0x%08X description \"%s\" source \"%s\"",
                    e.hresult, e.description, e.source));
        }

        for (int i = proxies.size() - 1; i >= 0; i--) proxies.get(i).release();
        show("released " + proxies.size() + " proxies; Msxml.liveObjects()", Msxml.liveObjects());
    }
}
