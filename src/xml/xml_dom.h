// The in-memory XML document: a document owning a tree of elements, attributes, text
// nodes and processing instructions, built through factory and attach operations and
// written byte-exact in the encoding its xml declaration names. There is no parser:
// documents are only built and written.
//
// Every name, value and text is a string of UTF-16 code units, held as given (a lone
// surrogate or U+0000 is kept and written like any other unit). Nothing is checked
// against XML name or content rules.
//
// Nodes are shared: a node lives while its parent's child list, its element's attribute
// map or a caller holds it. ParentNode() is a plain back pointer that keeps nothing
// alive. A node's storage comes from its document's pool, which lives as long as any
// of its nodes: a node kept after its document is gone stays usable (OwnerDocument()
// is null then), and keeps the pool's memory until it goes. Not thread-safe: one
// thread at a time, for a document and all its nodes.
//
// The conversions write their documents through XmlStreamWriter, which keeps this
// writer's rules without a tree in memory (the line breaks and indentation of both
// come from xml_layout.h). This model is the reference the streaming writer is tested
// against: xml_stream_writer_test builds every document both ways, in every layout
// and several encodings, and the bytes must be the same.
// Reading values and lists back, attribute nodes, the named map, OwnerDocument and
// ParentNode are kept as the document model's interface, and its tests read documents
// through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/replacement_file.h"
#include "platform/stream.h"
#include "xml/xml_errors.h"
#include "xml/xml_node_storage.h"

namespace hv::xml {

// The layout argument of SaveToFile/WriteDocument.
enum class OutputLayout {
  Unformatted = 0,  // no line breaks, no indentation
  LineBreaks = 1,   // CR LF before nested tags, no indentation
  Indented = 2,     // CR LF and two spaces per level; " />" for empty elements
};

// W3C DOM node-type codes.
inline constexpr int kElementNode = 1;
inline constexpr int kAttributeNode = 2;
inline constexpr int kTextNode = 3;
inline constexpr int kProcessingInstructionNode = 7;
inline constexpr int kDocumentNode = 9;

// W3C DOM exception codes carried by EXMLException.
inline constexpr int kHierarchyRequestErr = 3;
inline constexpr int kNotFoundErr = 8;

class TXMLNode;
class TXMLElement;
class TXMLAttr;
class TXMLCharacterData;
class TXMLText;
class TXMLProcessingInstruction;
class TXMLDocument;
class TXMLNodeList;
class TXMLNamedNodeMap;
class TXMLTextStream;

using IXMLNode = std::shared_ptr<TXMLNode>;
using IXMLElement = std::shared_ptr<TXMLElement>;
using IXMLAttr = std::shared_ptr<TXMLAttr>;
using IXMLCharacterData = std::shared_ptr<TXMLCharacterData>;
using IXMLText = std::shared_ptr<TXMLText>;
using IXMLProcessingInstruction = std::shared_ptr<TXMLProcessingInstruction>;
using IXMLDocument = std::shared_ptr<TXMLDocument>;

namespace internal {

[[noreturn]] void RaiseListIndexError(int index);
inline void CheckListIndex(int index, int limit) {
  if (index < 0 || index >= limit) RaiseListIndexError(index);
}
void CheckListNode(const IXMLNode& node);

}  // namespace internal

// Ordered list of strong node references (zero-based). Accepts duplicates and nodes
// that already have another parent; a list never changes a node's ParentNode.
// Index errors raise EListError "List index out of bounds (%d)"; null nodes are
// refused with EAssertionFailed, so every entry is a node.
template <class Storage>
class TXMLCustomList {
 public:
  int Length() const { return items_.Size(); }
  const IXMLNode& Item(int index) const {
    internal::CheckListIndex(index, items_.Size());
    return items_.At(index);
  }
  void Add(IXMLNode node) {
    internal::CheckListNode(node);
    items_.Insert(items_.Size(), std::move(node));
  }
  void Insert(int index, IXMLNode node) {  // 0 <= index <= Length()
    internal::CheckListNode(node);
    internal::CheckListIndex(index, items_.Size() + 1);
    items_.Insert(index, std::move(node));
  }
  void Delete(int index) {
    internal::CheckListIndex(index, items_.Size());
    items_.Erase(index);
  }
  void Replace(int index, IXMLNode node) {
    internal::CheckListNode(node);
    internal::CheckListIndex(index, items_.Size());
    items_.Replace(index, std::move(node));
  }
  // Position of this very node, or -1.
  int IndexOf(const TXMLNode* node) const {
    for (int i = 0, n = items_.Size(); i < n; ++i)
      if (items_.At(i).get() == node) return i;
    return -1;
  }
  int IndexOf(const IXMLNode& node) const { return IndexOf(node.get()); }
  void Clear() { items_.Clear(); }

