// The plug-in's XML reader against expat on generated documents: the same element tree,
// the same attribute values and the same texts, read the way the plug-in reads them.
//
// Where the reader's rules are narrower than XML, the expected value is derived from
// expat's answer by those rules: an element with child elements has no text; in content
// that holds markup (a comment, CDATA section or processing instruction) a run of literal
// whitespace between two pieces of markup is dropped, while CDATA is kept raw.
#include "xml/xml_document.h"
#include "xml_document_generator.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDocumentCount = 2000;
// Fixed, so that a failing document number comes back on the next run. This holds within one
// standard library, since the results of distributions and shuffle are left to the implementation.
constexpr uint32_t kSeed = 20100410;

// Children are held by pointer, so the raw Node pointers on ExpatTree's stack stay valid while a
// children vector grows.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Node>> children;
    std::string expectedData;
};

// Builds the tree from expat's callbacks and the expected getData text of every element.
class ExpatTree {
public:
    // Keeps a reference, so text must outlive the tree; a temporary string would dangle.
    explicit ExpatTree(const std::string& text) : text_(text) {}

    // Empty on success, else expat's error.
    std::string parse() {
        XML_Parser parser = XML_ParserCreate(nullptr);
        parser_ = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &ExpatTree::onStart, &ExpatTree::onEnd);
        XML_SetCharacterDataHandler(parser, &ExpatTree::onText);
        XML_SetCommentHandler(parser, &ExpatTree::onComment);
        XML_SetProcessingInstructionHandler(parser, &ExpatTree::onInstruction);
        XML_SetCdataSectionHandler(parser, &ExpatTree::onCdataStart, &ExpatTree::onCdataEnd);
        std::string error;
        // The whole text goes in as one final buffer, so expat's byte indexes are offsets into
        // text_.
        if (XML_Parse(parser, text_.data(), static_cast<int>(text_.size()), XML_TRUE) !=
            XML_STATUS_OK) {
            std::ostringstream message;
            message << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                    << XML_GetCurrentLineNumber(parser) << " column "
                    << XML_GetCurrentColumnNumber(parser);
            error = message.str();
        }
        XML_ParserFree(parser);
        // Expat's own error comes first; a markup fault is reported only for a document expat
        // accepted.
        return error.empty() && !markupFault_.empty() ? markupFault_ : error;
    }

    const Node* root() const { return root_.get(); }

