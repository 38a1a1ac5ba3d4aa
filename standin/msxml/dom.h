// The stand-in of the XML library's document object model: documents,
// elements, attributes and text nodes, node lists, attribute maps and the
// parse error, each a dispatch object that answers Invoke by DISPID.
//
// References: a parent owns its children and attributes; a client reference
// on any node keeps that node's whole tree alive, and the root of a tree that
// is not a document holds one reference on its document, so no tree is freed
// while something in it is referenced and no reference cycle is possible.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "win32api.h"

namespace msxml {

// Objects of the server not yet freed (every dispatch object below).
extern std::atomic<long> liveObjects;

// Guards every tree, the tree-wide counts and the cursors of the lists.
std::recursive_mutex& treeLock();

extern const IID IID_IXMLDOMNode, IID_IXMLDOMDocument, IID_IXMLDOMDocument2, IID_IXMLDOMElement, IID_IXMLDOMText,
    IID_IXMLDOMCharacterData, IID_IXMLDOMNodeList, IID_IXMLDOMParseError, IID_IXMLDOMAttribute,
    IID_IXMLDOMNamedNodeMap;
extern const CLSID CLSID_DOMDocument40;

// A failed call: DISP_E_EXCEPTION with this scode and description.
struct Failure {
    SCODE scode;
    std::u16string description;
};

// A call refused with an HRESULT of its own and no exception information.
struct Refusal {
    HRESULT hr;
};

class Node;

// One Invoke as the member sees it: the arguments in declaration order and
// the caller's result VARIANT.
class Request {
public:
    Request(WORD flags, DISPPARAMS* params, VARIANT* result) : flags_(flags), params_(params), result_(result) {}

    // Each refuses the call (member not found, bad parameter count) unless the
    // flags and the argument count fit a property get, a method or a put.
    void get(unsigned count = 0) const;
    void method(unsigned least, unsigned most) const;
    void method(unsigned count = 0) const { method(count, count); }
    bool isPut() const;
    void put() const;

    unsigned count() const { return params_->cArgs; }
    bool missing(unsigned i) const;  // left out, VT_EMPTY, VT_NULL or a null object
    std::u16string text(unsigned i) const;
    LONG integer(unsigned i) const;
    bool boolean(unsigned i) const;
    std::u16string valueText(unsigned i) const;  // a string, integer, boolean or real as text
    Node* node(unsigned i) const;                // a node of this server

    HRESULT ret(const std::u16string& s);
    HRESULT retInt(LONG v);
    HRESULT retBool(bool v);
    HRESULT retNull();
    // The object with a new reference; S_FALSE (or S_OK when asked) for none.
    HRESULT retObject(IDispatch* p, bool falseWhenNone = true);
    // Hands over the reference the caller of retNew owns.
    HRESULT retNew(IDispatch* p);
    HRESULT done() { return S_OK; }

private:
    const VARIANT& arg(unsigned i) const;
    [[noreturn]] void badArg(unsigned i, const char* what) const;
    WORD flags_;
    DISPPARAMS* params_;
    VARIANT* result_;
};

// IUnknown and IDispatch for every object of the server: QueryInterface by
// the IIDs the object stands for, no type information, Invoke under the tree
// lock with failures turned into exception information.
class Dispatch : public IDispatch {
public:
    Dispatch() { ++liveObjects; }
    virtual ~Dispatch() { --liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override;

protected:
    virtual bool answers(REFIID iid) const = 0;
    virtual HRESULT call(DISPID id, Request& r) = 0;
};

// A dispatch object with a plain interlocked count, freed at 0; made with
// one reference.
class Counted : public Dispatch {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override;

private:
    LONG volatile refs_ = 1;
};

enum class Kind : LONG { Element = 1, Attribute = 2, Text = 3, Document = 9 };

class Document;

class Node : public Dispatch {
public:
    // A node of no tree and no references; the first AddRef makes it the
    // referenced root of a tree of its own.
    Node(Kind kind, Document* doc, std::u16string name = {}, std::u16string value = {})
        : kind(kind), name(std::move(name)), value(std::move(value)), doc(doc) {}

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    const Kind kind;
    std::u16string name;           // element and attribute names
    std::u16string value;          // text data and attribute values
    Node* parent = nullptr;        // the owner: element or document; an attribute's element
    std::vector<Node*> children;   // owned
    std::vector<Node*> attributes; // owned
    Document* doc;

    // Puts a root (no parent, not a document) at index of the parent's
    // children, or among its attributes.
    static void attach(Node* parent, Node* child, size_t index);
    // Takes the node out of its parent; it becomes a root, freed at once
    // when nothing references it.
    static void detach(Node* child);
    // Frees a node and everything it owns.
    static void destroy(Node* n);

    // Copy without references, owned by doc: with the subtree when deep.
    Node* copy(bool deep, Document* into) const;
    std::u16string textContent() const;
    Node* attribute(const std::u16string& n) const;
    void descendants(const std::u16string& tag, std::vector<Node*>& out) const;  // "*": every element

protected:
    bool answers(REFIID iid) const override;
    HRESULT call(DISPID id, Request& r) override;

private:
    HRESULT callElement(DISPID id, Request& r);
    HRESULT callCharacterData(DISPID id, Request& r);
    HRESULT callAttribute(DISPID id, Request& r);
    void checkInsert(Node* child, const Node* replaced) const;
    void insertChild(Node* child, Node* before);
    void setTextContent(const std::u16string& s);
    void destroyTree();

    LONG volatile refs_ = 0;  // the clients' references to this node
    LONG treeRefs_ = 0;       // refs_ of this node and of everything it owns
    bool holdsDoc_ = false;   // a referenced root holding its document
};

struct ParseInfo {
    LONG code = 0;
    std::u16string url, reason, srcText;
    LONG line = 0, linepos = 0, filepos = 0;
};

class Document final : public Node {
public:
    Document() : Node(Kind::Document, nullptr) { doc = this; }
    ParseInfo error;

protected:
    bool answers(REFIID iid) const override;
    HRESULT call(DISPID id, Request& r) override;
};

// A node list: the children of a node, live, or a fixed selection.
class NodeList final : public Counted {
public:
    explicit NodeList(Node* owner);
    explicit NodeList(std::vector<Node*> nodes);
    ~NodeList() override;

protected:
    bool answers(REFIID iid) const override;
    HRESULT call(DISPID id, Request& r) override;

private:
    const std::vector<Node*>& items() const { return owner_ ? owner_->children : nodes_; }
    Node* owner_ = nullptr;
    std::vector<Node*> nodes_;
    size_t cursor_ = 0;
};

// The attributes of an element, live.
class AttributeMap final : public Counted {
public:
    explicit AttributeMap(Node* element);
    ~AttributeMap() override;

protected:
    bool answers(REFIID iid) const override;
    HRESULT call(DISPID id, Request& r) override;

private:
    Node* element_;
    size_t cursor_ = 0;
};

// The outcome of a document's last load, as it was when asked for.
class ParseError final : public Counted {
public:
    explicit ParseError(ParseInfo info) : info_(std::move(info)) {}

protected:
    bool answers(REFIID iid) const override;
    HRESULT call(DISPID id, Request& r) override;

private:
    ParseInfo info_;
};

// Reads text into top-level nodes owned by doc, without references; on
// malformed input answers false with out empty and error filled.
bool parse_xml(const std::u16string& text, Document* doc, std::vector<Node*>& out, ParseInfo& error);
// The node as XML text.
std::u16string write_xml(const Node* n);
bool valid_name(const std::u16string& name);
std::u16string utf16(const char* s);

}  // namespace msxml