 private:
  friend class TXMLNode;
  friend class TXMLElement;
  Storage items_;
};

// A node's children. Most elements hold one child or none, so the first is kept in
// the list itself.
class TXMLNodeList : public TXMLCustomList<internal::InlineFirstNodeArray> {};

class TXMLNamedNodeMap : public TXMLCustomList<internal::NodeArray> {
 public:
  // The first node whose NodeName equals `name` exactly (case-sensitive), or null.
  IXMLNode GetNamedItem(std::u16string_view name) const;
  // Puts `node` in the place of the first node of the same name, or appends it.
  // Returns the node it replaced, or null.
  IXMLNode SetNamedItem(const IXMLNode& node);
};

// Base of every node. Every node has a child list and an attribute map, even a kind
// that never uses them (they cost nothing while empty).
class TXMLNode {
 public:
  virtual ~TXMLNode();
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  virtual int NodeType() const = 0;
  const std::u16string& NodeName() const { return name_.Text(); }
  // Empty except for attributes (the value) and text nodes (the content); setting it
  // on other kinds has no effect, as in the DOM.
  std::u16string NodeValue() const { return std::u16string(NodeValueView()); }
  virtual void SetNodeValue(const std::u16string& value);
  // The value without a copy; valid until the value changes.
  virtual std::u16string_view NodeValueView() const { return {}; }

  TXMLNodeList& ChildNodes() { return child_nodes_; }
  const TXMLNodeList& ChildNodes() const { return child_nodes_; }
  TXMLNamedNodeMap& Attributes();
  const TXMLNamedNodeMap& Attributes() const;
  // Set only by AppendChild; null before.
  TXMLNode* ParentNode() const { return parent_; }
  // The document that made the node while it lives; null for a document, and null
  // once the document is gone.
  TXMLDocument* OwnerDocument() const;

  // Appends `new_child` (not taken out of a previous parent's list), sets its
  // ParentNode and returns it. Throws EXMLException (DomCode 3, MessageNumber 89)
  // "This operation can not be performed with a Node of type ATTRIBUTE." when this is
  // an element and `new_child` an attribute; nothing changes then.
  IXMLNode AppendChild(const IXMLNode& new_child);
  // Inserts `new_child` directly before `ref_child`, or appends it (as AppendChild)
  // when `ref_child` is null; returns `new_child`. ParentNode is left as it was on the
  // insert path. Throws EXMLException (DomCode 8, MessageNumber 0) "Invalid RefChild"
  // when `ref_child` is not a child of this node; nothing changes then.
  IXMLNode InsertBefore(const IXMLNode& new_child, const IXMLNode& ref_child);
  // Replaces all children (removed last first) by one text node holding `text`, or by
  // none when `text` is empty. Attributes are untouched.
  virtual void SetText(const std::u16string& text);

  // Writes this node and everything below it through `out`.
  void WriteMarkup(TXMLTextStream& out) const;

 protected:
  TXMLNode(TXMLDocument* owner, internal::NameRef name);
  // The document's own base: its storage comes from `arena`.
  TXMLNode(internal::NodeArena* arena, internal::NameRef name);

  internal::NodeArena* Arena() const { return arena_.Get(); }
  // The live document whose pool holds the node (a document's is itself), or null.
  TXMLDocument* LiveDocument() const;

  // First, so that it is released after everything else a node frees into it.
  internal::ArenaRef arena_;
  TXMLNode* parent_ = nullptr;
  internal::NameRef name_;
  TXMLNodeList child_nodes_;
  TXMLNamedNodeMap attributes_;

 private:
  friend class TXMLDocument;
  friend class TXMLElement;
  void CheckNewChild(const IXMLNode& new_child) const;
};

class TXMLElement : public TXMLNode {
 public:
  int NodeType() const override { return kElementNode; }
  const std::u16string& TagName() const { return NodeName(); }
  // Adds the attribute, or gives the one of exactly this name (case-sensitive) the new
  // value in its old position. The value is stored unchanged.
  void SetAttribute(const std::u16string& name, const std::u16string& value);
  // The value of the attribute of exactly this name, or "" when there is none.
  std::u16string GetAttribute(std::u16string_view name) const;

  TXMLElement(TXMLDocument* owner, internal::NameRef name) : TXMLNode(owner, std::move(name)) {}
  ~TXMLElement() override { pairs_.Release(Arena()); }

