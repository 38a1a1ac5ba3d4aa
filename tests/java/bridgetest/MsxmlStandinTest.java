package bridgetest;

import static bridgetest.Fixture.*;
import static org.junit.Assert.*;

import com.msxml4.DOMDocument40;
import com.msxml4.IXMLDOMAttribute;
import com.msxml4.IXMLDOMCharacterData;
import com.msxml4.IXMLDOMDocument;
import com.msxml4.IXMLDOMDocument2;
import com.msxml4.IXMLDOMElement;
import com.msxml4.IXMLDOMNamedNodeMap;
import com.msxml4.IXMLDOMNode;
import com.msxml4.IXMLDOMNodeList;
import com.msxml4.IXMLDOMParseError;
import com.msxml4.IXMLDOMText;
import comstandin.Msxml;
import comstandin.Servers;
import dovedo.JComException;
import dovedo.JComObject;
import java.util.ArrayList;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/** The stand-in XML library driven through the proxies: loading, walking, editing, parse errors and failures. */
public class MsxmlStandinTest {
    static final String CATALOG =
            "<catalog><book id='1'><title>A</title></book><book id=\"2\"><title>B</title></book></catalog>";
    static final String CATALOG_XML =
            "<catalog><book id=\"1\"><title>A</title></book><book id=\"2\"><title>B</title></book></catalog>";
    static final String SOURCE = "stand-in XML library";
    static final int E_INVALIDARG = 0x80070057, DISP_E_MEMBERNOTFOUND = 0x80020003;

    Leaks leaks;
    int objects;
    final List<JComObject> proxies = new ArrayList<>();
    IXMLDOMDocument2 d;

    @BeforeClass
    public static void registerServer() {
        Msxml.register();
    }

    /** Remembers the proxy for release at the end of the test. */
    <T extends JComObject> T keep(T proxy) {
        if (proxy != null) proxies.add(proxy);
        return proxy;
    }

    /** Releases the proxy now. */
    void drop(JComObject proxy) {
        assertTrue(proxies.remove(proxy));
        proxy.release();
    }

    IXMLDOMDocument2 newDocument() {
        DOMDocument40 doc = new DOMDocument40();
        assertTrue(doc.__JComCreateObject(false));
        IXMLDOMDocument2 bound = keep(doc.as(IXMLDOMDocument2.class));
        doc.release();
        return bound;
    }

    @Before
    public void setUp() {
        leaks = new Leaks();
        objects = Msxml.liveObjects();
        d = newDocument();
    }

    @After
    public void tearDown() {
        for (int i = proxies.size() - 1; i >= 0; i--) proxies.get(i).release();
        proxies.clear();
        closeVariants();
        assertEquals("live stand-in objects", objects, Msxml.liveObjects());
        leaks.check();
    }

    IXMLDOMElement element(IXMLDOMNode node) {
        return keep(node.as(IXMLDOMElement.class));
    }

    @Test
    public void aDocumentRoundTripsThroughItsXml() {
        assertEquals("#document", d.getNodeName());
        assertEquals(9, d.getNodeType().value);
        assertEquals(4, d.getReadyState());
        assertTrue(d.loadXML(CATALOG));
        assertEquals(CATALOG_XML, d.getXml());
        IXMLDOMParseError none = keep(d.getParseError());
        assertEquals(0, none.getErrorCode());
        assertEquals("", none.getReason());

        IXMLDOMDocument2 again = newDocument();
        assertTrue(again.loadXML(d.getXml()));
        assertEquals(CATALOG_XML, again.getXml());
        assertEquals("AB", again.getText());
    }

    @Test
    public void theParserReadsPrologReferencesCdataAndEmptyTags() {
        String text = "<?xml version=\"1.0\"?>\n<!-- c -->\n<a x='1 &amp; 2' y=\"it's\">\n  <b/>t&lt;u&#65;&#x42;<c></c>"
                + "<![CDATA[<raw>]]></a>\n";
        assertTrue(d.loadXML(text));
        assertEquals("<a x=\"1 &amp; 2\" y=\"it's\"><b/>t&lt;uAB<c/>&lt;raw&gt;</a>", d.getXml());
        IXMLDOMElement a = keep(d.getDocumentElement());
        assertEquals("1 & 2", a.getAttribute("x"));
        assertEquals("t<uAB<raw>", a.getText());
        assertEquals(4, keep(a.getChildNodes()).getLength());
    }

