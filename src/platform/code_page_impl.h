// What each platform supplies behind CodePage: a converter per code page and the
// system's own choice of ANSI code page. Shared code keeps the cache and the
// single-byte tables.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"

namespace hv {

struct CodePage::Impl {
  virtual ~Impl() = default;
  // Multi-byte pages (and single-byte ones without an encode table) go through these.
  virtual std::u16string DecodeText(std::string_view bytes) const = 0;
  virtual std::string EncodeText(std::u16string_view text) const = 0;

  bool single_byte = false;
  std::array<char16_t, 256> decode{};  // filled for single-byte pages
  std::vector<int> encode;             // code unit -> byte, -1 for none; empty: use EncodeText
};

// The platform's converter for a Windows code page number; null when it has none.
std::unique_ptr<CodePage::Impl> OpenCodePage(int number);

// The ANSI code page the system picks for this user.
int SystemAnsiCodePage();

}  // namespace hv
