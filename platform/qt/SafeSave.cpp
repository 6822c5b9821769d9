#include "platform/qt/SafeSave.h"

#include <QBuffer>
#include <QDir>
#include <stdexcept>

#include "platform/Files.h"

void SaveSafely(const QString& path, const std::function<bool(QIODevice& file)>& write) {
  const std::string name = QDir::toNativeSeparators(path).toStdString();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  if (!write(buffer))
    throw std::runtime_error("Unable to save " + name + ": the data could not be written");
  try {
    // The same rules as every other output: a symlink's target, a device or a FIFO is
    // written as it is, and a regular file is replaced only once the new one is complete.
    TFileOutput out(path.toStdString());
    out.Write(buffer.data().constData(), static_cast<size_t>(buffer.data().size()));
    out.Commit();
  } catch (const TFileError& e) {
    throw std::runtime_error("Unable to save " + name + ": " + e.Reason());
  }
}