    @Test
    public void nodeListsWalkTheChildren() {
        assertTrue(d.loadXML(CATALOG));
        IXMLDOMElement root = keep(d.getDocumentElement());
        assertEquals("catalog", root.getTagName());
        IXMLDOMNodeList books = keep(root.getChildNodes());
        assertEquals(2, books.getLength());
        for (int i = 0; i < 2; i++) {
            IXMLDOMNode book = keep(books.getItem(i));
            assertEquals("book", book.getNodeName());
            assertEquals(1, book.getNodeType().value);
            assertEquals(String.valueOf(i + 1), element(book).getAttribute("id"));
            assertEquals("catalog", keep(book.getParentNode()).getNodeName());
        }
        assertNull(books.getItem(2));
        assertNull(books.getItem(-1));

        assertEquals("1", element(keep(books.nextNode())).getAttribute("id"));
        assertEquals("2", element(keep(books.nextNode())).getAttribute("id"));
        assertNull(books.nextNode());
        books.reset();
        assertEquals("1", element(keep(books.nextNode())).getAttribute("id"));

        IXMLDOMNode first = keep(root.getFirstChild());
        IXMLDOMNode last = keep(root.getLastChild());
        assertEquals("<book id=\"1\"><title>A</title></book>", first.getXml());
        assertEquals("<book id=\"2\"><title>B</title></book>", last.getXml());
        assertEquals(last.getXml(), keep(first.getNextSibling()).getXml());
        assertEquals(first.getXml(), keep(last.getPreviousSibling()).getXml());
        assertNull(first.getPreviousSibling());
        assertNull(last.getNextSibling());
        assertNull(d.getParentNode());
        assertNull(d.getOwnerDocument());
        assertTrue(root.hasChildNodes());

        IXMLDOMText text = keep(keep(keep(first.getFirstChild()).getFirstChild()).as(IXMLDOMText.class));
        assertEquals("#text", text.getNodeName());
        assertEquals(3, text.getNodeType().value);
        assertEquals("A", text.getNodeValue());
        assertEquals("A", text.getData());
        assertEquals(1, text.getLength());
        assertFalse(text.hasChildNodes());
        assertNull(root.getNodeValue());

        // The children's list is live.
        keep(root.appendChild(keep(d.createElement("book"))));
        assertEquals(3, books.getLength());
        assertEquals("<book/>", keep(books.getItem(2)).getXml());
    }

    @Test
    public void attributesThroughTheElementAndItsMap() {
        assertTrue(d.loadXML(CATALOG));
        IXMLDOMElement book = element(keep(keep(d.getDocumentElement()).getFirstChild()));
        assertEquals("1", book.getAttribute("id"));
        assertNull(book.getAttribute("missing"));

        IXMLDOMNamedNodeMap map = keep(book.getAttributes());
        assertEquals(1, map.getLength());
        IXMLDOMAttribute id = keep(keep(map.getNamedItem("id")).as(IXMLDOMAttribute.class));
        assertEquals("id", id.getName());
        assertEquals("id", id.getNodeName());
        assertEquals("1", id.getValue());
        assertEquals("1", id.getNodeValue());
        assertEquals("1", id.getText());
        assertEquals(2, id.getNodeType().value);
        assertEquals("id=\"1\"", id.getXml());
        assertNull(id.getParentNode());
        assertNull(map.getNamedItem("nope"));
        assertEquals("id", keep(map.getItem(0)).getNodeName());
        assertNull(map.getItem(1));
        assertNull(keep(keep(book.getFirstChild()).getFirstChild()).getAttributes());
        assertEquals(0, keep(keep(book.getFirstChild()).getAttributes()).getLength());

        book.setAttribute("count", var(7));
        book.setAttribute("sold", var(true));
        book.setAttribute("note", var("a \"b\" & <c>"));
        book.setAttribute("id", var("one"));
        assertEquals("7", book.getAttribute("count"));
        assertEquals("true", book.getAttribute("sold"));
        assertEquals("one", id.getValue());
        assertEquals(4, map.getLength());
        assertEquals("<book id=\"one\" count=\"7\" sold=\"true\" note=\"a &quot;b&quot; &amp; &lt;c>\"><title>A</title></book>",
                book.getXml());
        book.removeAttribute("count");
        book.removeAttribute("never");
        assertNull(book.getAttribute("count"));
        assertEquals(3, map.getLength());
    }

