#include "favorites/favorites_stream_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "core/ascii.h"
#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/little_endian.h"
#include "favorites/favorites_errors.h"
#include "platform/code_page.h"

namespace hv::favorites {
namespace {

constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
constexpr size_t kBufferSize = 4096;
constexpr size_t kShortCopy = 32;

// Value tags. When a value is skipped or an identifier read, the top bit is ignored.
enum Tag : std::uint8_t {
  kNull = 0x00,
  kList = 0x01,
  kInt8 = 0x02,
  kInt16 = 0x03,
  kInt32 = 0x04,
  kExtended = 0x05,
  kString = 0x06,
  kIdent = 0x07,
  kFalse = 0x08,
  kTrue = 0x09,
  kBinary = 0x0A,
  kSet = 0x0B,
  kLString = 0x0C,
  kNil = 0x0D,
  kCollection = 0x0E,
  kSingle = 0x0F,
  kCurrency = 0x10,
  kDate = 0x11,
  kWString = 0x12,
  kInt64 = 0x13,
  kUtf8String = 0x14,
};
constexpr std::uint8_t kTagMask = 0x7F;

constexpr std::uint8_t kEndMarker = 0x00;
// A byte F0..FF where a component begins is a prefix; its low four bits are flags.
constexpr std::uint8_t kPrefixMask = 0xF0;
constexpr std::uint8_t kFlagInherited = 0x01;
constexpr std::uint8_t kFlagChildPos = 0x02;
constexpr std::uint8_t kFlagInline = 0x04;

[[noreturn]] void ReadFailure() { throw EReadError(kStreamReadError); }
[[noreturn]] void InvalidValue() { throw EFilerError(kInvalidPropertyValue); }
[[noreturn]] void TooDeep() { throw EFilerError(Format(kNestingTooDeep, kMaxNestingDepth)); }

// UTF-8 as the stream's writers produced it: sequences of one to three bytes. A lead
// byte with the top bit clear stands alone; otherwise bit 5 set means two continuation
// bytes follow, clear one. Each code unit keeps the low 16 bits of what it gathered. A
// sequence that breaks off or lacks a continuation byte makes the whole value empty.
// `out` is the caller's scratch, reused from value to value.
void DecodeStreamUtf8(std::string_view bytes, std::u16string& out) {
  out.clear();
  out.reserve(bytes.size());
  size_t i = 0;
  auto continuation = [&](std::uint32_t& unit) {
    if (i >= bytes.size()) return false;
    auto c = static_cast<std::uint8_t>(bytes[i++]);
    if ((c & 0xC0) != 0x80) return false;
    unit = (unit << 6) | (c & 0x3F);
    return true;
  };
  while (i < bytes.size()) {
    std::uint32_t unit = static_cast<std::uint8_t>(bytes[i++]);
    if (unit & 0x80) {
      unit &= 0x3F;
      if ((unit & 0x20) && !continuation(unit)) {
        out.clear();
        return;
      }
      if (!continuation(unit)) {
        out.clear();
        return;
      }
    }
    out.push_back(static_cast<char16_t>(unit & 0xFFFF));
  }
}

// The stream read through a buffer, with a one-byte look-ahead and the count of bytes
// that remain, against which every stored length is checked before anything is
// reserved for it.
class Input {
 public:
  explicit Input(Stream& stream) : stream_(stream) {
    std::int64_t size = stream.Size();
    std::int64_t position = stream.Position();
    unread_ = size > position ? size - position : 0;
  }
  // Gives back what was buffered but not consumed, so the stream stands just after the
  // last item read.
  ~Input() {
    if (end_ > pos_) {
      try {
        stream_.Seek(-static_cast<std::int64_t>(end_ - pos_), SeekOrigin::kCurrent);
      } catch (...) {
      }
    }
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // A short string's bytes (length byte first) when all are buffered and at most
  // kShortCopy long: copied as one block of fixed size into `out` (room for
  // kShortCopy bytes), which is cheaper than a copy of the exact count. False, having
  // consumed nothing, otherwise.
  bool CopyShort(char* out, std::uint8_t& size) {
    if (pos_ == end_) return false;
    size_t n = buffer_[pos_];
    if (n > kShortCopy || n + 1 > end_ - pos_) return false;
    std::memcpy(out, buffer_ + pos_ + 1, kShortCopy);
    size = static_cast<std::uint8_t>(n);
    pos_ += n + 1;
    return true;
  }

  std::int64_t Remaining() const { return static_cast<std::int64_t>(end_ - pos_) + unread_; }

  std::uint8_t Peek() {
    if (pos_ == end_) Fill();
    return buffer_[pos_];
  }
  std::uint8_t ReadByte() {
    std::uint8_t b = Peek();
    ++pos_;
    return b;
  }
  void Read(void* out, std::int64_t count) {
    if (count >= 0 && static_cast<std::uint64_t>(count) <= end_ - pos_) {  // the usual case: all buffered
      std::memcpy(out, buffer_ + pos_, static_cast<size_t>(count));
      pos_ += static_cast<size_t>(count);
      return;
    }
    if (count > Remaining()) ReadFailure();
    auto* dest = static_cast<char*>(out);
    while (count > 0) {
      if (pos_ == end_) {
        if (count >= static_cast<std::int64_t>(kBufferSize)) {
          // Long values go straight to their place; a stream may hand them over in parts.
          while (count > 0) {
            std::int64_t got = stream_.Read(dest, count);
            if (got <= 0) ReadFailure();
            unread_ -= got;
            dest += got;
            count -= got;
          }
          return;
        }
        Fill();
      }
      size_t n = std::min(end_ - pos_, static_cast<size_t>(count));
      std::memcpy(dest, buffer_ + pos_, n);
      pos_ += n;
      dest += n;
      count -= static_cast<std::int64_t>(n);
    }
  }
  // The next `count` bytes in place when all are buffered (valid until the next read).
  std::optional<std::string_view> Buffered(std::int64_t count) const {
    if (count < 0 || static_cast<std::uint64_t>(count) > end_ - pos_) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(buffer_ + pos_), static_cast<size_t>(count));
  }
  // The next `count` bytes: in place when all are buffered, else read into `scratch`.
  // Valid until the next read.
  std::string_view Take(std::int64_t count, std::string& scratch) {
    if (count >= 0 && static_cast<std::uint64_t>(count) <= end_ - pos_) {
      std::string_view bytes(reinterpret_cast<const char*>(buffer_ + pos_), static_cast<size_t>(count));
      pos_ += static_cast<size_t>(count);
      return bytes;
    }
    if (count > Remaining()) ReadFailure();
    scratch.resize(static_cast<size_t>(count));
    Read(scratch.data(), count);
    return scratch;
  }
  std::string ReadBytes(std::int64_t count) {
    if (count >= 0 && static_cast<std::uint64_t>(count) <= end_ - pos_) {  // all buffered: no zero fill
      std::string bytes(reinterpret_cast<const char*>(buffer_ + pos_), static_cast<size_t>(count));
      pos_ += static_cast<size_t>(count);
      return bytes;
    }
    if (count > Remaining()) ReadFailure();
    std::string bytes(static_cast<size_t>(count), '\0');
    Read(bytes.data(), count);
    return bytes;
  }
  void Skip(std::int64_t count) {
    if (count > Remaining()) ReadFailure();
    size_t n = std::min(end_ - pos_, static_cast<size_t>(count));
    pos_ += n;
    count -= static_cast<std::int64_t>(n);
    if (count > 0) {
      stream_.Seek(count, SeekOrigin::kCurrent);
      unread_ -= count;
    }
  }

