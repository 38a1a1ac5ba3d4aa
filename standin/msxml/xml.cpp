// XML text for the stand-in document: a small parser (elements, attributes
// in single or double quotes, text with character references, CDATA,
// comments, processing instructions and the XML declaration) and the writer.
#include <algorithm>

#include "dom.h"

namespace msxml {

namespace {

// Works on single UTF-16 units. Everything from 0x80 up is accepted, surrogates included, so a
// character outside the basic plane passes as two name units.
bool name_start(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c >= 0x80;
}
bool name_char(char16_t c) {
    return name_start(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}
bool space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Error codes of the parser, by what went wrong.
enum : uint32_t {
    // The codes have the top bit set, so the cast to LONG in parse_xml makes them negative, which
    // reads as a failure under the HRESULT convention.
    kMissingEquals = 0xC00CE501,
    kMissingQuote = 0xC00CE502,
    kBadComment = 0xC00CE503,
    kBadNameStart = 0xC00CE504,
    kBadCharInValue = 0xC00CE506,
    kBadDeclaration = 0xC00CE507,
    kBadCharData = 0xC00CE508,
    kExpectingTagEnd = 0xC00CE50A,
    kBadEntity = 0xC00CE50E,
    kDuplicateAttribute = 0xC00CE513,
    kNotAtTopLevel = 0xC00CE556,
    kMissingRoot = 0xC00CE558,
    kUnclosedTags = 0xC00CE55F,
    kMultipleRoots = 0xC00CE560,
    kUnsupported = 0xC00CE562,
    kEndTagMismatch = 0xC00CE56D,
};

// Thrown by Parser::stop and caught in parse_xml, which turns the offset into line and column. The
// offset is the value of p_ at the throw, so code that wants the error shown elsewhere moves p_
// first.
struct Stop {
    uint32_t code;
    std::u16string reason;
    size_t at;
};

// A recursive-descent reader with one cursor, p_, which never passes the end of the text; the
// compare calls depend on that, since they throw when the start lies beyond the size. It keeps a
// reference to the text, so the string must outlive the parser.
class Parser {
public:
    Parser(const std::u16string& s, Document* doc) : s_(s), doc_(doc) {}

    // Accepts one root element with comments and processing instructions around it. End tags,
    // comments and declarations are sorted out here, so element() is entered only at a start tag.
    void document(std::vector<Node*>& out) {
        if (p_ < s_.size() && s_[p_] == 0xFEFF) ++p_;
        // The whitespace test after the five characters keeps a target such as xml-stylesheet out
        // of the declaration branch; it goes to instruction() instead.
        if (s_.compare(p_, 5, u"<?xml") == 0 && p_ + 5 < s_.size() && space(s_[p_ + 5])) declaration();
        bool root = false;
        for (;;) {
            skipSpace();
            if (p_ >= s_.size()) break;
            if (s_[p_] != u'<') stop(kNotAtTopLevel, "Invalid at the top level of the document.");
            if (s_.compare(p_, 4, u"<!--") == 0) comment();
            else if (s_.compare(p_, 2, u"<?") == 0) instruction();
            else if (s_.compare(p_, 2, u"<!") == 0) stop(kUnsupported, "Document type declarations are not supported.");
            else if (s_.compare(p_, 2, u"</") == 0) stop(kNotAtTopLevel, "An end tag has no start tag.");
            else {
                if (root) stop(kMultipleRoots, "Only one top level element is allowed in an XML document.");
                root = true;
                element(out);
            }
        }
        if (!root) stop(kMissingRoot, "XML document must have a top level element.");
    }

    [[noreturn]] void stop(uint32_t code, const std::u16string& reason) { throw Stop{code, reason, p_}; }
    [[noreturn]] void stop(uint32_t code, const char* reason) { stop(code, utf16(reason)); }

private:
    void skipSpace() {
        while (p_ < s_.size() && space(s_[p_])) ++p_;
    }

    // At the end of the text the comparison is with an empty rest and gives false, so callers need
    // no bounds check of their own.
    bool at(const char16_t* t) const { return s_.compare(p_, std::char_traits<char16_t>::length(t), t) == 0; }

    void expect(char16_t c, uint32_t code, const char* reason) {
        if (p_ >= s_.size() || s_[p_] != c) stop(code, reason);
        ++p_;
    }

    std::u16string name() {
        if (p_ >= s_.size() || !name_start(s_[p_])) stop(kBadNameStart, "A name was started with an invalid character.");
        size_t b = p_;
        while (p_ < s_.size() && name_char(s_[p_])) ++p_;
        return s_.substr(b, p_ - b);
    }

    void declaration() {
        size_t end = s_.find(u"?>", p_);
        if (end == std::u16string::npos) {
            p_ = s_.size();
            stop(kBadDeclaration, "The XML declaration is not closed.");
        }
        // When the word is absent, find gives npos, the largest size_t, so one comparison covers
        // both "not there" and "only after the declaration". Nothing else in the declaration is
        // examined; the text is already UTF-16, so an encoding named there has no effect.
        if (s_.find(u"version", p_) > end) stop(kBadDeclaration, "The XML declaration must name a version.");
        p_ = end + 2;
    }

    void instruction() {
        p_ += 2;
        std::u16string target = name();
        if (target == u"xml") stop(kBadDeclaration, "The XML declaration is only allowed at the start of the document.");
        size_t end = s_.find(u"?>", p_);
        if (end == std::u16string::npos) {
            p_ = s_.size();
            stop(kExpectingTagEnd, "A processing instruction is not closed.");
        }
        p_ = end + 2;
    }

    void comment() {
        // The search starts behind the opening four characters so that their dashes cannot count
        // as the closing ones. The first double dash found must be the end: "a--b" and "a--->"
        // both stop, with the error placed at that dash pair.
        size_t end = s_.find(u"--", p_ + 4);
        if (end == std::u16string::npos) {
            p_ = s_.size();
            stop(kBadComment, "A comment is not closed.");
        }
        p_ = end;
        if (!at(u"-->")) stop(kBadComment, "A comment cannot contain \"--\".");
        p_ += 3;
    }

    // A reference after '&', appended to out.
    void reference(std::u16string& out) {
        // On entry p_ is at the '&' and it stays there until the reference is accepted, so every
        // error in here points at the start of the reference. An empty reference, "&;", is refused
        // at once, which also makes r[0] below valid.
        size_t semi = s_.find(u';', p_);
        if (semi == std::u16string::npos || semi == p_ + 1) stop(kBadEntity, "A reference is not closed by ';'.");
        std::u16string r = s_.substr(p_ + 1, semi - p_ - 1);
        if (r == u"lt") out += u'<';
        else if (r == u"gt") out += u'>';
        else if (r == u"amp") out += u'&';
        else if (r == u"quot") out += u'"';
        else if (r == u"apos") out += u'\'';
        else if (r[0] == u'#') {
            bool hex = r.size() > 1 && r[1] == u'x';
            unsigned long code = 0;
            size_t i = hex ? 2 : 1;
            if (i >= r.size()) stop(kBadEntity, "A character reference names no character.");
            for (; i < r.size(); ++i) {
                char16_t c = r[i];
                unsigned d;
                if (c >= u'0' && c <= u'9') d = c - u'0';
                else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
                else stop(kBadEntity, "A character reference holds an invalid digit.");
                code = code * (hex ? 16 : 10) + d;
                // Checked after each digit, so code never grows past 0x10FFFF * 16 + 15 and a long
                // run of digits cannot overflow it.
                if (code > 0x10FFFF) stop(kBadEntity, "A character reference names no character.");
            }
            if (code == 0) stop(kBadEntity, "A character reference names no character.");
            // Above 0xFFFF a character needs a surrogate pair. For &#x1F600; the rest is 0xF600;
            // its upper bits give 0x3D and so 0xD83D, its lower ten bits give 0x200 and so 0xDE00.
            if (code >= 0x10000) {
                code -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (code >> 10));
                out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            } else {
                out += static_cast<char16_t>(code);
            }
        } else {
            stop(kBadEntity, u"Reference to undefined entity '" + r + u"'.");
        }
        p_ = semi + 1;
    }

    // Reads from the opening quote to the same quote character, so the other kind may appear
    // inside as plain text. References are decoded on the way; a quote written as &quot; is
    // therefore appended to the value and does not end it.
    std::u16string attributeValue() {
        if (p_ >= s_.size() || (s_[p_] != u'"' && s_[p_] != u'\''))
            stop(kMissingQuote, "A string literal was expected, but no opening quote character was found.");
        char16_t quote = s_[p_++];
        std::u16string v;
        for (;;) {
            if (p_ >= s_.size()) stop(kMissingQuote, "An attribute value is not closed.");
            char16_t c = s_[p_];
            if (c == quote) break;
            if (c == u'<') stop(kBadCharInValue, "The character '<' cannot be used in an attribute value.");
            if (c == u'&') reference(v);
            else {
                v += c;
                ++p_;
            }
        }
        ++p_;
        return v;
    }

    // Adds to what is pending instead of making a node, so text on both sides of a comment, CDATA
    // section or processing instruction ends up in one node: "a<!--x-->b" gives "ab".
    void text(std::u16string& pending) {
        while (p_ < s_.size() && s_[p_] != u'<') {
            if (s_[p_] == u'&') reference(pending);
            else pending += s_[p_++];
        }
    }

    // Text kept from the content: whitespace alone is dropped.
    void flush(Node* parent, std::u16string& pending) {
        bool blank = true;
        // The test sees decoded text, so a run made up only of &#32; or of blanks in a CDATA
        // section is dropped too. An empty run counts as blank, hence no empty text nodes.
        for (char16_t c : pending) blank = blank && space(c);
        if (!blank) Node::attach(parent, new Node(Kind::Text, doc_, {}, pending), parent->children.size());
        pending.clear();
    }

    // An element and its content; the top one goes to out as soon as it exists.
    void element(std::vector<Node*>& out) {
        // The open elements, outermost first, replace recursion, so nesting depth costs no call
        // stack. The vector is empty only until the first start tag has been read; after that,
        // emptying it means the root is complete and the method returns.
        std::vector<Node*> open;
        std::u16string pending;
        for (;;) {
            if (at(u"</")) {
                // Text must be attached before the element is closed or a child is added,
                // otherwise it would land in the wrong parent or behind the child.
                flush(open.back(), pending);
                p_ += 2;
                size_t b = p_;
                std::u16string n = name();
                if (n != open.back()->name) {
                    // Back to the start of the name, so the error points at the wrong name and not
                    // behind it.
                    p_ = b;
                    stop(kEndTagMismatch, u"End tag '" + n + u"' does not match the start tag '" + open.back()->name + u"'.");
                }
                skipSpace();
                expect(u'>', kExpectingTagEnd, "Expecting '>' at the end of the end tag.");
                open.pop_back();
                if (open.empty()) return;
            } else if (at(u"<!--")) {
                comment();
            } else if (at(u"<![CDATA[")) {
                size_t end = s_.find(u"]]>", p_ + 9);
                if (end == std::u16string::npos) {
                    p_ = s_.size();
                    stop(kBadCharData, "A CDATA section is not closed.");
                }
                // Taken over without decoding: an '&' or '<' in the section is plain data.
                pending += s_.substr(p_ + 9, end - p_ - 9);
                p_ = end + 3;
            } else if (at(u"<?")) {
                instruction();
            } else if (at(u"<!")) {
                stop(kUnsupported, "Declarations are not allowed inside an element.");
            } else if (at(u"<")) {
                if (!open.empty()) flush(open.back(), pending);
                ++p_;
                Node* e = new Node(Kind::Element, doc_, name());
                // The element joins the tree before its attributes are read. If startTag stops,
                // parse_xml still reaches it through out and frees it with the rest.
                if (open.empty()) out.push_back(e);
                else Node::attach(open.back(), e, open.back()->children.size());
                bool empty = startTag(e);
                // An empty-element tag is never pushed, so it gets no content and expects no end
                // tag. As the root it completes the document's element straight away.
                if (!empty) open.push_back(e);
                else if (open.empty()) return;
            } else if (p_ >= s_.size()) {
                std::u16string names;
                // Lists the open elements from the outside in: for "<a><b>" the message names "a,
                // b".
                for (Node* n : open) names += (names.empty() ? u"" : u", ") + n->name;
                stop(kUnclosedTags, u"The following tags were not closed: " + names + u".");
            } else {
                text(pending);
            }
        }
    }

    // The attributes and the end of a start tag; true for an empty-element tag.
    bool startTag(Node* e) {
        for (;;) {
            // Remembered to see whether whitespace was skipped. If neither whitespace nor the
            // tag's end follows, as between the two attributes in x="1"y="2", the tag is refused.
            size_t before = p_;
            skipSpace();
            if (p_ >= s_.size()) stop(kUnclosedTags, u"The following tags were not closed: " + e->name + u".");
            if (s_[p_] == u'>') {
                ++p_;
                return false;
            }
            if (at(u"/>")) {
                p_ += 2;
                return true;
            }
            if (p_ == before) stop(kExpectingTagEnd, "Expecting whitespace or the end of the tag.");
            size_t b = p_;
            std::u16string n = name();
            // Names are compared before the value is read, and the cursor goes back so that the
            // error points at the second occurrence.
            if (e->attribute(n)) {
                p_ = b;
                stop(kDuplicateAttribute, u"Duplicate attribute '" + n + u"'.");
            }
            skipSpace();
            expect(u'=', kMissingEquals, "Missing equals sign between attribute and attribute value.");
            skipSpace();
            std::u16string v = attributeValue();
            Node::attach(e, new Node(Kind::Attribute, doc_, n, v), e->attributes.size());
        }
    }

    const std::u16string& s_;
    Document* doc_;
    size_t p_ = 0;
};

// Escaping '>' in text keeps "]]>" from appearing in character data. In attributes the double
// quote is escaped because write() always delimits values with it; apostrophes pass unchanged in
// both cases.
void escape(const std::u16string& s, bool attribute, std::u16string& out) {
    for (char16_t c : s) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += attribute ? u">" : u"&gt;"; break;
        case u'"': out += attribute ? u"&quot;" : u"\""; break;
        default: out += c;
        }
    }
}