 private:
  friend class TXMLNode;
  // Turns the pairs into attribute nodes in the map, once.
  void MaterializeAttributes();

  internal::AttributeArray pairs_;
};

class TXMLAttr : public TXMLNode {
 public:
  int NodeType() const override { return kAttributeNode; }
  // Stored unchanged.
  void SetNodeValue(const std::u16string& value) override { value_.Assign(Arena(), value); }
  std::u16string_view NodeValueView() const override { return value_.View(); }
  // Always true; kept for the DOM's sake.
  bool Specified() const { return true; }

  TXMLAttr(TXMLDocument* owner, internal::NameRef name) : TXMLNode(owner, std::move(name)) {}
  ~TXMLAttr() override { value_.Release(Arena()); }

 private:
  friend class TXMLElement;
  internal::CompactString value_;
};

// Base of text nodes: setting the value folds line breaks (CR LF and lone CR become LF).
class TXMLCharacterData : public TXMLNode {
 public:
  ~TXMLCharacterData() override { value_.Release(Arena()); }
  void SetNodeValue(const std::u16string& value) override;
  std::u16string_view NodeValueView() const override { return value_.View(); }

 protected:
  using TXMLNode::TXMLNode;

 private:
  internal::InlineString value_;
};

class TXMLText : public TXMLCharacterData {
 public:
  int NodeType() const override { return kTextNode; }

  explicit TXMLText(TXMLDocument* owner);
};

// NodeName is the target; the data is held apart and NodeValue stays empty.
class TXMLProcessingInstruction : public TXMLNode {
 public:
  int NodeType() const override { return kProcessingInstructionNode; }
  const std::u16string& Target() const { return NodeName(); }
  const std::u16string& Data() const { return data_; }
  void SetData(const std::u16string& data) { data_ = data; }

  TXMLProcessingInstruction(TXMLDocument* owner, internal::NameRef target, std::u16string data)
      : TXMLNode(owner, std::move(target)), data_(std::move(data)) {}

 private:
  std::u16string data_;
};

class TXMLDocument : public TXMLNode {
 public:
  TXMLDocument();
  ~TXMLDocument() override;

  int NodeType() const override { return kDocumentNode; }

  // New, unattached nodes owned by the caller's reference.
  IXMLElement CreateElement(const std::u16string& tag_name);
  IXMLProcessingInstruction CreateProcessingInstruction(const std::u16string& target, const std::u16string& data);
  IXMLAttr CreateAttribute(const std::u16string& name);
  IXMLText CreateTextNode(const std::u16string& text);

  // Puts `element` in the place of the first element child, or appends it (as
  // AppendChild) when there is none.
  void SetDocumentElement(const IXMLElement& element);
  // The first element child, or null.
  IXMLElement DocumentElement() const;

  // Stored only; it has no influence on the written bytes. True for a new document.
  void SetKeepWhitespace(bool keep) { keep_whitespace_ = keep; }
  bool KeepWhitespace() const { return keep_whitespace_; }

  // Writes the document into a new file beside `file_name`, makes it durable and puts
  // it in that name's place (an existing file is kept as NAME.~N~.bak). Throws
  // EFCreateError "Cannot create file %s: %s" (the full path and the reason) when the
  // file cannot be made or an existing one may not be replaced, before anything is
  // written; the file systems's named errors when writing, flushing or replacing
  // fails; EConvertError when the declared code page has no converter. On every
  // failure the file of that name is as it was (or still missing).
  // Returns whether a file of that name was there before (kReplaced) or not (kCreated).
  CommitOutcome SaveToFile(const std::string& file_name, OutputLayout layout, FileSystem& fs);
  // The writing step of SaveToFile: cuts `stream` to length 0, then writes the
  // document (byte-order mark first for UTF-16). Same errors, less the create one.
  void WriteDocument(Stream& stream, OutputLayout layout);

  // The code page the last top-level processing instruction declares when its target
  // is "xml" (any case) and its data holds encoding="name" or encoding='name' naming
  // a known encoding; 65001 (UTF-8) otherwise.
  int DeclaredCodePage() const;

 private:
  friend class TXMLNode;
  friend class TXMLElement;
  // A new node of this document, in its pool.
  template <class T, class... Args>
  std::shared_ptr<T> MakeNode(Args&&... args);

  internal::NameTable names_;
  bool keep_whitespace_ = true;
};

// An empty document: no children, KeepWhitespace true.
IXMLDocument CreateXMLDoc();

// The code page of an encoding name a declaration can select (any case); 65001 (UTF-8)
// for any other name.
int CodePageOfEncoding(std::u16string_view name);

}  // namespace hv::xml