 private:
  void Fill() {
    if (unread_ <= 0) ReadFailure();
    std::int64_t want = std::min<std::int64_t>(kBufferSize, unread_);
    std::int64_t got = stream_.Read(buffer_, want);
    if (got <= 0) {
      unread_ = 0;
      ReadFailure();
    }
    pos_ = 0;
    end_ = static_cast<size_t>(got);
    unread_ -= got;
  }

  Stream& stream_;
  // Beyond the kBufferSize bytes of data, room for a short copy of fixed size that
  // runs past the data (see CopyShort).
  std::uint8_t buffer_[kBufferSize + kShortCopy] = {};
  size_t pos_ = 0;
  size_t end_ = 0;
  std::int64_t unread_ = 0;  // bytes of the stream not yet in the buffer
};

// A short string read into a buffer of its greatest length.
struct ShortString {
  char bytes[255];
  std::uint8_t size = 0;
  std::string_view View() const { return {bytes, size}; }
};

struct ComponentHeader {
  std::uint8_t flags = 0;
  ShortString class_name;
  ShortString name;
};

class Reader : public ComponentReader {
 public:
  Reader(Input& input, THVFiles& root, FavoritesState& state, const CodePage& code_page)
      : in_(input), root_(root), state_(state), code_page_(code_page), current_owner_(&root), lookup_(&root) {}