    @Test
    public void selectionsAndElementsByTagName() {
        assertTrue(d.loadXML(CATALOG));
        IXMLDOMNodeList titles = keep(d.selectNodes("//title"));
        assertEquals(2, titles.getLength());
        assertEquals("A", keep(titles.getItem(0)).getText());
        assertEquals("B", keep(titles.getItem(1)).getText());
        IXMLDOMElement root = keep(d.getDocumentElement());
        assertEquals(2, keep(root.selectNodes("book")).getLength());
        assertEquals(0, keep(root.selectNodes("title")).getLength());
        assertEquals(2, keep(d.selectNodes("catalog/book/title")).getLength());
        assertEquals(2, keep(root.selectNodes("//book")).getLength());
        assertEquals("<title>A</title>", keep(d.selectSingleNode("//title")).getXml());
        assertEquals("1", element(keep(root.selectSingleNode("book"))).getAttribute("id"));
        assertEquals("2", element(keep(keep(root.selectNodes("book")).getItem(1))).getAttribute("id"));
        assertNull(d.selectSingleNode("//nothing"));
        assertEquals(5, keep(d.getElementsByTagName("*")).getLength());
        assertEquals(2, keep(d.getElementsByTagName("title")).getLength());
        assertEquals(2, keep(root.getElementsByTagName("title")).getLength());
        assertEquals(0, keep(root.getElementsByTagName("catalog")).getLength());

        JComException e = expect(JComException.class, () -> d.selectNodes("//title[@x]"));
        assertEquals(DISP_E_EXCEPTION, e.hresult);
        assertEquals(SOURCE, e.source);
        assertNotNull(e.description);
    }

    @Test
    public void editingTheTree() {
        assertTrue(d.loadXML("<list/>"));
        IXMLDOMElement list = keep(d.getDocumentElement());
        IXMLDOMElement a = keep(d.createElement("a"));
        IXMLDOMElement c = keep(d.createElement("c"));
        assertEquals("#document", keep(a.getOwnerDocument()).getNodeName());
        assertNull(a.getParentNode());
        assertEquals("a", keep(list.appendChild(a)).getNodeName());
        keep(list.appendChild(c));
        IXMLDOMElement b = keep(d.createElement("b"));
        try (dovedo.JComVariant before = new dovedo.JComVariant(c)) {
            assertEquals("b", keep(list.insertBefore(b, before)).getNodeName());
        }
        assertEquals("<list><a/><b/><c/></list>", d.getXml());

        IXMLDOMText t = keep(d.createTextNode("x < y"));
        keep(b.appendChild(t));
        assertEquals("<list><a/><b>x &lt; y</b><c/></list>", d.getXml());
        t.setData("z");
        assertEquals("z", b.getText());

        // Appending a child that is already in the tree moves it.
        keep(list.appendChild(a));
        assertEquals("<list><b>z</b><c/><a/></list>", d.getXml());

        IXMLDOMElement r = keep(d.createElement("r"));
        assertEquals("c", keep(list.replaceChild(r, c)).getNodeName());
        assertNull(c.getParentNode());
        assertEquals("<list><b>z</b><r/><a/></list>", d.getXml());
        assertEquals("b", keep(list.removeChild(b)).getNodeName());
        assertEquals("<b>z</b>", b.getXml());
        assertEquals("<list><r/><a/></list>", d.getXml());

        list.setAttribute("k", var("v"));
        IXMLDOMNode deep = keep(list.cloneNode(true));
        IXMLDOMNode shallow = keep(list.cloneNode(false));
        assertEquals("<list k=\"v\"><r/><a/></list>", deep.getXml());
        assertEquals("<list k=\"v\"/>", shallow.getXml());
        assertNull(deep.getParentNode());

        r.setText("new");
        assertEquals("<r>new</r>", r.getXml());
        list.setText("only");
        assertEquals("<list k=\"v\">only</list>", d.getXml());
        assertNull(r.getParentNode());
        assertEquals("<list k=\"v\"><r/><a/></list>", deep.getXml());

        IXMLDOMDocument copy = keep(keep(d.cloneNode(true)).as(IXMLDOMDocument.class));
        assertEquals(d.getXml(), copy.getXml());
        list.setText("changed");
        assertEquals("<list k=\"v\">only</list>", copy.getXml());
    }

