// The dispatch objects of the stand-in XML library: argument and result
// handling of Invoke, the node tree with its reference counting, and the
// members of nodes, documents, lists, attribute maps and the parse error.
#include "dom.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>

namespace msxml {

std::atomic<long> liveObjects{0};

// Recursive because Invoke holds it for the whole call while the member functions it runs call
// Node::AddRef and Node::Release, which take it again on the same thread.
std::recursive_mutex& treeLock() {
    static auto* m = new std::recursive_mutex;  // never destroyed: objects may be released during exit
    return *m;
}

namespace {
constexpr IID dom_iid(uint32_t d1) { return {d1, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }

// Answered by this server's nodes only: how an argument is known to be one of them.
const IID IID_StandinNode = {0x6D1F3A52, 0x90C4, 0x4B7E, {0x8A, 0x21, 0x5C, 0x0E, 0x77, 0x41, 0x09, 0xD3}};

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
const char16_t kSource[] = u"stand-in XML library";

// Ends the current call with an error text for the caller: Dispatch::Invoke catches the Failure
// and turns it into an EXCEPINFO.
[[noreturn]] void fail(SCODE scode, const char* text) { throw Failure{scode, utf16(text)}; }
// Ends the current call with a bare HRESULT, which Invoke returns without filling in an EXCEPINFO.
[[noreturn]] void refuse(HRESULT hr) { throw Refusal{hr}; }

// A null BSTR counts as the empty string. The length comes from the BSTR itself, so text with
// embedded zero characters is kept whole.
std::u16string bstr_text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Gives list.size() when n is not in the list, so a caller that erases at the result must know
// that n is there.
size_t position(const std::vector<Node*>& list, const Node* n) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), n) - list.begin());
}

// Indexes outside the list give null instead of failing. Sibling and list lookups rely on this:
// the sibling before the first is asked for as index -1.
Node* at(const std::vector<Node*>& list, LONG i) {
    return i >= 0 && static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)] : nullptr;
}

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Element: return "element";
    case Kind::Attribute: return "attribute";
    case Kind::Text: return "text";
    case Kind::Document: return "document";
    }
    return "unknown";
}
}  // namespace

const IID IID_IXMLDOMNode = dom_iid(0x2933BF80);
const IID IID_IXMLDOMDocument = dom_iid(0x2933BF81);
const IID IID_IXMLDOMNodeList = dom_iid(0x2933BF82);
const IID IID_IXMLDOMNamedNodeMap = dom_iid(0x2933BF83);
const IID IID_IXMLDOMCharacterData = dom_iid(0x2933BF84);
const IID IID_IXMLDOMAttribute = dom_iid(0x2933BF85);
const IID IID_IXMLDOMElement = dom_iid(0x2933BF86);
const IID IID_IXMLDOMText = dom_iid(0x2933BF87);
const IID IID_IXMLDOMDocument2 = dom_iid(0x2933BF95);
const IID IID_IXMLDOMParseError = {0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
const CLSID CLSID_DOMDocument40 = {0x88D969C0, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

// Widens byte by byte, without decoding UTF-8. The step through unsigned char stops sign extension
// where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string utf16(const char* s) {
    std::u16string r;
    for (; *s; ++s) r += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return r;
}

// ---------------------------------------------------------------------------
// Request

void Request::get(unsigned count) const {
    if (!(flags_ & DISPATCH_PROPERTYGET)) refuse(DISP_E_MEMBERNOTFOUND);
    if (params_->cNamedArgs) refuse(DISP_E_NONAMEDARGS);
    if (params_->cArgs != count) refuse(DISP_E_BADPARAMCOUNT);
}

// Both bounds are inclusive: method(1, 2) accepts one or two arguments. A call without the method
// flag is answered as if the member did not exist.
void Request::method(unsigned least, unsigned most) const {
    if (!(flags_ & DISPATCH_METHOD)) refuse(DISP_E_MEMBERNOTFOUND);
    if (params_->cNamedArgs) refuse(DISP_E_NONAMEDARGS);
    if (params_->cArgs < least || params_->cArgs > most) refuse(DISP_E_BADPARAMCOUNT);
}

// Looks at the flag alone. Members that can be read and written branch on it first, then call
// put() or get() to check the rest of the request.
bool Request::isPut() const { return (flags_ & DISPATCH_PROPERTYPUT) != 0; }

// Automation passes the new value of a property as a single argument that is named
// DISPID_PROPERTYPUT, so exactly that shape is accepted.
void Request::put() const {
    if (!isPut()) refuse(DISP_E_MEMBERNOTFOUND);
    if (params_->cNamedArgs != 1 || !params_->rgdispidNamedArgs ||
        params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        refuse(DISP_E_PARAMNOTFOUND);
    if (params_->cArgs != 1) refuse(DISP_E_BADPARAMCOUNT);
}

const VARIANT& Request::arg(unsigned i) const {
    // Automation stores arguments last to first: with cArgs 2, arg(0) reads rgvarg[1] and arg(1)
    // reads rgvarg[0]. An index of cArgs or more would wrap around, so the count has to be checked
    // beforehand, by get, method, put or missing.
    const VARIANT* v = &params_->rgvarg[params_->cArgs - 1 - i];
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    return *v;
}

// Does not return. The index counts from 0 in the code and from 1 in the message, so badArg(0,
// ...) speaks of argument 1.
void Request::badArg(unsigned i, const char* what) const {
    char text[80];
    std::snprintf(text, sizeof text, "Argument %u must be %s.", i + 1, what);
    fail(E_INVALIDARG, text);
}

// An optional argument can be left out in several ways: not passed, passed as empty or null,
// passed as the DISP_E_PARAMNOTFOUND error that automation clients use as a placeholder, or passed
// as a null object.
bool Request::missing(unsigned i) const {
    if (i >= params_->cArgs) return true;
    const VARIANT& v = arg(i);
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND;
    case VT_DISPATCH:
    // pdispVal and punkVal share storage in the VARIANT and IDispatch derives from IUnknown, so
    // one test serves both types.
    case VT_UNKNOWN: return v.punkVal == nullptr;
    default: return false;
    }
}

std::u16string Request::text(unsigned i) const {
    const VARIANT& v = arg(i);
    if (v.vt == VT_BSTR) return bstr_text(v.bstrVal);
    if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal) return bstr_text(*v.pbstrVal);
    badArg(i, "a string");
}

