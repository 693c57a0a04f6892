// A stream that forwards everything to another stream it does not own: the base for
// streams that change the data on its way to the wrapped one.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace hv::xml {

class TRvStreamWrapper : public Stream {
 public:
  // `target` must outlive the wrapper.
  explicit TRvStreamWrapper(Stream& target) : target_(target) {}

  std::int64_t Read(void* buffer, std::int64_t count) override { return target_.Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return target_.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return target_.Seek(offset, origin); }
  void SetSize(std::int64_t size) override { target_.SetSize(size); }
  std::int64_t Size() override { return target_.Size(); }

 protected:
  Stream& Target() { return target_; }

 private:
  Stream& target_;
};

}  // namespace hv::xml
