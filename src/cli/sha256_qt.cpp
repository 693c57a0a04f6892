/*
 * Computes the SHA-256 digest with Qt's QCryptographicHash, which takes the bytes as they are
 * added and gives its result as lower-case hexadecimal text.
 */
#include <QByteArray>
#include <QCryptographicHash>

#include "cli/sha256.h"

namespace hv::cli {

struct Sha256::Impl {
  QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes) {
  impl_->hash.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string Sha256::HexDigest() { return impl_->hash.result().toHex().toStdString(); }

}  // namespace hv::cli