// Appends to one string throughout the recursion. A document writes just its children, without an
// XML declaration, and an element without children takes the short form, so "<a></a>" read in
// comes out as "<a/>".
void write(const Node* n, std::u16string& out) {
    switch (n->kind) {
    case Kind::Text: escape(n->value, false, out); break;
    case Kind::Attribute:
        out += n->name + u"=\"";
        escape(n->value, true, out);
        out += u'"';
        break;
    case Kind::Document:
        for (const Node* c : n->children) write(c, out);
        break;
    case Kind::Element:
        out += u'<' + n->name;
        for (const Node* a : n->attributes) {
            out += u' ';
            write(a, out);
        }
        if (n->children.empty()) {
            out += u"/>";
            break;
        }
        out += u'>';
        for (const Node* c : n->children) write(c, out);
        out += u"</" + n->name + u'>';
        break;
    }
}

}  // namespace

// Applies the same character rules as the parser's name(), but to the whole string. The empty test
// comes first because name[0] is examined next.
bool valid_name(const std::u16string& name) {
    if (name.empty() || !name_start(name[0])) return false;
    for (char16_t c : name)
        if (!name_char(c)) return false;
    return true;
}

std::u16string write_xml(const Node* n) {
    std::u16string out;
    write(n, out);
    return out;
}

