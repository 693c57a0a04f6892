// The document model: building operations and their errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "support/xml_check.h"
#include "xml/xml_dom.h"

namespace hv::xml {
namespace {

// Checks the document model through its public calls: a document creates nodes, the tree calls
// link them, and the child and attribute lists are read back to see the result. A created node
// starts with an owner document but no parent; AppendChild, InsertBefore, SetDocumentElement or
// SetText then links it in. Tests for refused calls also check that the tree is as it was before.
// Where the outcome is easier to see as text, the document is written to a memory stream and its
// bytes are compared. The last tests drop the document while nodes are still held, because a node
// handle must stay usable alone.
TEST(XmlDom, NewNodes) {
  IXMLDocument doc = CreateXMLDoc();
  EXPECT_EQ(doc->NodeType(), 9);
  EXPECT_EQ(doc->NodeName(), u"#document");
  EXPECT_TRUE(doc->KeepWhitespace());
  EXPECT_EQ(doc->ChildNodes().Length(), 0);
  EXPECT_EQ(doc->DocumentElement(), nullptr);

  IXMLElement element = doc->CreateElement(u"Tag");
  EXPECT_EQ(element->NodeType(), 1);
  EXPECT_EQ(element->NodeName(), u"Tag");
  EXPECT_EQ(element->OwnerDocument(), doc.get());
  EXPECT_EQ(element->ParentNode(), nullptr);

  IXMLProcessingInstruction pi = doc->CreateProcessingInstruction(u"xml", u"data");
  EXPECT_EQ(pi->NodeType(), 7);
  EXPECT_EQ(pi->Target(), u"xml");
  EXPECT_EQ(pi->NodeName(), u"xml");
  EXPECT_EQ(pi->Data(), u"data");
  EXPECT_EQ(pi->NodeValue(), u"");
  pi->SetData(u"other");
  EXPECT_EQ(pi->Data(), u"other");

  auto attribute = doc->CreateAttribute(u"name");
  EXPECT_EQ(attribute->NodeType(), 2);
  EXPECT_EQ(attribute->NodeValue(), u"");
  EXPECT_TRUE(attribute->Specified());

  element->SetText(u"t");
  const IXMLNode& text = element->ChildNodes().Item(0);
  EXPECT_EQ(text->NodeType(), 3);
  EXPECT_EQ(text->NodeName(), u"#text");
  EXPECT_EQ(text->OwnerDocument(), doc.get());
  EXPECT_EQ(text->ParentNode(), element.get());
}

TEST(XmlDom, AppendChildRefusesAttributeOnElement) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement element = doc->CreateElement(u"E");
  auto attribute = doc->CreateAttribute(u"a");
  try {
    // The refusal must come before either side changes, so the checks after the catch expect an
    // empty child list and an attribute without a parent.
    element->AppendChild(attribute);
    FAIL() << "no exception";
  } catch (const EXMLException& e) {
    EXPECT_EQ(e.Message(), "This operation can not be performed with a Node of type ATTRIBUTE.");
    EXPECT_EQ(e.DomCode(), 3);
    EXPECT_EQ(e.MessageNumber(), 89);
  }
  EXPECT_EQ(element->ChildNodes().Length(), 0);
  EXPECT_EQ(attribute->ParentNode(), nullptr);
  // The document takes a child of any kind, and the writer skips an attribute there.
  doc->AppendChild(attribute);
  doc->AppendChild(element);
  EXPECT_EQ(doc->ChildNodes().Length(), 2);
  MemoryStream stream;
  doc->WriteDocument(stream, OutputLayout::LineBreaks);
  // The skipped attribute writes no bytes but still counts as the first child. The element is
  // therefore second and gets the line break that separates siblings, where a lone root would
  // start without one.
  EXPECT_EQ(stream.Bytes(), "\r\n<E/>");
  test::ExpectWellFormedXml(stream.Bytes());
}

TEST(XmlDom, AppendChildKeepsTheChildInItsOldParent) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement a = doc->CreateElement(u"a");
  IXMLElement b = doc->CreateElement(u"b");
  IXMLElement c = doc->CreateElement(u"c");
  a->AppendChild(c);
  // Appending to b does not unlink c from a. Both lists then hold the same node, and ParentNode
  // names only the parent that took it last.
  b->AppendChild(c);
  EXPECT_EQ(a->ChildNodes().Length(), 1);
  EXPECT_EQ(b->ChildNodes().Length(), 1);
  EXPECT_EQ(c->ParentNode(), b.get());
}