// Converts integer variants without range checks. The unsigned 32-bit types are read through lVal,
// so 0xFFFFFFFF comes out as -1.
LONG Request::integer(unsigned i) const {
    const VARIANT& v = arg(i);
    switch (v.vt) {
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT: return v.lVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_BYREF | VT_I4: return v.plVal ? *v.plVal : 0;
    default: badArg(i, "an integer");
    }
}

bool Request::boolean(unsigned i) const {
    const VARIANT& v = arg(i);
    if (v.vt == VT_BOOL) return v.boolVal != 0;
    if (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal) return *v.pboolVal != 0;
    // integer() would complain that an integer was expected. Its Failure is replaced by one that
    // names what this member accepts.
    try {
        return integer(i) != 0;
    } catch (const Failure&) {
        badArg(i, "a boolean");
    }
}

// Text for members that take a value of several types. Booleans become "true" or "false", and
// numbers their decimal form.
std::u16string Request::valueText(unsigned i) const {
    const VARIANT& v = arg(i);
    if (v.vt == VT_BOOL) return utf16(v.boolVal ? "true" : "false");
    if (v.vt == VT_R8 || v.vt == VT_R4) {
        char b[32];
        // At most 15 significant digits and no trailing zeros: 2.0 gives "2" and 0.1 gives "0.1",
        // where 17 digits would show the rounding error of the binary value.
        std::snprintf(b, sizeof b, "%.15g", v.vt == VT_R8 ? v.dblVal : static_cast<double>(v.fltVal));
        return utf16(b);
    }
    if (v.vt == VT_BSTR || v.vt == (VT_BYREF | VT_BSTR)) return text(i);
    try {
        return utf16(std::to_string(integer(i)).c_str());
    } catch (const Failure&) {
        badArg(i, "a string, a number or a boolean");
    }
}

// Turns an object argument into the Node behind it. Asking for the private interface id first
// matters, because the cast below is valid for this library's own nodes alone. The pointer
// returned is borrowed, so a member that moves or returns the node must add its own reference.
Node* Request::node(unsigned i) const {
    const VARIANT& v = arg(i);
    if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal) badArg(i, "a node");
    void* q = nullptr;
    if (FAILED(v.punkVal->QueryInterface(IID_StandinNode, &q)) || !q)
        badArg(i, "a node of the stand-in XML library");
    // QueryInterface stored an IDispatch pointer, so the void pointer has to go back to exactly
    // that type before it is cast down to Node.
    auto* n = static_cast<Node*>(static_cast<Dispatch*>(static_cast<IDispatch*>(q)));
    n->Release();  // the caller lends its reference for the call
    return n;
}