    @Test
    public void malformedInputLeavesTheDocumentEmptyWithAParseError() {
        assertTrue(d.loadXML(CATALOG));
        IXMLDOMNode book = keep(d.selectSingleNode("//book"));
        assertFalse(d.loadXML("<broken>"));
        assertNull(d.getDocumentElement());
        assertFalse(d.hasChildNodes());
        assertEquals("", d.getXml());
        assertEquals(0, keep(d.getChildNodes()).getLength());
        IXMLDOMParseError error = keep(d.getParseError());
        assertTrue("error code " + error.getErrorCode(), error.getErrorCode() < 0);
        assertTrue(error.getReason(), error.getReason().contains("broken"));
        assertEquals(1, error.getLine());
        assertEquals(9, error.getLinepos());
        assertEquals(8, error.getFilepos());
        assertEquals("<broken>", error.getSrcText());
        assertEquals("", error.getUrl());

        // A node of the old tree still works, in its own tree.
        assertEquals("<book id=\"1\"><title>A</title></book>", book.getXml());
        assertEquals("catalog", keep(book.getParentNode()).getNodeName());

        String[] bad = {"", "   ", "text", "<a></b>", "<a x=1/>", "<a x='1'x='2'/>", "<a x='1' x='2'/>", "<a><b></a>",
            "<a/><b/>", "<a>&nope;</a>", "<a x='<'/>", "<a", "<1a/>", "<a/>tail", "<!-- open", "<a x></a>"};
        for (String text : bad) {
            assertFalse(text, d.loadXML(text));
            IXMLDOMParseError e = keep(d.getParseError());
            assertTrue(text, e.getErrorCode() < 0);
            assertFalse(text, e.getReason().isEmpty());
            assertTrue(text, e.getLine() >= 1);
            assertTrue(text, e.getFilepos() <= text.length());
            assertNull(text, d.getDocumentElement());
        }

        assertFalse(d.loadXML("<a>\n  <b>\n  </c></a>"));
        IXMLDOMParseError mismatch = keep(d.getParseError());
        assertEquals(3, mismatch.getLine());
        assertEquals("  </c></a>", mismatch.getSrcText());
        assertTrue(mismatch.getReason(), mismatch.getReason().contains("'c'"));

        // The error object keeps what it was made with; a good load clears the document's error.
        assertTrue(d.loadXML("<ok/>"));
        assertTrue(mismatch.getErrorCode() < 0);
        assertEquals(0, keep(d.getParseError()).getErrorCode());
    }

    @Test
    public void failingCallsCarryTheExceptionInformation() {
        assertTrue(d.loadXML(CATALOG));
        IXMLDOMElement root = keep(d.getDocumentElement());
        IXMLDOMNode title = keep(d.selectSingleNode("//title"));

        JComException e = expect(JComException.class, () -> root.removeChild(title));
        assertEquals(DISP_E_EXCEPTION, e.hresult);
        assertEquals("The node to remove is not a child of this node.", e.description);
        assertEquals(SOURCE, e.source);
        assertEquals(CATALOG_XML, d.getXml());

        e = expect(JComException.class, () -> title.appendChild(root));
        assertEquals(DISP_E_EXCEPTION, e.hresult);
        assertEquals(SOURCE, e.source);
        e = expect(JComException.class, () -> d.appendChild(keep(d.createElement("second"))));
        assertTrue(e.description, e.description.contains("top level"));
        IXMLDOMDocument2 other = newDocument();
        e = expect(JComException.class, () -> root.appendChild(keep(other.createElement("x"))));
        assertEquals("The node belongs to another document.", e.description);
        e = expect(JComException.class, () -> d.createElement("no spaces"));
        assertEquals(SOURCE, e.source);
        e = expect(JComException.class, () -> element(title).setAttribute("x", var(root)));
        assertEquals("Argument 2 must be a string, a number or a boolean.", e.description);
        assertEquals(CATALOG_XML, d.getXml());

        // A node of another server is refused and left as it was.
        int recorder = Servers.newRecorder(new String[0]);
        IXMLDOMNode foreign = bind(IXMLDOMNode.class, recorder);
        try {
            e = expect(JComException.class, () -> root.appendChild(foreign));
            assertEquals(DISP_E_EXCEPTION, e.hresult);
            assertEquals("Argument 1 must be a node of the stand-in XML library.", e.description);
            assertEquals(2, Servers.refs(recorder));
        } finally {
            foreign.release();
            Servers.release(recorder);
        }

        // Members the stand-in does not have.
        e = expect(JComException.class, () -> root.getNodeTypeString());
        assertEquals(DISP_E_MEMBERNOTFOUND, e.hresult);
        assertNull(e.description);
    }

