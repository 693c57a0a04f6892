/*
 * Works out once per table where each field can be read directly within a row, and falls back to
 * walking over the earlier values when a row does not allow that.
 */
#include "cds/row_walker.h"

namespace hv::cds {

RowWalker::RowWalker(const std::vector<FieldDef>& fields, const std::vector<CellLayout>& layouts)
    : state_bytes_((fields.size() + 3) / 4), plan_(fields.size()) {
  constexpr std::size_t kMaskedFields = 32;  // two state bits each in 64 bits
  // From the first value on, while every value so far has a fixed size; -1 after that.
  std::int64_t start = 0;
  std::uint64_t earlier = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const CellLayout& l = layouts[i];
    FieldPlan& f = plan_[i];
    f.none = l.none;
    if (l.none) continue;
    f.fixed = static_cast<std::uint32_t>(l.fixed);
    f.prefix = l.fixed ? 0 : static_cast<std::uint32_t>(l.prefix);
    f.bcd = l.fixed && fields[i].kind == ValueKind::kBcd;
    f.cut = fields[i].kind == ValueKind::kString;
    const auto& width = fields[i].width;
    if (f.cut && width && *width >= 0) f.width = static_cast<std::uint32_t>(*width);
    if (i >= kMaskedFields || start < 0) continue;
    f.start = static_cast<std::int32_t>(1 + state_bytes_ + static_cast<std::size_t>(start));
    f.earlier = earlier;
    f.state_shift = static_cast<std::uint8_t>(2 * i);
    f.state_bytes_read = static_cast<std::uint8_t>(i / 4 + 1);
    // A varying field still has a fixed place, that of its length, but the fields after it have
    // none. With five fields, the first of 4 bytes, the second starts at 1 + 2 + 4 = 7.
    if (!l.fixed || start + l.fixed > 0x7FFFFFF) {
      start = -1;
    } else {
      start += l.fixed;
      earlier |= std::uint64_t{3} << (2 * i);
    }
  }
}

// The state is looked at first, so NULL and unchanged fields cost no walk. The row must have
// passed Check: the unchecked walk uses neither size nor fault, passed here as 0 and nullptr.
FieldCell RowWalker::FindByWalking(const char* bytes, std::size_t pos, std::size_t field) const {
  const FieldPlan& f = plan_[field];
  if (f.none) return FieldCell();  // takes no bytes: reads as NULL
  const int state = (static_cast<unsigned char>(bytes[pos + 1 + field / 4]) >> (2 * (field % 4))) & 3;
  if (state != kStateValue) return FieldCell{state, Cell()};
  return FieldCell{kStateValue, ValueAt(f, bytes, Walk<false>(bytes, 0, pos, field, nullptr))};
}

}  // namespace hv::cds