private:
    // State of one element whose end has not been seen yet. Text is gathered both ways, in allText
    // and in keptText, because markup may still turn up after the first characters.
    struct Open {
        Node* node;
        bool hasMarkup = false;
        bool inCdata = false;
        std::string allText;      // every character, as XML reads it
        std::string keptText;     // what the reader keeps when the content holds markup
        std::string segmentText;  // characters since the last piece of markup
        size_t segmentStart = 0;  // offset where the current run of raw text began
    };

    size_t eventStart() const { return static_cast<size_t>(XML_GetCurrentByteIndex(parser_)); }
    size_t eventEnd() const {
        return eventStart() + static_cast<size_t>(XML_GetCurrentByteCount(parser_));
    }

    // Closes the run of text before a piece of markup that starts at offset end.
    void endSegment(Open& open, size_t end) {
        // The test is on the raw bytes, not the decoded ones: a literal space before a comment is
        // dropped, while "&#32;" has non-blank raw characters, so its space is kept.
        const std::string raw = text_.substr(open.segmentStart, end - open.segmentStart);
        if (raw.find_first_not_of(" \t\n\r") != std::string::npos) open.keptText += open.segmentText;
        open.segmentText.clear();
    }

    // Ends the text run before a comment, instruction or CDATA boundary and starts the next one
    // just past it. In "<a>x<![CDATA[ ]]> <!--c-->y</a>" the x, the CDATA space and the y are kept
    // and the literal space is dropped, giving "x y", while allText has two spaces.
    void markup(const char* expectedPrefix) {
        if (stack_.empty()) return;
        Open& open = stack_.back();
        // The run boundaries rest on expat's offsets, so a mismatch with the source is reported
        // instead of yielding a wrong expected text.
        if (text_.compare(eventStart(), std::char_traits<char>::length(expectedPrefix),
                          expectedPrefix) != 0)
            markupFault_ = std::string("markup offsets not as expected for ") + expectedPrefix;
        if (!open.inCdata) endSegment(open, eventStart());
        open.hasMarkup = true;
        open.segmentStart = eventEnd();
    }

    static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto& tree = *static_cast<ExpatTree*>(self);
        auto node = std::make_unique<Node>();
        node->name = name;
        for (int i = 0; attributes[i]; i += 2) node->attributes.emplace_back(attributes[i], attributes[i + 1]);
        Node* raw = node.get();
        if (tree.stack_.empty())
            tree.root_ = std::move(node);
        else
            tree.stack_.back().node->children.push_back(std::move(node));
        Open open;
        open.node = raw;
        open.segmentStart = tree.eventEnd();
        tree.stack_.push_back(std::move(open));
    }

    static void onEnd(void* self, const XML_Char*) {
        auto& tree = *static_cast<ExpatTree*>(self);
        Open& open = tree.stack_.back();
        // An element with children keeps its empty expectedData. With markup, the last run, up to
        // the end tag, still has to be closed; without it all text counts, even if blank, so "<a>
        // </a>" expects one space.
        if (open.node->children.empty()) {
            if (open.hasMarkup) {
                tree.endSegment(open, tree.eventStart());
                open.node->expectedData = open.keptText;
            } else {
                open.node->expectedData = open.allText;
            }
        }
        tree.stack_.pop_back();
    }

    static void onText(void* self, const XML_Char* text, int length) {
        auto& tree = *static_cast<ExpatTree*>(self);
        if (tree.stack_.empty()) return;
        Open& open = tree.stack_.back();
        // Expat may deliver one run in several calls, and text is not null-terminated, so each
        // piece is appended by its length.
        open.allText.append(text, length);
        (open.inCdata ? open.keptText : open.segmentText).append(text, length);
    }

    static void onComment(void* self, const XML_Char*) { static_cast<ExpatTree*>(self)->markup("<!--"); }
    static void onInstruction(void* self, const XML_Char*, const XML_Char*) {
        static_cast<ExpatTree*>(self)->markup("<?");
    }
    static void onCdataStart(void* self) {
        auto& tree = *static_cast<ExpatTree*>(self);
        // The text before the section is closed first, so that it enters keptText ahead of the
        // section's own characters.
        tree.markup("<![CDATA[");
        if (!tree.stack_.empty()) tree.stack_.back().inCdata = true;
    }
    static void onCdataEnd(void* self) {
        auto& tree = *static_cast<ExpatTree*>(self);
        // From here on text is collected as a segment again. The section's characters are already
        // in keptText and segmentText is empty, so the endSegment call inside markup() adds
        // nothing twice.
        if (!tree.stack_.empty()) tree.stack_.back().inCdata = false;
        tree.markup("]]>");
    }

    const std::string& text_;
    XML_Parser parser_ = nullptr;
    std::unique_ptr<Node> root_;
    std::vector<Open> stack_;
    std::string markupFault_;
};

// Makes bytes readable in failure messages. The backslash is escaped as well, as \x5C, so an
// escape cannot be mistaken for source text.
std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Walks the reader the way the plug-in's callers do and notes the first disagreement.
class Comparison {
public:
    explicit Comparison(XmlDocument& document) : document_(document) {}

    // Returns an empty string when everything agrees. compareElement ends back on the root, where
    // leaving upwards and finding a sibling of any generated name must both fail.
    std::string compare(const Node& root) {
        document_.resetPosition();
        if (!document_.findElement(root.name.c_str())) return "root " + root.name + " not found";
        compareElement(root, root.name);
        if (fault_.empty() && document_.outOfElement()) fault_ = "outOfElement left the root";
        for (const std::string& name : XmlDocumentGenerator::elementNames())
            if (fault_.empty() && document_.findElement(name.c_str()))
                fault_ = "an element " + name + " found beside the root";
        return fault_;
    }

private:
    void fail(const std::string& where, const std::string& what) {
        // Only the first disagreement is kept, since later ones may just follow from it.
        if (fault_.empty()) fault_ = where + ": " + what;
    }