TEST(XmlDom, InsertBefore) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement parent = doc->CreateElement(u"p");
  IXMLElement first = doc->CreateElement(u"first");
  IXMLElement second = doc->CreateElement(u"second");
  IXMLElement stranger = doc->CreateElement(u"stranger");

  // A null reference appends, as AppendChild (ParentNode set).
  EXPECT_EQ(parent->InsertBefore(second, nullptr), second);
  EXPECT_EQ(second->ParentNode(), parent.get());
  EXPECT_EQ(parent->InsertBefore(first, second), first);
  ASSERT_EQ(parent->ChildNodes().Length(), 2);
  EXPECT_EQ(parent->ChildNodes().Item(0), first);
  EXPECT_EQ(parent->ChildNodes().Item(1), second);

  try {
    // The stranger is a valid element but not a child of p, so there is no position to insert at.
    // The call throws instead of appending, which only a null reference asks for, and the list
    // keeps its two children.
    parent->InsertBefore(doc->CreateElement(u"new"), stranger);
    FAIL() << "no exception";
  } catch (const EXMLException& e) {
    EXPECT_EQ(e.Message(), "Invalid RefChild");
    EXPECT_EQ(e.DomCode(), 8);
    EXPECT_EQ(e.MessageNumber(), 0);
  }
  EXPECT_EQ(parent->ChildNodes().Length(), 2);
}

TEST(XmlDom, SetDocumentElementReplacesInPlace) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement old_root = doc->CreateElement(u"old");
  IXMLElement new_root = doc->CreateElement(u"new");
  doc->SetDocumentElement(old_root);
  doc->AppendChild(doc->CreateProcessingInstruction(u"after", u""));
  // The children are now before, old, after. Setting the new root must reuse index 1; removing the
  // old root and appending the new one would put it behind the last instruction.
  doc->InsertBefore(doc->CreateProcessingInstruction(u"before", u""), old_root);
  doc->SetDocumentElement(new_root);
  ASSERT_EQ(doc->ChildNodes().Length(), 3);
  EXPECT_EQ(doc->ChildNodes().Item(0)->NodeName(), u"before");
  EXPECT_EQ(doc->ChildNodes().Item(1), new_root);
  EXPECT_EQ(doc->ChildNodes().Item(2)->NodeName(), u"after");
  EXPECT_EQ(doc->DocumentElement(), new_root);
}

TEST(XmlDom, SetTextReplacesAllChildrenAndKeepsAttributes) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement element = doc->CreateElement(u"e");
  element->SetAttribute(u"a", u"1");
  IXMLElement child = doc->CreateElement(u"c");
  element->AppendChild(child);
  element->AppendChild(doc->CreateTextNode(u"x"));
  // The element child and the text child both go, and one text node takes their place. Attributes
  // are kept in a list of their own, so their count stays 1.
  element->SetText(u"new");
  ASSERT_EQ(element->ChildNodes().Length(), 1);
  EXPECT_EQ(element->ChildNodes().Item(0)->NodeValue(), u"new");
  EXPECT_EQ(element->Attributes().Length(), 1);
  EXPECT_EQ(child->NodeName(), u"c");  // still held by us
}

TEST(XmlDom, ListIndexErrors) {
  IXMLDocument doc = CreateXMLDoc();
  EXPECT_THROW(doc->ChildNodes().Item(0), EListError);
  EXPECT_THROW(doc->ChildNodes().Delete(-1), EListError);
  // On an empty list 0 is the one valid insert position, the end, so 1 is already out of range.
  // IndexOf differs from these calls: a node that is not found gives -1, not an exception.
  EXPECT_THROW(doc->ChildNodes().Insert(1, doc->CreateElement(u"e")), EListError);
  EXPECT_EQ(doc->ChildNodes().IndexOf(doc), -1);
}