// On failure every node in out is destroyed, so the caller should pass an empty vector or one
// whose nodes may go. A success also resets error, so nothing remains of an earlier failure.
bool parse_xml(const std::u16string& text, Document* doc, std::vector<Node*>& out, ParseInfo& error) {
    Parser parser(text, doc);
    try {
        parser.document(out);
        error = ParseInfo{};
        return true;
    } catch (const Stop& s) {
        for (Node* n : out) Node::destroy(n);
        out.clear();
        size_t at = std::min(s.at, text.size());
        size_t lineStart = 0;
        LONG line = 1;
        for (size_t i = 0; i < at; ++i)
            if (text[i] == u'\n') {
                ++line;
                lineStart = i + 1;
            }
        size_t lineEnd = text.find(u'\n', lineStart);
        error = ParseInfo{};
        error.code = static_cast<LONG>(s.code);
        error.reason = s.reason;
        error.srcText = text.substr(lineStart, lineEnd == std::u16string::npos ? std::u16string::npos : lineEnd - lineStart);
        // With "\r\n" line ends the '\r' is still at the end of the extracted line and is taken
        // off.
        if (!error.srcText.empty() && error.srcText.back() == u'\r') error.srcText.pop_back();
        error.line = line;
        error.linepos = static_cast<LONG>(at - lineStart + 1);
        error.filepos = static_cast<LONG>(at);
        return false;
    }
}

}  // namespace msxml