    // The position is on node's element; it is there again on return.
    void compareElement(const Node& node, const std::string& where) {
        for (const auto& [name, value] : node.attributes) {
            const std::string read = document_.getAttribute(name.c_str());
            if (read != value)
                fail(where, "attribute " + name + " is \"" + printable(read) + "\", expat \"" +
                                printable(value) + "\"");
        }
        if (!document_.getAttribute("absent").empty()) fail(where, "attribute absent found");
        const std::string data = document_.getData();
        if (data != node.expectedData)
            fail(where, "data \"" + printable(data) + "\", expected \"" +
                            printable(node.expectedData) + "\"");
        if (!fault_.empty()) return;

        // Has to succeed for an element without children too; the searches below then find
        // nothing.
        if (!document_.intoElement()) return fail(where, "intoElement failed");
        for (size_t i = 0; i < node.children.size() && fault_.empty(); ++i) {
            const Node& child = *node.children[i];
            const std::string childWhere = where + "/" + child.name + "[" + std::to_string(i) + "]";
            // Each search goes on from the previous child, so repeated names are matched one after
            // another in expat's order.
            if (!document_.findElement(child.name.c_str())) return fail(childWhere, "not found");
            compareElement(child, childWhere);
        }
        for (const std::string& name : XmlDocumentGenerator::elementNames())
            if (fault_.empty() && document_.findElement(name.c_str()))
                fail(where, "an extra child element " + name);
        // The move stands first in the condition, so it runs even after a fault. The caller's
        // search for the next sibling needs the position back on this element.
        if (!document_.outOfElement() && fault_.empty()) fail(where, "outOfElement failed");
    }

    XmlDocument& document_;
    std::string fault_;
};

TEST(XmlExpatDifferential, GeneratedDocumentsReadAlike) {
    XmlDocumentGenerator generator(kSeed);
    int failures = 0;
    for (int n = 0; n < kDocumentCount && failures < 3; ++n) {
        const XmlDocumentGenerator::Document generated = generator.next();
        const std::string& text = generated.text;
        ExpatTree tree(text);
        const std::string expatError = tree.parse();
        // A rejection by expat points at the generator, not the reader, so the test ends here.
        ASSERT_EQ(expatError, "") << "the generator left the agreed subset; document " << n
                                  << ":\n" << printable(text);
        XmlDocument document;
        ASSERT_TRUE(document.setDocument(text.c_str()))
            << "document " << n << ": " << document.errorText() << "\n" << printable(text);
        const std::string fault = Comparison(document).compare(*tree.root());
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << "document " << n << ": " << fault << "\n" << printable(text);
        }
    }
}

// Broken forms of the same documents: both parsers reject every one.
TEST(XmlExpatDifferential, BrokenDocumentsRejectedByBoth) {
    XmlDocumentGenerator generator(kSeed + 1);
    int failures = 0;
    for (int n = 0; n < kDocumentCount / 2 && failures < 3; ++n) {
        XmlDocumentGenerator::Document generated = generator.next();
        std::string text = generated.text;
        const char* damage = "";
        switch (n % 3) {
        case 0:  // cut inside the root element
            damage = "cut inside the root";
            // Keeps at least the root's '<' and loses at least its last '>'. The shortest root,
            // such as "<a/>", has four characters, so the modulus is at least 3; there, 1 to 3
            // characters of the root remain.
            text.resize(generated.rootStart + 1 +
                        (static_cast<size_t>(n) * 7919) % (generated.rootEnd - generated.rootStart - 1));
            break;
        case 1:  // a second element at the top level
            damage = "second top-level element";
            text.insert(generated.rootEnd, "<b/>");
            break;
        default: {  // an end tag renamed
            damage = "end tag renamed";
            // The last "</" up to rootEnd is the root's own end tag. A self-closing root has none,
            // and a hit before rootStart lies in a prolog comment or instruction; such documents
            // are skipped.
            const size_t endTag = text.rfind("</", generated.rootEnd);
            if (endTag == std::string::npos || endTag < generated.rootStart) continue;
            // "</Module>" becomes "</zModule>", for instance; no generated element name begins
            // with z, so it matches no start tag.
            text.insert(endTag + 2, "z");
            break;
        }
        }
        ExpatTree tree(text);
        const bool expatAccepts = tree.parse().empty();
        XmlDocument document;
        const bool readerAccepts = document.setDocument(text.c_str());
        if (expatAccepts || readerAccepts) {
            ++failures;
            ADD_FAILURE() << "document " << n << " (" << damage << "): expat "
                          << (expatAccepts ? "accepts" : "rejects") << ", the reader "
                          << (readerAccepts ? "accepts" : "rejects") << "\n" << printable(text);
        }
    }
}

}  // namespace