  void ReadRoot() {
    ComponentHeader header;
    ReadHeader(header);
    root_.SetName(header.name.View());
    current_owner_ = &root_;
    lookup_ = &root_;
    ReadBody(root_);
  }

  // ComponentReader.
  NameCounter& Counter() override { return state_.Counter(); }
  Component* CurrentOwner() const override { return current_owner_; }
  void SetCurrentOwner(Component* owner) override { current_owner_ = owner; }
  void ReadListBegin() override { RequireTag(kList); }
  bool EndOfList() override { return in_.Peek() == kEndMarker; }
  Component* ReadComponent() override;
  void ReadListEnd() override { RequireTag(kEndMarker); }
  std::int32_t ReadInteger() override;

 private:
  // The optional prefix (its child position read and dropped), class name and name.
  void ReadHeader(ComponentHeader& header) {
    std::uint8_t first = in_.Peek();
    if ((first & kPrefixMask) == kPrefixMask) {
      in_.ReadByte();
      header.flags = first & 0x0F;
      if (header.flags & kFlagChildPos) ReadInteger();
    }
    ReadShortString(header.class_name);
    ReadShortString(header.name);
  }

  void ReadBody(Component& instance) {
    while (in_.Peek() != kEndMarker) ReadProperty(instance);
    in_.ReadByte();
    // A child section's components belong to the root, whoever stands around them.
    Component* saved_owner = current_owner_;
    current_owner_ = &root_;
    while (in_.Peek() != kEndMarker) ReadComponent();
    in_.ReadByte();
    current_owner_ = saved_owner;
  }

  void ReadProperty(Component& instance);
  void ReadPublished(Component& instance, const PropertyInfo& property);

  static const PropertyInfo* FindPublished(const Component& instance, std::string_view name) {
    // Length and first letter (case folded by its 0x20 bit) settle most misses cheaply.
    for (const PropertyInfo& p : instance.PublishedProperties())
      if (p.name.size() == name.size() && !name.empty() && ((p.name[0] ^ name[0]) & ~0x20) == 0 &&
          SameTextAscii(p.name, name))
        return &p;
    return nullptr;
  }

  void RequireTag(std::uint8_t tag) {
    if (in_.Peek() == tag) {
      in_.ReadByte();
      return;
    }
    SkipValue(0);
    InvalidValue();
  }

  std::string ReadShortString() { return in_.ReadBytes(in_.ReadByte()); }
  void ReadShortString(ShortString& out) {
    static_assert(sizeof out.bytes >= kShortCopy);
    if (in_.CopyShort(out.bytes, out.size)) return;
    out.size = in_.ReadByte();
    in_.Read(out.bytes, out.size);
  }

  std::int32_t ReadInt32() {
    std::uint8_t b[4];
    in_.Read(b, sizeof b);
    return ReadLE<std::int32_t>(b);
  }

  // A 4-byte length of `unit`-byte items, refused when negative or beyond the data.
  std::int64_t ReadLength(std::int64_t unit) {
    std::int64_t count = ReadInt32();
    if (count < 0 || count * unit > in_.Remaining()) ReadFailure();
    return count * unit;
  }

  // Valid until the next read.
  std::string_view ReadStringValue();
  std::string ReadIdentifierValue();

