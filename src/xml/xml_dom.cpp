/*
 * Builds, edits and saves an XML tree whose nodes reach their document through a shared arena, so
 * a node can outlive the document and then finds none. An element's attributes are held either as
 * compact name and value pairs or as attribute nodes, and asking for the attribute map turns the
 * first form into the second. Saving picks the code page from the XML declaration, walks the tree
 * with an explicit stack and commits a replacement file at the end. Destruction limits its own
 * recursion with a depth counter and a queue kept per thread.
 */
#include "xml/xml_dom.h"

#include <cstdint>
#include <vector>

#include "core/ascii.h"
#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/replacement_file.h"
#include "xml/rv_text_stream.h"
#include "xml/xml_layout.h"
#include "xml/text_stream.h"

namespace hv::xml {

// ---------------------------------------------------------------------------------
// Messages

namespace {

// The word a message uses for a node type code (1 to 12).
const char* NodeTypeWord(int type) {
  // Type codes start at 1, so code 2 reads kWords[1], ATTRIBUTE. A code outside 1 to 12 gives an
  // empty word instead of reading past the table.
  static const char* const kWords[] = {"ELEMENT",      "ATTRIBUTE",      "TEXT",
                                       "CDATA_SECTION", "ENTITY_REFERENCE", "ENTITY_NODE",
                                       "PROCESSING_INSTRUCTION", "COMMENT", "DOCUMENT",
                                       "DOCUMENT_TYPE", "DOCUMENT_FRAGMENT", "NOTATION"};
  return type >= 1 && type <= 12 ? kWords[type - 1] : "";
}

// The name is made once, on first use, and shared by the text nodes of all documents.
const internal::NameRef& TextNodeName() {
  static const internal::NameRef name(new internal::SharedName(u"#text", internal::SharedName::kImmortal));
  return name;
}

const internal::NameRef& DocumentNodeName() {
  static const internal::NameRef name(new internal::SharedName(u"#document", internal::SharedName::kImmortal));
  return name;
}

// Releasing a node releases its children from inside its destructor. Below this depth
// that recursion is left alone; deeper children are queued and released by the
// outermost destructor, so a deep tree cannot exhaust the stack.
constexpr int kMaxTeardownDepth = 256;
constexpr std::size_t kKeptQueueCapacity = 4096;  // entries kept for the next teardown
// Counts the node destructors now running on this thread that are releasing children. It is per
// thread like the queue, so trees released on different threads do not disturb each other.
thread_local int g_teardown_depth = 0;

std::vector<IXMLNode>& TeardownQueue() {
  thread_local std::vector<IXMLNode> queue;
  return queue;
}

}  // namespace

// ---------------------------------------------------------------------------------
// List checks

namespace internal {

void RaiseListIndexError(int index) { throw EListError(Format(kListIndexError, index)); }

void CheckListNode(const IXMLNode& node) { HV_ASSERT(node != nullptr); }

}  // namespace internal

// Nodes of a document live in its pool, control block and all.
template <class T, class... Args>
std::shared_ptr<T> TXMLDocument::MakeNode(Args&&... args) {
  return std::allocate_shared<T>(internal::NodeAllocator<T>(Arena()), std::forward<Args>(args)...);
}

// ---------------------------------------------------------------------------------
// Lists

IXMLNode TXMLNamedNodeMap::GetNamedItem(std::u16string_view name) const {
  // A linear search by exact name; with duplicates the first one in list order is returned.
  for (int i = 0, n = Length(); i < n; ++i) {
    const IXMLNode& node = Item(i);
    if (node && node->NodeName() == name) return node;
  }
  return nullptr;
}

IXMLNode TXMLNamedNodeMap::SetNamedItem(const IXMLNode& node) {
  HV_ASSERT(node != nullptr);
  const std::u16string& name = node->NodeName();
  for (int i = 0, n = Length(); i < n; ++i) {
    const IXMLNode& old = Item(i);
    if (old && old->NodeName() == name) {
      // `old` refers to the slot inside the list, so the node is copied out before Replace
      // overwrites that slot.
      IXMLNode replaced = old;
      Replace(i, node);
      return replaced;
    }
  }
  Add(node);
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Nodes

TXMLNode::TXMLNode(TXMLDocument* owner, internal::NameRef name)
    : arena_(owner ? owner->Arena() : nullptr), name_(std::move(name)) {
  // Both lists get the same arena as the node itself; it is null for a node made without an owner.
  child_nodes_.items_.SetArena(arena_.Get());
  attributes_.items_.SetArena(arena_.Get());
}

TXMLNode::TXMLNode(internal::NodeArena* arena, internal::NameRef name)
    : arena_(arena), name_(std::move(name)) {
  child_nodes_.items_.SetArena(arena);
  attributes_.items_.SetArena(arena);
}

// Null when the node has no arena, or once the document's destructor has cleared the arena's
// pointer. Callers must handle both.
TXMLDocument* TXMLNode::LiveDocument() const { return Arena() ? Arena()->Document() : nullptr; }

TXMLDocument* TXMLNode::OwnerDocument() const {
  TXMLDocument* document = LiveDocument();
  // For the document node itself the arena leads back to this very object, and a document has no
  // owner, so the answer is null.
  return static_cast<const TXMLNode*>(document) == this ? nullptr : document;
}

TXMLNode::~TXMLNode() {
  // A node without children or attribute nodes leaves the depth counter and the queue alone.
  if (child_nodes_.Length() == 0 && attributes_.Length() == 0) return;
  // In a chain of 1000 singly owned nodes, the 257th finds the depth at 256 and moves the 258th
  // into the queue instead of releasing it. The stack then unwinds to the first node, which
  // carries on from the queue.
  if (g_teardown_depth >= kMaxTeardownDepth) {
    std::vector<IXMLNode>& pending = TeardownQueue();
    child_nodes_.items_.MoveAllTo(pending);
    attributes_.items_.MoveAllTo(pending);
    return;
  }
  ++g_teardown_depth;
  child_nodes_.Clear();
  attributes_.Clear();
  --g_teardown_depth;
  if (g_teardown_depth == 0) {
    // The outermost destructor takes apart what deeper ones left behind.
    std::vector<IXMLNode>& pending = TeardownQueue();
    // Each node is moved out and popped before it is released, because its destructor may push
    // more nodes onto this same vector. The raised depth keeps that destructor from seeing zero at
    // its end and starting a nested drain loop.
    while (!pending.empty()) {
      IXMLNode node = std::move(pending.back());
      pending.pop_back();
      ++g_teardown_depth;
      node.reset();
      --g_teardown_depth;
    }
    // Swapping with an empty vector really frees the memory, which clearing would not. One huge
    // tree therefore does not leave a large buffer on the thread for good.
    if (pending.capacity() > kKeptQueueCapacity) std::vector<IXMLNode>().swap(pending);
  }
}

// The base version ignores the value; node types that hold text override it, as TXMLCharacterData
// does.
void TXMLNode::SetNodeValue(const std::u16string&) {}

// Elements turn their pairs into attribute nodes here, so a caller gets the full map. GetAttribute
// and WriteMarkup read the pairs directly and avoid that cost.
TXMLNamedNodeMap& TXMLNode::Attributes() {
  if (NodeType() == kElementNode) static_cast<TXMLElement*>(this)->MaterializeAttributes();
  return attributes_;
}

// Constness is cast away because the pairs may first have to become nodes. A call through a const
// element can therefore change how it stores its attributes.
const TXMLNamedNodeMap& TXMLNode::Attributes() const { return const_cast<TXMLNode*>(this)->Attributes(); }

// The one combination refused is an attribute node as a child of an element; attributes belong in
// the attribute map. Other pairings pass.
void TXMLNode::CheckNewChild(const IXMLNode& new_child) const {
  HV_ASSERT(new_child != nullptr);
  if (NodeType() == kElementNode && new_child->NodeType() == kAttributeNode) {
    throw EXMLException(Format(kMsgInvalidNodeTypePattern, NodeTypeWord(new_child->NodeType())),
                        kHierarchyRequestErr, kMsgInvalidNodeType);
  }
}

IXMLNode TXMLNode::AppendChild(const IXMLNode& new_child) {
  CheckNewChild(new_child);
  child_nodes_.Add(new_child);
  new_child->parent_ = this;
  return new_child;
}

IXMLNode TXMLNode::InsertBefore(const IXMLNode& new_child, const IXMLNode& ref_child) {
  // Without a reference child the new node goes to the end, through AppendChild and its checks. A
  // reference that is not in the list throws kNotFoundErr before the list is changed.
  if (!ref_child) return AppendChild(new_child);
  HV_ASSERT(new_child != nullptr);
  int index = child_nodes_.IndexOf(ref_child);
  if (index < 0) throw EXMLException(Format(kMsgPlainPattern, kInvalidRefChild), kNotFoundErr, kMsgPlain);
  child_nodes_.Insert(index, new_child);
  return new_child;
}

void TXMLNode::SetText(const std::u16string& text) {
  // Deleting from the end keeps the remaining indexes valid. All children go, not just text, and
  // an empty `text` leaves none, so the element is then written as an empty one.
  for (int i = child_nodes_.Length() - 1; i >= 0; --i) child_nodes_.Delete(i);
  if (text.empty()) return;
  TXMLDocument* document = LiveDocument();
  // A node that has outlived its document makes its text node on the ordinary heap, as there is no
  // document to make it.
  IXMLText node = document ? document->MakeNode<TXMLText>(document) : std::make_shared<TXMLText>(nullptr);
  node->SetNodeValue(text);
  // AppendChild without its copies: a text node is never refused here.
  node->parent_ = this;
  child_nodes_.Add(std::move(node));
}

// The writer walks the tree with a stack of its own, so the depth of a tree is bounded
// by memory, not by the call stack.
void TXMLNode::WriteMarkup(TXMLTextStream& out) const {
  // One frame for each node whose children are being written; next_child is the index of the child
  // to take up next. For an element holding one text, open writes the start tag and pushes a
  // frame, the text is written without one, and close then writes the end tag.
  struct Frame {
    const TXMLNode* node;
    int next_child;
  };
  std::vector<Frame> stack;

  // Writes what comes before a node's children; true when they follow.
  auto open = [&](const TXMLNode& node) -> bool {
    switch (node.NodeType()) {
      case kDocumentNode:
        // An empty document returns false here, so close is not run and AfterDocument is not
        // called.
        return node.child_nodes_.Length() > 0;
      case kElementNode: {
        layout::BeforeMarkup(out);
        out.Write(u"<");
        out.Write(node.NodeName());
        if (node.NodeType() == kElementNode) {
          // Read straight from pairs_, since going through Attributes() would make a node for
          // every pair just to write it.
          const internal::AttributeArray& pairs = static_cast<const TXMLElement&>(node).pairs_;
          for (int i = 0, n = pairs.Size(); i < n; ++i) {
            const internal::AttributeArray::Entry& pair = pairs.At(i);
            out.Write(u" ");
            out.Write(pair.name.Text());
            out.Write(u"=\"");
            out.WriteEscaped(pair.value.View(), false);
            out.Write(u"\"");
          }
        }
        const TXMLNamedNodeMap& attributes = node.attributes_;
        for (int i = 0, n = attributes.Length(); i < n; ++i) {
          const TXMLNode& attribute = *attributes.Item(i);
          out.Write(u" ");
          out.Write(attribute.NodeName());
          out.Write(u"=\"");
          // Line breaks in attribute values are written as they are held, unlike those in text
          // nodes.
          out.WriteEscaped(attribute.NodeValueView(), false);
          out.Write(u"\"");
        }
        // The end written here completes the element, so false is returned and close adds no end
        // tag.
        if (node.child_nodes_.Length() == 0) {
          out.Write(layout::EmptyElementEnd(out.Layout()));
          return false;
        }
        out.Write(u">");
        layout::AfterStartTag(out);
        return true;
      }
      case kTextNode:
        // Text nodes hold line breaks as a lone LF, and `true` expands each to CR LF on output.
        out.WriteEscaped(node.NodeValueView(), true);
        return false;
      case kProcessingInstructionNode: {
        const auto& pi = static_cast<const TXMLProcessingInstruction&>(node);
        layout::BeforeMarkup(out);
        out.Write(u"<?");
        out.Write(pi.Target());
        out.Write(u" ");
        // Target and data are written without escaping, so the quotes in an XML declaration come
        // out as quotes.
        out.Write(pi.Data());
        out.Write(u"?>");
        return false;
      }
      default:  // attributes are written with their element
        return false;
    }
  };

  // Writes what follows a node's children.
  auto close = [&](const TXMLNode& node) {
    // Frames exist just for nodes where open returned true, which are documents and elements, so
    // anything but an element here is the document.
    if (node.NodeType() != kElementNode) {
      layout::AfterDocument(out);
      return;
    }
    const TXMLNodeList& children = node.child_nodes_;
    // The flag is true for exactly one child that is a text node; two adjacent text nodes do not
    // count.
    layout::BeforeEndTag(out, children.Length() == 1 && children.Item(0)->NodeType() == kTextNode);
    out.Write(u"</");
    out.Write(node.NodeName());
    out.Write(u">");
  };

  if (!open(*this)) return;
  stack.push_back({this, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const TXMLNode& node = *frame.node;
    const TXMLNodeList& children = node.child_nodes_;
    if (frame.next_child < children.Length()) {
      // The index is advanced before the child is opened, because push_back may reallocate the
      // stack and leave `frame` dangling. `node` and `children` refer to the tree, not to the
      // stack, and stay valid.
      int index = frame.next_child++;
      if (node.NodeType() == kDocumentNode) layout::BeforeDocumentChild(out, index);
      const TXMLNode& child = *children.Item(index);
      if (open(child)) stack.push_back({&child, 0});  // `frame` is not used after this
    } else {
      close(node);
      stack.pop_back();
    }
  }
}

// SetNamedItem without its copies; names of this document compare by identity.
void TXMLElement::SetAttribute(const std::u16string& name, const std::u16string& value) {
  if (pairs_.InUse()) {
    TXMLDocument* document = LiveDocument();
    pairs_.Set(Arena(), document ? document->names_.Intern(name) : internal::NameRef(new internal::SharedName(name)),
               value);
    return;
  }
  TXMLDocument* document = LiveDocument();
  IXMLAttr attribute = document ? document->MakeNode<TXMLAttr>(document, document->names_.Intern(name))
                              : std::make_shared<TXMLAttr>(nullptr, internal::NameRef(new internal::SharedName(name)));
  attribute->value_.Assign(attribute->Arena(), value);
  internal::NodeArray& items = attributes_.items_;
  // A known name is replaced at its old position and a new one goes to the end, so attributes are
  // written in the order they were first set. The replacement is a new node: an attribute node
  // obtained earlier keeps its old value.
  for (int i = 0, n = items.Size(); i < n; ++i) {
    if (items.At(i)->name_.SameAs(attribute->name_)) {
      items.Replace(i, std::move(attribute));
      return;
    }
  }
  items.Insert(items.Size(), std::move(attribute));
}

// A missing attribute and one with an empty value both give an empty string.
std::u16string TXMLElement::GetAttribute(std::u16string_view name) const {
  if (pairs_.InUse()) {
    const internal::CompactString* value = pairs_.Find(name);
    return value ? std::u16string(value->View()) : std::u16string();
  }
  IXMLNode attribute = attributes_.GetNamedItem(name);
  return attribute ? std::u16string(attribute->NodeValueView()) : std::u16string();
}

void TXMLElement::MaterializeAttributes() {
  // Attributes() calls this for every element, including those already holding nodes, so it must
  // do nothing when the pairs are not in use.
  if (!pairs_.InUse()) return;
  TXMLDocument* document = LiveDocument();
  internal::NodeArray& items = attributes_.items_;
  for (int i = 0, n = pairs_.Size(); i < n; ++i) {
    const internal::AttributeArray::Entry& pair = pairs_.At(i);
    IXMLAttr attribute =
        document ? document->MakeNode<TXMLAttr>(document, pair.name) : std::make_shared<TXMLAttr>(nullptr, pair.name);
    attribute->value_.Assign(attribute->Arena(), pair.value.View());
    items.Insert(items.Size(), std::move(attribute));
  }
  // The pairs are given up after the loop, since each new node takes its name and value from them.
  // Their order carries over to the nodes.
  pairs_.Hand(Arena());
}

// Line breaks are held as LF alone: CR LF and a lone CR become LF.
void TXMLCharacterData::SetNodeValue(const std::u16string& value) {
  // Text without a CR is the usual case and is stored without building a folded copy first.
  if (value.find(u'\r') == std::u16string::npos) {
    value_.Assign(Arena(), value);
    return;
  }
  value_.Assign(Arena(), FoldLineBreaks(value));
}

TXMLText::TXMLText(TXMLDocument* owner) : TXMLCharacterData(owner, TextNodeName()) {}

// ---------------------------------------------------------------------------------
// Document

TXMLDocument::TXMLDocument()
    : TXMLNode(new internal::NodeArena, DocumentNodeName()), names_(Arena()) {
  // Nodes keep the arena and no document pointer of their own, so this one pointer is what
  // connects them all to the document.
  Arena()->SetDocument(this);
}

// Nodes kept after this see no document: they make what they need on their own.
TXMLDocument::~TXMLDocument() { Arena()->SetDocument(nullptr); }

IXMLElement TXMLDocument::CreateElement(const std::u16string& tag_name) {
  // Names are interned so that equal names in one document share one object, which the identity
  // comparison in SetAttribute depends on.
  return MakeNode<TXMLElement>(this, names_.Intern(tag_name));
}

IXMLProcessingInstruction TXMLDocument::CreateProcessingInstruction(const std::u16string& target,
                                                                    const std::u16string& data) {
  return MakeNode<TXMLProcessingInstruction>(this, names_.Intern(target), data);
}

IXMLAttr TXMLDocument::CreateAttribute(const std::u16string& name) {
  return MakeNode<TXMLAttr>(this, names_.Intern(name));
}

IXMLText TXMLDocument::CreateTextNode(const std::u16string& text) {
  auto node = MakeNode<TXMLText>(this);
  node->SetNodeValue(text);
  return node;
}

void TXMLDocument::SetDocumentElement(const IXMLElement& element) {
  HV_ASSERT(element != nullptr);
  for (int i = 0, n = child_nodes_.Length(); i < n; ++i) {
    if (child_nodes_.Item(i)->NodeType() == kElementNode) {
      // The new element takes the old one's place among its siblings. With a declaration at 0 and
      // the old element at 1, inserting at 1 moves the old one to 2, which is the index then
      // deleted.
      child_nodes_.Insert(i, element);
      child_nodes_.Delete(i + 1);
      return;
    }
  }
  AppendChild(element);
}

IXMLElement TXMLDocument::DocumentElement() const {
  for (int i = 0, n = child_nodes_.Length(); i < n; ++i) {
    const IXMLNode& child = child_nodes_.Item(i);
    // The cast is unchecked and relies on every node of type kElementNode being a TXMLElement.
    if (child->NodeType() == kElementNode) return std::static_pointer_cast<TXMLElement>(child);
  }
  return nullptr;
}

namespace {

struct EncodingName {
  std::u16string_view name;
  int code_page;
};

// The encodings a declaration can select; anything else writes UTF-8.
constexpr EncodingName kEncodings[] = {
    {u"shift-jis", 932},      {u"utf-16", 1200},        {u"windows-1250", 1250}, {u"windows-1251", 1251},
    {u"windows-1252", 1252},  {u"windows-1253", 1253},  {u"windows-1254", 1254}, {u"windows-1255", 1255},
    {u"windows-1256", 1256},  {u"windows-1257", 1257},  {u"windows-1258", 1258}, {u"iso-8859-1", 28591},
    {u"iso-8859-2", 28592},   {u"iso-8859-3", 28593},   {u"iso-8859-4", 28594},  {u"iso-8859-5", 28595},
    {u"iso-8859-6", 28596},   {u"iso-8859-7", 28597},   {u"iso-8859-8", 28598},  {u"iso-8859-9", 28599},
    {u"iso-2022-jp", 50220},  {u"euc-jp", 51932},       {u"utf-8", 65001},
};

}  // namespace

int TXMLDocument::DeclaredCodePage() const {
  const TXMLProcessingInstruction* declaration = nullptr;
  for (int i = 0, n = child_nodes_.Length(); i < n; ++i) {
    const IXMLNode& child = child_nodes_.Item(i);
    // No break: the last processing instruction directly under the document is the one examined,
    // and UTF-8 is used when its target is not xml.
    if (child->NodeType() == kProcessingInstructionNode)
      declaration = static_cast<const TXMLProcessingInstruction*>(child.get());
  }
  if (!declaration || !SameTextAscii(declaration->Target(), u"xml")) return kCodePageUtf8;
  constexpr std::u16string_view kKey = u"encoding=";
  std::u16string_view data = declaration->Data();
  // The key must be followed directly by a single or double quote, with no space around the equals
  // sign. Data of version="1.0" encoding="windows-1252" yields the name windows-1252 and so code
  // page 1252.
  std::size_t at = data.find(kKey);
  if (at == std::u16string_view::npos) return kCodePageUtf8;
  std::size_t quote_at = at + kKey.size();
  if (quote_at >= data.size() || (data[quote_at] != u'"' && data[quote_at] != u'\'')) return kCodePageUtf8;
  std::size_t end = data.find(data[quote_at], quote_at + 1);
  // Without a closing quote the name stays empty, which matches no entry in kEncodings, so UTF-8
  // is used.
  std::u16string_view name =
      end == std::u16string_view::npos ? std::u16string_view() : data.substr(quote_at + 1, end - quote_at - 1);
  return CodePageOfEncoding(name);
}

int CodePageOfEncoding(std::u16string_view name) {
  for (const EncodingName& encoding : kEncodings)
    if (SameTextAscii(name, encoding.name)) return encoding.code_page;
  return kCodePageUtf8;
}

// The document goes to a new file that takes the old one's place only when it is
// complete and on the disk: a failure or a crash while writing leaves the old file.
CommitOutcome TXMLDocument::SaveToFile(const std::string& file_name, OutputLayout layout, FileSystem& fs) {
  // If writing throws, Commit is not reached. The outcome of Commit goes back to the caller, who
  // has to look at it.
  ReplacementFile file(fs, file_name, ReplacementStart::kEmpty);
  WriteDocument(file.Content(), layout);
  return file.Commit();
}

void TXMLDocument::WriteDocument(Stream& stream, OutputLayout layout) {
  TXMLTextStream out(std::make_unique<TRvTextStream>(stream, DeclaredCodePage()), layout);
  WriteMarkup(out);
  // The text stream drops what is still buffered when it is destroyed, so without this flush the
  // end of the document would be lost.
  out.Flush();
}

IXMLDocument CreateXMLDoc() { return std::make_shared<TXMLDocument>(); }

}  // namespace hv::xml