// Both list kinds against a plain vector, under a long run of mixed edits.
template <class List>
void CheckListAgainstModel(List& list, TXMLDocument& doc) {
  std::vector<IXMLNode> model;
  // A fixed seed repeats the same sequence of edits on each run, so a step number in a failure
  // message can be reproduced.
  std::uint32_t seed = 12345;
  auto draw = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    // The low 8 bits are dropped because the low bits of such a generator repeat after short
    // periods. n must not be 0, as it is the divisor.
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (int step = 0; step < 3000; ++step) {
    IXMLNode node = doc.CreateElement(u"n");
    int size = static_cast<int>(model.size());
    // Up to 20 nodes the draw gives 0 to 2, so nothing is deleted and the list grows. Above 20 it
    // gives 0 to 4, where 3 and 4 both delete, which balances the two cases that add. Deletion
    // thus never meets an empty list.
    switch (draw(size > 20 ? 5 : 3)) {
      case 0: list.Add(node); model.push_back(node); break;
      case 1: {
        // One more than the size, so that at may equal size and the insert lands behind the last
        // node.
        int at = draw(size + 1);
        list.Insert(at, node);
        model.insert(model.begin() + at, node);
        break;
      }
      case 2:
        // An empty list has nothing to replace, and draw(0) would divide by zero.
        if (size > 0) {
          int at = draw(size);
          list.Replace(at, node);
          model[at] = node;
        }
        break;
      default: {
        int at = draw(size);
        list.Delete(at);
        model.erase(model.begin() + at);
        break;
      }
    }
    ASSERT_EQ(list.Length(), static_cast<int>(model.size()));
    for (int i = 0; i < list.Length(); ++i) {
      ASSERT_EQ(list.Item(i), model[i]) << "step " << step << " item " << i;
    }
    if (!model.empty()) {
      // A new node is made in each step and stored at most once, so the last node occurs nowhere
      // earlier and its index must be the last one.
      ASSERT_EQ(list.IndexOf(model.back()), static_cast<int>(model.size()) - 1);
    }
  }
  list.Clear();
  EXPECT_EQ(list.Length(), 0);
}

TEST(XmlDom, ListsBehaveAsVectors) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement element = doc->CreateElement(u"e");
  CheckListAgainstModel(element->ChildNodes(), *doc);
  // The attribute list gets elements here too. The check on node kinds sits in AppendChild, not in
  // the list.
  CheckListAgainstModel(element->Attributes(), *doc);
}

std::string Written(TXMLDocument& doc) {
  MemoryStream stream;
  doc.WriteDocument(stream, OutputLayout::Unformatted);
  return stream.Bytes();
}