  void SkipValue(int depth);
  void SkipProperty(int depth) {
    in_.Skip(in_.ReadByte());
    SkipValue(depth);
  }
  // Properties up to the end marker, then child components up to the end marker.
  void SkipComponentRest(int depth) {
    while (in_.Peek() != kEndMarker) SkipProperty(depth);
    in_.ReadByte();
    while (in_.Peek() != kEndMarker) SkipComponent(depth + 1);
    in_.ReadByte();
  }
  void SkipComponent(int depth) {
    if (depth > kMaxNestingDepth) TooDeep();
    std::uint8_t first = in_.Peek();
    if ((first & kPrefixMask) == kPrefixMask) {
      in_.ReadByte();
      if (first & kFlagChildPos) SkipValue(depth);
    }
    in_.Skip(in_.ReadByte());
    in_.Skip(in_.ReadByte());
    SkipComponentRest(depth);
  }

  Input& in_;
  THVFiles& root_;
  FavoritesState& state_;
  const CodePage& code_page_;
  Component* current_owner_;
  Component* lookup_;  // where inherited components are found
  std::u16string utf16_scratch_;  // decoded text of the value being read
  std::string value_scratch_;  // a string value that is not read in place
  int depth_ = 0;
};

Component* Reader::ReadComponent() {
  if (depth_ >= kMaxNestingDepth) TooDeep();
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(depth_);

  ComponentHeader header;
  ReadHeader(header);
  Component* component = nullptr;
  bool constructed = false;
  try {
    ComponentFactory factory = state_.Classes().Find(header.class_name.View());
    if (factory == nullptr)
      throw EClassNotFound(Format(kClassNotFound, MessageText(header.class_name.View(), code_page_)));
    if (header.flags & kFlagInherited) {
      component = lookup_->FindChild(header.name.View());
      if (component == nullptr)
        throw EFilerError(Format(kAncestorNotFound, MessageText(header.name.View(), code_page_)));
    } else {
      HV_ASSERT(current_owner_ != nullptr);
      std::string_view stored_name = header.name.View();
      component = factory(current_owner_, state_.Counter(), &stored_name);
      constructed = true;
      if (header.flags & kFlagInline) component->SetInline(true);
    }
  } catch (...) {
    if (constructed) delete component;
    SkipComponentRest(1);  // running out of data here replaces the failure
    throw;
  }

  Component* saved_lookup = lookup_;
  if (component->IsInline()) lookup_ = component;
  try {
    ReadBody(*component);
  } catch (...) {
    lookup_ = saved_lookup;
    if (constructed) delete component;
    throw;
  }
  lookup_ = saved_lookup;
  return component;
}

void Reader::ReadProperty(Component& instance) {
  ShortString stored;
  ReadShortString(stored);
  std::string_view name = stored.View();
  try {
    // Published names are identifiers, so a path (a name with a full stop) is never
    // one of them: it is looked for only after the usual lookup failed.
    if (const PropertyInfo* property = FindPublished(instance, name)) {
      ReadPublished(instance, *property);
      return;
    }
    size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      // No property of these classes leads to a further object.
      std::string_view head = name.substr(0, dot);
      bool known = FindPublished(instance, head) != nullptr;
      SkipValue(0);
      if (!known) throw EFilerError(Format(kPropertyDoesNotExist, MessageText(head, code_page_)));
      throw EFilerError(kInvalidPropertyPath);
    }
    if (!instance.ReadDefinedProperty(name, *this)) {
      SkipValue(0);
      throw EFilerError(Format(kPropertyDoesNotExist, MessageText(name, code_page_)));
    }
  } catch (Exception& e) {
    std::string_view who = instance.Name().empty() ? instance.ClassName() : std::string_view(instance.Name());
    e.PrefixMessage(Format(kErrorReading, who, ".", MessageText(name, code_page_), ""));
    throw;
  }
}

void Reader::ReadPublished(Component& instance, const PropertyInfo& property) {
  switch (property.kind) {
    case PropertyKind::kString:
      property.set_string(instance, ReadStringValue());
      return;
    case PropertyKind::kInteger:
      property.set_ordinal(instance, ReadInteger());
      return;
    case PropertyKind::kEnumeration: {
      std::string identifier = ReadIdentifierValue();
      std::int32_t ordinal = kNoMember;
      for (size_t i = 0; i < property.members.size(); ++i) {
        if (SameTextAscii(property.members[i], identifier)) {
          ordinal = static_cast<std::int32_t>(i);
          break;
        }
      }
      property.set_ordinal(instance, ordinal);
      return;
    }
  }
}

std::int32_t Reader::ReadInteger() {
  switch (in_.ReadByte()) {
    case kInt8: return static_cast<std::int8_t>(in_.ReadByte());
    case kInt16: {
      std::uint8_t b[2];
      in_.Read(b, 2);
      return ReadLE<std::int16_t>(b);
    }
    case kInt32: return ReadInt32();
    default: InvalidValue();
  }
}

std::string_view Reader::ReadStringValue() {
  switch (in_.ReadByte()) {
    case kString: {
      std::uint8_t size = in_.ReadByte();
      return in_.Take(size, value_scratch_);
    }
    case kLString: return in_.Take(ReadLength(1), value_scratch_);
    case kWString: {
      value_scratch_ = code_page_.Encode(DecodeUtf16Le(in_.ReadBytes(ReadLength(2))));
      return value_scratch_;
    }
    case kUtf8String: {
      std::int64_t count = ReadLength(1);
      if (std::optional<std::string_view> bytes = in_.Buffered(count)) {
        DecodeStreamUtf8(*bytes, utf16_scratch_);
        in_.Skip(count);
      } else {
        DecodeStreamUtf8(in_.ReadBytes(count), utf16_scratch_);
      }
      value_scratch_ = code_page_.Encode(utf16_scratch_);
      return value_scratch_;
    }
    default: InvalidValue();
  }
}

std::string Reader::ReadIdentifierValue() {
  switch (in_.ReadByte() & kTagMask) {
    case kIdent: return ReadShortString();
    case kNull: return "Null";
    case kFalse: return "False";
    case kTrue: return "True";
    case kNil: return "nil";
    default: InvalidValue();
  }
}

void Reader::SkipValue(int depth) {
  if (depth > kMaxNestingDepth) TooDeep();
  switch (in_.ReadByte() & kTagMask) {
    case kList:
      while (in_.Peek() != kEndMarker) SkipValue(depth + 1);
      in_.ReadByte();
      return;
    case kInt8: in_.Skip(1); return;
    case kInt16: in_.Skip(2); return;
    case kInt32: in_.Skip(4); return;
    case kExtended: in_.Skip(10); return;
    case kString:
    case kIdent: in_.Skip(in_.ReadByte()); return;
    case kBinary:
    case kLString:
    case kUtf8String: in_.Skip(ReadLength(1)); return;
    case kWString: in_.Skip(ReadLength(2)); return;
    case kSet:
      for (std::uint8_t length = in_.ReadByte(); length != 0; length = in_.ReadByte()) in_.Skip(length);
      return;
    case kCollection:
      while (in_.Peek() != kEndMarker) {
        std::uint8_t next = in_.Peek() & kTagMask;
        if (next == kInt8 || next == kInt16 || next == kInt32) SkipValue(depth + 1);
        in_.Skip(1);
        while (in_.Peek() != kEndMarker) SkipProperty(depth + 1);
        in_.ReadByte();
      }
      in_.ReadByte();
      return;
    case kSingle: in_.Skip(4); return;
    case kCurrency:
    case kDate:
    case kInt64: in_.Skip(8); return;
    default: return;  // 00, 08, 09, 0D and every tag above 14: no payload
  }
}

}  // namespace

void ReadFavoritesStream(Stream& stream, THVFiles& root, FavoritesState& state, const CodePage& code_page) {
  Input input(stream);
  char signature[sizeof kSignature];
  input.Read(signature, sizeof signature);
  if (std::memcmp(signature, kSignature, sizeof kSignature) != 0) throw EFilerError(kInvalidStreamFormat);
  Reader reader(input, root, state, code_page);
  reader.ReadRoot();
}

bool IsFavoritesStream(std::string_view head) {
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

}  // namespace hv::favorites