// A null result_ means that the caller does not want the value, which still counts as success. The
// string is allocated before the VARIANT is touched, so running out of memory leaves the result as
// it was.
HRESULT Request::ret(const std::u16string& s) {
    if (!result_) return S_OK;
    BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    if (!b) return E_OUTOFMEMORY;
    VariantInit(result_);
    result_->vt = VT_BSTR;
    result_->bstrVal = b;
    return S_OK;
}

HRESULT Request::retInt(LONG v) {
    if (result_) {
        VariantInit(result_);
        result_->vt = VT_I4;
        result_->lVal = v;
    }
    return S_OK;
}

HRESULT Request::retBool(bool v) {
    if (result_) {
        VariantInit(result_);
        result_->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the bool cannot simply be stored as a number.
        result_->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT Request::retNull() {
    if (result_) {
        VariantInit(result_);
        result_->vt = VT_NULL;
    }
    return S_OK;
}

// For a borrowed pointer: adds the reference that the caller will own. A null p gives a null
// object in the result, with S_FALSE if falseWhenNone is set and S_OK if not.
HRESULT Request::retObject(IDispatch* p, bool falseWhenNone) {
    if (result_) {
        VariantInit(result_);
        result_->vt = VT_DISPATCH;
        result_->pdispVal = p;
        if (p) p->AddRef();
    }
    return p || !falseWhenNone ? S_OK : S_FALSE;
}

// Takes over a reference that p already carries, unlike retObject, which adds one. Node members
// therefore call AddRef before handing a node over. If no result is wanted, that reference is
// given up here, which can destroy the object.
HRESULT Request::retNew(IDispatch* p) {
    if (!result_) {
        p->Release();
        return S_OK;
    }
    VariantInit(result_);
    result_->vt = VT_DISPATCH;
    result_->pdispVal = p;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Dispatch

HRESULT Dispatch::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // The same IDispatch pointer is given out for whichever interface is answered, so the members
    // of the XML interfaces are reached by DISPID through Invoke and not through vtable slots of
    // their own.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || answers(riid)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT Dispatch::GetTypeInfoCount(UINT* n) {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
}

HRESULT Dispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

// Names are not resolved, so clients have to know the DISPIDs beforehand.
HRESULT Dispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT Dispatch::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT*) {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // A null DISPPARAMS is treated as a call without arguments, which lets the Request methods
    // read params_ without a test.
    DISPPARAMS none = {};
    if (!params) params = &none;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    // Held until the member has finished and its result is stored, so other threads see the tree
    // before or after a change and not in the middle of one.
    std::lock_guard<std::recursive_mutex> g(treeLock());
    Request r(flags, params, result);
    // Exceptions must not cross the COM boundary. The member functions report errors by throwing,
    // and the handlers below translate Refusal, Failure and lack of memory into HRESULTs.
    try {
        return call(id, r);
    } catch (const Refusal& e) {
        return e.hr;
    } catch (const Failure& f) {
        // A caller without an EXCEPINFO has nowhere to receive the text, so it gets the error code
        // itself instead of DISP_E_EXCEPTION.
        if (!excep) return f.scode;
        *excep = EXCEPINFO{};
        excep->scode = f.scode;
        // Both strings pass to the caller, who frees them along with the EXCEPINFO.
        excep->bstrSource = SysAllocString(kSource);
        excep->bstrDescription = SysAllocStringLen(f.description.data(), static_cast<UINT>(f.description.size()));
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

ULONG Counted::Release() {
    // The new count is kept in a local because refs_ is gone after delete this.
    LONG r = InterlockedDecrement(&refs_);
    if (r == 0) delete this;
    return static_cast<ULONG>(r);
}

// ---------------------------------------------------------------------------
// The tree and its counts. treeRefs_ changes only under the tree lock.

ULONG Node::AddRef() {
    // refs_ counts the outside references to this node, treeRefs_ those to this node and
    // everything below it. A reference to an attribute of an element in a document thus adds one
    // to the treeRefs_ of all three, and the count at the top tells whether the whole tree is
    // still in use.
    std::lock_guard<std::recursive_mutex> g(treeLock());
    LONG r = InterlockedIncrement(&refs_);
    Node* top = this;
    for (Node* p = this; p; p = p->parent) {
        ++p->treeRefs_;
        top = p;
    }
    // The first reference into a tree that is not part of a document makes its top node hold the
    // document, so that doc stays valid for the nodes. holdsDoc_ keeps this to one reference per
    // tree, however many its nodes have.
    if (top->treeRefs_ == 1 && top->kind != Kind::Document && !top->holdsDoc_) {
        top->holdsDoc_ = true;
        top->doc->AddRef();
    }
    return static_cast<ULONG>(r);
}

ULONG Node::Release() {
    std::lock_guard<std::recursive_mutex> g(treeLock());
    // Read before the tree can be destroyed below, since this node may be deleted with it.
    LONG r = InterlockedDecrement(&refs_);
    Node* top = this;
    for (Node* p = this; p; p = p->parent) {
        --p->treeRefs_;
        top = p;
    }
    // A node whose own count reaches 0 stays as long as something else in its tree is referenced.
    // The tree goes as a whole, from the top.
    if (top->treeRefs_ == 0) top->destroyTree();
    return static_cast<ULONG>(r);
}

void Node::destroyTree() {
    // Both fields are read before destroy deletes this node. The document is released last, as
    // that may in turn destroy the document and its tree.
    Document* held = holdsDoc_ ? doc : nullptr;
    destroy(this);
    if (held) held->Release();
}

// Deletes without looking at counts. That is right only for a subtree whose top has treeRefs_ 0,
// which means that no node below it is referenced either.
void Node::destroy(Node* n) {
    for (Node* c : n->children) destroy(c);
    for (Node* a : n->attributes) destroy(a);
    delete n;
}

void Node::attach(Node* parent, Node* child, size_t index) {
    // The child must have no parent at this point. Its count is added to the new ancestors before
    // its hold on the document is released below; in the other order the document could reach 0
    // and be destroyed in between.
    for (Node* p = parent; p; p = p->parent) p->treeRefs_ += child->treeRefs_;
    child->parent = parent;
    auto& list = child->kind == Kind::Attribute ? parent->attributes : parent->children;
    // An index past the end appends.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), child);
    if (child->holdsDoc_) {
        // The child is no longer the top of a tree, so it gives up its own reference to the
        // document.
        child->holdsDoc_ = false;
        child->doc->Release();
    }
}

// Takes child out of its parent and fixes the counts on both sides. If nothing outside refers to
// the child's subtree it is destroyed here, so a caller that still needs the child must hold a
// reference to it.
void Node::detach(Node* child) {
    Node* parent = child->parent;
    auto& list = child->kind == Kind::Attribute ? parent->attributes : parent->children;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position(list, child)));
    LONG k = child->treeRefs_;
    // A child still referenced becomes the top of its own tree. Say the document's count is 2,
    // both from this child: it rises to 3 here and falls to 1 below, instead of reaching 0.
    if (k > 0) {
        // Taken before the old tree loses k, so that the document never passes through 0.
        child->holdsDoc_ = true;
        child->doc->AddRef();
    }
    Node* top = parent;
    for (Node* p = parent; p; p = p->parent) {
        p->treeRefs_ -= k;
        top = p;
    }
    child->parent = nullptr;
    // The old tree may have been kept by references to the child alone, as when a node is moved
    // out of a detached element that nobody else holds.
    if (top->treeRefs_ == 0) top->destroyTree();
    if (k == 0) destroy(child);
}

// The copy starts without references, so the caller must add one or attach it. Attributes are
// copied even when deep is false. Copying a document makes a new Document that owns the copied
// nodes, and into is then not used.
Node* Node::copy(bool deep, Document* into) const {
    Node* n = kind == Kind::Document ? new Document : new Node(kind, into, name, value);
    Document* owner = kind == Kind::Document ? static_cast<Document*>(n) : into;
    for (Node* a : attributes) attach(n, a->copy(true, owner), n->attributes.size());
    if (deep)
        for (Node* c : children) attach(n, c->copy(true, owner), n->children.size());
    return n;
}

// Joins the text below an element in document order, without attribute values: <a>x<b>y</b></a>
// gives "xy".
std::u16string Node::textContent() const {
    if (kind == Kind::Text || kind == Kind::Attribute) return value;
    std::u16string s;
    for (Node* c : children) s += c->textContent();
    return s;
}

Node* Node::attribute(const std::u16string& n) const {
    for (Node* a : attributes)
        if (a->name == n) return a;
    return nullptr;
}

// Appends matches in document order, a parent before its descendants. The node it is called on is
// not itself a candidate.
void Node::descendants(const std::u16string& tag, std::vector<Node*>& out) const {
    for (Node* c : children) {
        if (c->kind != Kind::Element) continue;
        if (tag == u"*" || c->name == tag) out.push_back(c);
        c->descendants(tag, out);
    }
}

namespace {
// The elements a path selects from the context: "name", "*", steps joined
// by "/" (children) or "//" (descendants), absolute with a leading "/" or "//".
std::vector<Node*> select(Node* context, const std::u16string& path) {
    // Holds the nodes matched so far. Each step replaces them with its own matches, and the last
    // step's matches are the answer.
    std::vector<Node*> current{context};
    size_t i = 0;
    bool deep = false;
    if (path.compare(0, 1, u"/") == 0) {
        Node* root = context;
        while (root->parent && root->kind != Kind::Attribute) root = root->parent;
        current = {root};
        deep = path.compare(0, 2, u"//") == 0;
        i = deep ? 2 : 1;
    }
    // For "a//b" the first round takes the step "a" among the children and finds "//" at index 1,
    // so deep is set and i becomes 3. The second round looks for "b" among the descendants of what
    // was found.
    for (;;) {
        size_t end = path.find(u'/', i);
        std::u16string step = path.substr(i, end == std::u16string::npos ? std::u16string::npos : end - i);
        if (step != u"*" && !valid_name(step)) fail(E_FAIL, "The path expression is not supported by this library.");
        std::vector<Node*> next;
        // With "//" one context node may lie inside another, so the same element can be found
        // twice. The first find decides its place in the result.
        std::set<Node*> seen;
        for (Node* n : current) {
            std::vector<Node*> found;
            if (deep) n->descendants(step, found);
            else
                for (Node* c : n->children)
                    if (c->kind == Kind::Element && (step == u"*" || c->name == step)) found.push_back(c);
            for (Node* f : found)
                if (seen.insert(f).second) next.push_back(f);
        }
        current.swap(next);
        if (end == std::u16string::npos) return current;
        deep = path.compare(end, 2, u"//") == 0;
        i = end + (deep ? 2 : 1);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Node members

bool Node::answers(REFIID iid) const {
    if (IsEqualGUID(iid, IID_IXMLDOMNode) || IsEqualGUID(iid, IID_StandinNode)) return true;
    switch (kind) {
    case Kind::Element: return IsEqualGUID(iid, IID_IXMLDOMElement);
    case Kind::Text: return IsEqualGUID(iid, IID_IXMLDOMText) || IsEqualGUID(iid, IID_IXMLDOMCharacterData);
    case Kind::Attribute: return IsEqualGUID(iid, IID_IXMLDOMAttribute);
    // Document::answers adds the document interfaces itself.
    case Kind::Document: return false;
    }
    return false;
}

// Makes the checks before anything moves, so a refused insertion leaves both trees as they were.
// replaced is the node about to leave, or null.
void Node::checkInsert(Node* child, const Node* replaced) const {
    if (kind == Kind::Text || kind == Kind::Attribute) {
        char text[80];
        std::snprintf(text, sizeof text, "A node of type %s cannot have children.", kind_name(kind));
        fail(E_FAIL, text);
    }
    if (child->kind == Kind::Document || child->kind == Kind::Attribute) {
        char text[80];
        std::snprintf(text, sizeof text, "A node of type %s cannot be inserted as a child.", kind_name(child->kind));
        fail(E_FAIL, text);
    }
    if (child->doc != doc) fail(E_INVALIDARG, "The node belongs to another document.");
    // The walk starts at this node itself, so inserting a node into itself is refused along with
    // inserting it below one of its descendants. Either would make a cycle that the walks up the
    // parents could not leave.
    for (const Node* p = this; p; p = p->parent)
        if (p == child) fail(E_FAIL, "The node cannot be inserted below itself.");
    if (kind == Kind::Document) {
        if (child->kind != Kind::Element) fail(E_FAIL, "Only elements are allowed at the top level of a document.");
        // child is passed over because it may already be the top element and just be moving, and
        // replaced because it leaves in the same call.
        for (Node* c : children)
            if (c->kind == Kind::Element && c != child && c != replaced)
                fail(E_FAIL, "Only one top level element is allowed in an XML document.");
    }
}

// child is checked and carries a reference of the caller's while it moves.
void Node::insertChild(Node* child, Node* before) {
    // Already in place. Going on would detach before and then look for its position in a list that
    // no longer has it.
    if (child == before) return;
    if (child->parent) detach(child);
    // The position is looked up after the detach, which may have shifted it. Moving a before c in
    // [a, b, c] leaves [b, c], where c is at 1, and gives [b, a, c].
    attach(this, child, before ? position(children, before) : children.size());
}

void Node::setTextContent(const std::u16string& s) {
    while (!children.empty()) detach(children.back());
    // Empty text leaves the element without children instead of adding an empty text node. Former
    // children that are referenced from outside live on as trees of their own.
    if (!s.empty()) attach(this, new Node(Kind::Text, doc, {}, s), 0);
}

HRESULT Node::call(DISPID id, Request& r) {
    // Members of one kind of node come first. Within these id ranges the kind's own function has
    // the last word and refuses the ids it does not know; other ids go on to the common members
    // below.
    switch (kind) {
    case Kind::Element:
        if (id >= 97 && id <= 106) return callElement(id, r);
        break;
    case Kind::Text:
        if (id >= 109 && id <= 115) return callCharacterData(id, r);
        break;
    case Kind::Attribute:
        if (id == 118 || id == 120) return callAttribute(id, r);
        break;
    case Kind::Document: break;
    }
    switch (id) {
    case 2:  // nodeName
        r.get();
        switch (kind) {
        case Kind::Text: return r.ret(u"#text");
        case Kind::Document: return r.ret(u"#document");
        default: return r.ret(name);
        }
    case 3:  // nodeValue
        if (r.isPut()) {
            r.put();
            if (kind != Kind::Text && kind != Kind::Attribute)
                fail(E_FAIL, "The value of this node cannot be set.");
            value = r.valueText(0);
            return r.done();
        }
        r.get();
        return kind == Kind::Text || kind == Kind::Attribute ? r.ret(value) : r.retNull();
    case 4:  // nodeType
        r.get();
        // The enumerator's number goes to the client as it is, so renumbering Kind would change
        // what clients see.
        return r.retInt(static_cast<LONG>(kind));
    case 6:  // parentNode
        r.get();
        // Internally the parent of an attribute is its element, but clients are told that it has
        // none.
        return r.retObject(kind == Kind::Attribute ? nullptr : parent);
    case 7:  // childNodes
        r.get();
        return r.retNew(new NodeList(this));
    case 8:  // firstChild
        r.get();
        return r.retObject(children.empty() ? nullptr : children.front());
    case 9:  // lastChild
        r.get();
        return r.retObject(children.empty() ? nullptr : children.back());
    case 10:  // previousSibling
    case 11:  // nextSibling
    {
        r.get();
        // An attribute is in its parent's attributes and not in children, so looking it up there
        // would find nothing.
        if (!parent || kind == Kind::Attribute) return r.retObject(nullptr);
        LONG i = static_cast<LONG>(position(parent->children, this));
        return r.retObject(at(parent->children, id == 10 ? i - 1 : i + 1));
    }
    case 12:  // attributes
        r.get();
        if (kind != Kind::Element) return r.retObject(nullptr);
        return r.retNew(new AttributeMap(this));
    case 13:  // insertBefore
    {
        r.method(1, 2);
        Node* child = r.node(0);
        Node* before = r.missing(1) ? nullptr : r.node(1);
        if (before && before->parent != this)
            fail(E_INVALIDARG, "The reference node is not a child of this node.");
        checkInsert(child, nullptr);
        // Keeps the child alive while insertChild detaches it, and then becomes the reference
        // handed to the caller.
        child->AddRef();
        insertChild(child, before);
        return r.retNew(child);
    }
    case 14:  // replaceChild
    {
        r.method(2);
        Node* child = r.node(0);
        Node* old = r.node(1);
        // The parent of an attribute is its element too, so the parent test alone would let an
        // attribute through.
        if (old->parent != this || old->kind == Kind::Attribute)
            fail(E_INVALIDARG, "The node to replace is not a child of this node.");
        checkInsert(child, old);
        // Without this reference detach would destroy old if nobody else held it. It becomes the
        // caller's reference at the end.
        old->AddRef();
        if (child != old) {
            child->AddRef();
            // The new child goes in before old while old still marks the place; then old is taken
            // out. The temporary reference to the child can go once the tree holds it.
            insertChild(child, old);
            detach(old);
            child->Release();
        }
        return r.retNew(old);
    }
    case 15:  // removeChild
    {
        r.method(1);
        Node* child = r.node(0);
        if (child->parent != this || child->kind == Kind::Attribute)
            fail(E_INVALIDARG, "The node to remove is not a child of this node.");
        child->AddRef();
        detach(child);
        return r.retNew(child);
    }
    case 16:  // appendChild
    {
        r.method(1);
        Node* child = r.node(0);
        checkInsert(child, nullptr);
        child->AddRef();
        insertChild(child, nullptr);
        return r.retNew(child);
    }
    case 17:  // hasChildNodes
        r.method();
        return r.retBool(!children.empty());
    case 18:  // ownerDocument
        r.get();
        return r.retObject(kind == Kind::Document ? nullptr : doc);
    case 19:  // cloneNode
    {
        r.method(1);
        Node* n = copy(r.boolean(0), doc);
        // A fresh copy has no references. This one is for the caller, and it also makes a copy
        // outside a document hold its document.
        n->AddRef();
        return r.retNew(n);
    }
    case 24:  // text
        if (r.isPut()) {
            r.put();
            std::u16string s = r.text(0);
            if (kind == Kind::Document) fail(E_FAIL, "The text of a document cannot be set.");
            if (kind == Kind::Element) setTextContent(s);
            else value = s;
            return r.done();
        }
        r.get();
        return r.ret(textContent());
    case 27:  // xml
        r.get();
        return r.ret(write_xml(this));
    case 29:  // selectNodes
        r.method(1);
        return r.retNew(new NodeList(select(this, r.text(0))));
    case 30:  // selectSingleNode
    {
        r.method(1);
        std::vector<Node*> found = select(this, r.text(0));
        // The whole path is evaluated and the first match taken. No match gives a null object, not
        // an error.
        return r.retObject(found.empty() ? nullptr : found.front());
    }
    default: refuse(DISP_E_MEMBERNOTFOUND);
    }
}

HRESULT Node::callElement(DISPID id, Request& r) {
    switch (id) {
    case 97:  // tagName
        r.get();
        return r.ret(name);
    case 99:  // getAttribute
    {
        r.method(1);
        Node* a = attribute(r.text(0));
        // A missing attribute gives a null VARIANT, which the caller can tell from an attribute
        // with an empty value.
        return a ? r.ret(a->value) : r.retNull();
    }
    case 100:  // setAttribute
    {
        r.method(2);
        std::u16string n = r.text(0);
        std::u16string v = r.valueText(1);
        if (!valid_name(n)) fail(E_INVALIDARG, "The attribute name is not a valid XML name.");
        // An existing attribute keeps its node and its place, so a client that holds the node sees
        // the new value.
        if (Node* a = attribute(n)) a->value = v;
        else attach(this, new Node(Kind::Attribute, doc, n, v), attributes.size());
        return r.done();
    }
    case 101:  // removeAttribute
        r.method(1);
        // Removing a name that is not there succeeds. A client that still holds the attribute
        // keeps it as a tree of its own.
        if (Node* a = attribute(r.text(0))) detach(a);
        return r.done();
    case 105:  // getElementsByTagName
    {
        r.method(1);
        std::vector<Node*> found;
        descendants(r.text(0), found);
        return r.retNew(new NodeList(std::move(found)));
    }
    default: refuse(DISP_E_MEMBERNOTFOUND);
    }
}

HRESULT Node::callCharacterData(DISPID id, Request& r) {
    switch (id) {
    case 109:  // data
        if (r.isPut()) {
            r.put();
            value = r.text(0);
            return r.done();
        }
        r.get();
        return r.ret(value);
    case 110:  // length
        r.get();
        // Counts UTF-16 code units, so a character outside the basic plane counts as 2.
        return r.retInt(static_cast<LONG>(value.size()));
    default: refuse(DISP_E_MEMBERNOTFOUND);
    }
}

// Node::call sends just 118 and 120 here, so what is not the name is the value.
HRESULT Node::callAttribute(DISPID id, Request& r) {
    if (id == 118) {  // name
        r.get();
        return r.ret(name);
    }
    if (r.isPut()) {  // value
        r.put();
        value = r.valueText(0);
        return r.done();
    }
    r.get();
    return r.ret(value);
}

// ---------------------------------------------------------------------------
// Document members

bool Document::answers(REFIID iid) const {
    return Node::answers(iid) || IsEqualGUID(iid, IID_IXMLDOMDocument) || IsEqualGUID(iid, IID_IXMLDOMDocument2);
}

// Handles the members that documents have beyond other nodes and leaves the other ids to
// Node::call.
HRESULT Document::call(DISPID id, Request& r) {
    switch (id) {
    case 40:  // documentElement
    {
        r.get();
        for (Node* c : children)
            if (c->kind == Kind::Element) return r.retObject(c);
        return r.retObject(nullptr);
    }
    case 41:  // createElement
    case 43:  // createTextNode
    {
        r.method(1);
        std::u16string s = r.text(0);
        if (id == 41 && !valid_name(s)) fail(E_INVALIDARG, "The element name is not a valid XML name.");
        Node* n = id == 41 ? new Node(Kind::Element, this, s) : new Node(Kind::Text, this, {}, s);
        // The new node is a tree of its own until it is inserted. This reference makes it hold the
        // document, which therefore outlives it even if the client lets go of the document first.
        n->AddRef();
        return r.retNew(n);
    }
    case 50:  // getElementsByTagName
    {
        r.method(1);
        std::vector<Node*> found;
        descendants(r.text(0), found);
        return r.retNew(new NodeList(std::move(found)));
    }
    case 59:  // parseError
        r.get();
        return r.retNew(new ParseError(error));
    case 63:  // loadXML
    {
        r.method(1);
        std::vector<Node*> top;
        ParseInfo info;
        // Parsing comes before the old content is removed, so an argument that is not a string
        // ends the call with the document unchanged.
        bool ok = parse_xml(r.text(0), this, top, info);
        while (!children.empty()) detach(children.back());
        for (Node* n : top) attach(this, n, children.size());
        error = info;
        return r.retBool(ok);
    }
    case -525:  // readyState
        r.get();
        return r.retInt(4);
    default: return Node::call(id, r);
    }
}

// ---------------------------------------------------------------------------
// Lists, maps and the parse error

NodeList::NodeList(Node* owner) : owner_(owner) { owner_->AddRef(); }

// The loop goes over the member, since the parameter has been moved from. Holding each node keeps
// the trees of the results alive even after the nodes are taken out of the document.
NodeList::NodeList(std::vector<Node*> nodes) : nodes_(std::move(nodes)) {
    for (Node* n : nodes_) n->AddRef();
}

// May run outside Invoke, when a client releases the list. Node::Release takes the tree lock
// itself.
NodeList::~NodeList() {
    if (owner_) owner_->Release();
    for (Node* n : nodes_) n->Release();
}

bool NodeList::answers(REFIID iid) const { return IsEqualGUID(iid, IID_IXMLDOMNodeList); }

HRESULT NodeList::call(DISPID id, Request& r) {
    switch (id) {
    case 0:  // item
        r.get(1);
        // An index outside the list gives a null object with S_OK.
        return r.retObject(at(items(), r.integer(0)), false);
    case 74:  // length
        r.get();
        return r.retInt(static_cast<LONG>(items().size()));
    case 76:  // nextNode
    {
        r.method();
        Node* n = at(items(), static_cast<LONG>(cursor_));
        // The cursor stops at the end, so further calls keep answering null until reset.
        if (n) ++cursor_;
        return r.retObject(n, false);
    }
    case 77:  // reset
        r.method();
        cursor_ = 0;
        return r.done();
    default: refuse(DISP_E_MEMBERNOTFOUND);
    }
}

// The reference to the element keeps its whole tree, and with it the attributes read later.
AttributeMap::AttributeMap(Node* element) : element_(element) { element_->AddRef(); }

AttributeMap::~AttributeMap() { element_->Release(); }

bool AttributeMap::answers(REFIID iid) const { return IsEqualGUID(iid, IID_IXMLDOMNamedNodeMap); }

// Reads the element's attributes anew at each call, so changes show at once. The cursor is a plain
// index: removing an attribute it has already passed makes nextNode skip one.
HRESULT AttributeMap::call(DISPID id, Request& r) {
    switch (id) {
    case 83:  // getNamedItem
        r.method(1);
        return r.retObject(element_->attribute(r.text(0)));
    case 0:  // item
        r.get(1);
        return r.retObject(at(element_->attributes, r.integer(0)), false);
    case 74:  // length
        r.get();
        return r.retInt(static_cast<LONG>(element_->attributes.size()));
    case 89:  // nextNode
    {
        r.method();
        Node* n = at(element_->attributes, static_cast<LONG>(cursor_));
        if (n) ++cursor_;
        return r.retObject(n, false);
    }
    case 90:  // reset
        r.method();
        cursor_ = 0;
        return r.done();
    default: refuse(DISP_E_MEMBERNOTFOUND);
    }
}

bool ParseError::answers(REFIID iid) const { return IsEqualGUID(iid, IID_IXMLDOMParseError); }

// The members are read-only: each goes through get(), which refuses a request without the
// property-get flag.
HRESULT ParseError::call(DISPID id, Request& r) {
    switch (id) {
    case 0: r.get(); return r.retInt(info_.code);
    case 179: r.get(); return r.ret(info_.url);
    case 180: r.get(); return r.ret(info_.reason);
    case 181: r.get(); return r.ret(info_.srcText);
    case 182: r.get(); return r.retInt(info_.line);
    case 183: r.get(); return r.retInt(info_.linepos);
    case 184: r.get(); return r.retInt(info_.filepos);
    default: refuse(DISP_E_MEMBERNOTFOUND);
    }
}

}  // namespace msxml