// Attributes set by name are held apart until the map is asked for; either way the
// element reads and writes the same.
TEST(XmlDom, AttributeMapAppearsWhenAskedFor) {
  IXMLDocument doc = CreateXMLDoc();
  IXMLElement root = doc->CreateElement(u"R");
  doc->SetDocumentElement(root);
  const std::u16string long_value(300, u'v');  // beyond the pool's block sizes
  for (char16_t digit = u'0'; digit <= u'8'; ++digit) root->SetAttribute(std::u16string{u'a', digit}, u"x");
  // Setting a name again changes the value and keeps the place, so a4 stays fifth and a0 stays
  // first.
  root->SetAttribute(u"a4", long_value);
  root->SetAttribute(u"a0", u"first");
  EXPECT_EQ(root->GetAttribute(u"a4"), long_value);
  // A name that was never set reads as an empty string, with no exception.
  EXPECT_EQ(root->GetAttribute(u"a9"), u"");
  const std::string before = Written(*doc);
  EXPECT_EQ(before.substr(0, 20), "<R a0=\"first\" a1=\"x\"");

  // The first request for the map comes through a const reference, so const access too must show
  // all nine attributes.
  const TXMLElement& as_const = *root;
  ASSERT_EQ(as_const.Attributes().Length(), 9);
  IXMLNode a4 = root->Attributes().Item(4);
  EXPECT_EQ(a4->NodeName(), u"a4");
  EXPECT_EQ(a4->NodeValue(), long_value);
  EXPECT_EQ(a4->OwnerDocument(), doc.get());
  EXPECT_EQ(Written(*doc), before);
  EXPECT_EQ(root->GetAttribute(u"a0"), u"first");

  // From now on the map is the attributes: a node changed in it shows, and setting by
  // name puts a new node in the old one's place.
  root->Attributes().Item(0)->SetNodeValue(u"changed");
  root->SetAttribute(u"a4", u"new");
  // The handle still refers to the node that was replaced, and that node keeps its old value; only
  // the map sees the new one.
  EXPECT_EQ(a4->NodeValue(), long_value);
  EXPECT_EQ(root->Attributes().Item(4)->NodeValue(), u"new");
  root->SetAttribute(u"z", u"last");
  EXPECT_EQ(root->Attributes().Length(), 10);
  EXPECT_EQ(Written(*doc), "<R a0=\"changed\" a1=\"x\" a2=\"x\" a3=\"x\" a4=\"new\" a5=\"x\" a6=\"x\" a7=\"x\" "
                           "a8=\"x\" z=\"last\"/>");
}

TEST(XmlDom, NodesKeptAfterTheirDocumentStayUsable) {
  const std::u16string long_text(400, u't');
  IXMLElement kept;
  IXMLText kept_text;
  {
    IXMLDocument doc = CreateXMLDoc();
    kept = doc->CreateElement(u"Kept");
    doc->SetDocumentElement(kept);
    kept->SetAttribute(u"a", u"a value longer than a few units");
    IXMLElement child = doc->CreateElement(u"Child");
    kept->AppendChild(child);
    child->SetText(long_text);
    kept_text = doc->CreateTextNode(u"a text of more than twenty-six units");
    // The fillers hang from the kept root, so they outlive the document along with it and go only
    // when that handle is reset.
    for (int i = 0; i < 1000; ++i) doc->DocumentElement()->AppendChild(doc->CreateElement(u"Filler"));
  }
  // With the document handle gone, the nodes must still be able to take new storage: a further
  // attribute here, and a text of 401 units next.
  kept->SetAttribute(u"b", u"set later");
  kept_text->SetNodeValue(long_text + u"!");
  IXMLDocument other = CreateXMLDoc();
  IXMLElement root = other->CreateElement(u"Other");
  other->SetDocumentElement(root);
  // A node made by one document can be appended under another. It also stays in the old root's
  // list, so both roots hold it until the old one is released.
  root->AppendChild(kept->ChildNodes().Item(0));
  root->AppendChild(kept_text);
  // This frees the old root and its fillers. Child must survive, because the new root's list holds
  // it as well.
  kept.reset();
  EXPECT_EQ(Written(*other), "<Other><Child>" + std::string(400, 't') + "</Child>" + std::string(400, 't') + "!</Other>");
}

TEST(XmlDom, NodesOutliveTheirDocumentByName) {
  IXMLElement kept;
  {
    IXMLDocument doc = CreateXMLDoc();
    kept = doc->CreateElement(u"Survivor");
    doc->SetDocumentElement(kept);
    kept->SetText(u"t");
  }
  // The name and the text are read through the only handle left, so neither may live in storage
  // that goes away with the document.
  EXPECT_EQ(kept->NodeName(), u"Survivor");
  EXPECT_EQ(kept->ChildNodes().Item(0)->NodeValue(), u"t");
}

TEST(Exceptions, XmlExceptionCarriesCodes) {
  EXMLException e("Invalid RefChild", 8, 0);
  // The message must be readable through the base class, as a general handler would catch it; the
  // two codes exist only on the derived type.
  const Exception& base = e;
  EXPECT_EQ(base.Message(), "Invalid RefChild");
  EXPECT_EQ(e.DomCode(), 8);
  EXPECT_EQ(e.MessageNumber(), 0);
}

}  // namespace
}  // namespace hv::xml
