// `hvconvert dump FILE.fs` and `hvconvert check FILE.fs`. Both only read.
#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <ostream>

#include "cli/commands.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "storage/storage_check.h"
#include "storage/storage_walk.h"
#include "storage/structured_storage.h"

namespace hv::cli {
namespace {

QString Text(const CodePage& code_page, const std::string& bytes) {
  std::u16string text = code_page.Decode(bytes);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int DumpStorage(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const CodePage& code_page = CodePage::Get(options.code_page);
    auto storage = storage::CreateStructuredStorage();
    storage->Initialize(options.file, kOpenRead);
    QJsonArray entries;
    bool unreadable = false;
    storage::WalkStorage(*storage, [&](const storage::WalkItem& item, Stream* contents) {
      QJsonObject entry;
      entry["path"] = Text(code_page, item.path);
      entry["kind"] = item.folder ? "folder" : "file";
      entry["size"] = item.size;
      QJsonArray attributes;
      for (const auto& [name, value] : item.attributes) {
        QJsonObject pair;
        pair["name"] = Text(code_page, name);
        pair["value"] = Text(code_page, value);
        attributes.append(pair);
      }
      entry["attributes"] = attributes;
      if (contents != nullptr) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::string data;
        char buffer[64 * 1024];
        std::int64_t n;
        try {
          while ((n = contents->Read(buffer, sizeof buffer)) > 0) {
            if (options.contents)
              data.append(buffer, static_cast<size_t>(n));
            else
              hash.addData(QByteArrayView(buffer, static_cast<qsizetype>(n)));
          }
          if (options.contents)
            entry["contents"] = Text(code_page, data);
          else
            entry["sha256"] = QString::fromLatin1(hash.result().toHex());
        } catch (const std::exception& e) {
          // Blocks that were allocated but never written lie past the end of the file.
          entry["error"] = QString::fromStdString(e.what());
          unreadable = true;
        }
      }
      entries.append(entry);
    });
    QJsonObject root;
    root["file"] = QString::fromStdString(options.file);
    root["entries"] = entries;
    out << QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
    if (unreadable) err << "error: " << options.file << ": some contents could not be read\n";
    return unreadable ? 1 : 0;
  } catch (const std::exception& e) {
    err << "error: " << options.file << ": " << e.what() << "\n";
    return 1;
  }
}

int CheckStorage(const std::string& file, std::ostream& out, std::ostream&) {
  std::vector<std::string> problems = storage::CheckStorageFile(file);
  for (const std::string& problem : problems) out << problem << "\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace hv::cli