    @Test
    public void objectsAnswerTheInterfacesOfTheirKind() {
        assertTrue(d.loadXML(CATALOG));
        IXMLDOMNode title = keep(d.selectSingleNode("//title"));
        IXMLDOMNode text = keep(title.getFirstChild());
        assertEquals("A", keep(text.as(IXMLDOMCharacterData.class)).getData());
        JComException e = expect(JComException.class, () -> keep(text.as(IXMLDOMElement.class)));
        assertEquals(E_NOINTERFACE, e.hresult);
        e = expect(JComException.class, () -> keep(title.as(IXMLDOMText.class)));
        assertEquals(E_NOINTERFACE, e.hresult);
        e = expect(JComException.class, () -> keep(title.as(IXMLDOMDocument.class)));
        assertEquals(E_NOINTERFACE, e.hresult);
        assertEquals("title", keep(title.as(IXMLDOMElement.class)).getTagName());
        assertEquals(CATALOG_XML, keep(d.as(IXMLDOMDocument.class)).getXml());
        IXMLDOMNodeList list = keep(d.selectNodes("//book"));
        e = expect(JComException.class, () -> keep(list.as(IXMLDOMNode.class)));
        assertEquals(E_NOINTERFACE, e.hresult);
        assertEquals(2, keep(list.as(IXMLDOMNodeList.class)).getLength());

        assertArrayEquals(new int[] {0, 0}, Servers.typeInfoCount(title.comId));
        int[] q = Servers.query(title.comId, Servers.IID_IDispatch);
        assertEquals(0, q[0]);
        assertEquals(title.comId, q[1]);
        Servers.release(q[1]);
    }

    @Test
    public void resultsCarryOneReferenceEach() {
        assertTrue(d.loadXML(CATALOG));
        IXMLDOMElement first = keep(d.getDocumentElement());
        IXMLDOMElement second = keep(d.getDocumentElement());
        assertEquals(first.comId, second.comId);
        assertEquals(3, Servers.addRefCount(first.comId));
        assertEquals(2, Servers.releaseCount(first.comId));
        drop(second);
        assertEquals(2, Servers.addRefCount(first.comId));
        assertEquals(1, Servers.releaseCount(first.comId));
    }

    @Test
    public void aReferencedNodeKeepsItsTreeAliveAndUnreferencedNodesAreFreed() {
        assertTrue(d.loadXML(CATALOG));
        int loaded = Msxml.liveObjects();
        assertTrue(loaded > objects);

        IXMLDOMElement lone = keep(d.createElement("lone"));
        assertEquals(loaded + 1, Msxml.liveObjects());
        drop(lone);
        assertEquals(loaded, Msxml.liveObjects());

        // book, its attribute, its title and the title's text
        IXMLDOMNode root = keep(d.getDocumentElement());
        IXMLDOMNode book = keep(root.getFirstChild());
        IXMLDOMNode removed = keep(root.removeChild(book));
        drop(book);
        assertEquals("<book id=\"1\"><title>A</title></book>", removed.getXml());
        drop(removed);
        assertEquals(loaded - 4, Msxml.liveObjects());

        IXMLDOMNode title = keep(d.selectSingleNode("//title"));
        drop(root);
        drop(d);
        assertTrue(Msxml.liveObjects() > objects);
        assertEquals("catalog", keep(keep(title.getParentNode()).getParentNode()).getNodeName());
        assertEquals("<catalog><book id=\"2\"><title>B</title></book></catalog>", keep(title.getOwnerDocument()).getXml());
    }
}
