/*
 * Takes test folder paths and test ids apart, builds ids and folder names, and checks folder
 * names, working on the text alone. The path readers look at the last two segments, the device
 * folder and the test folder, and an id is joined from what they return. A later test with an
 * already stored number carries its generation inside the number part, as in "12-2", so code that
 * wants the bare number has to use the id reader, which strips it.
 */
#include "kavel_processing/helpers/test_file_helper.h"

#include <QRegularExpression>

// Empty parts are dropped, so "a//b/" gives a and b. A leading "/" is lost too, so the parts
// cannot be joined back into an absolute path.
QStringList TestFileHelper::segments(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

namespace {
QString lastSegment(const QString& path) {
  const QStringList s = TestFileHelper::segments(path);
  return s.isEmpty() ? QString() : s.last();
}
}  // namespace

QString TestFileHelper::getTestVersionFromTestPath(const QString& path) {
  const QString last = lastSegment(path);
  // The last underscore counts: "12-2_3" gives "3", and "12-2" without a copy suffix gives "0".
  const qsizetype at = last.lastIndexOf(QLatin1Char('_'));
  return at < 0 ? QStringLiteral("0") : last.mid(at + 1);
}

QString TestFileHelper::getTestNumberFromTestPath(const QString& path) {
  const QString last = lastSegment(path);
  // The generation stays in the result: "12-2_3" gives "12-2", not 12.
  const qsizetype at = last.indexOf(QLatin1Char('_'));
  return at < 0 ? last : last.left(at);
}

QString TestFileHelper::getDeviceIdFromTestPath(const QString& path) {
  const QStringList s = segments(path);
  if (s.size() < 2) return QString();
  const QString device = s.at(s.size() - 2);
  // Without an underscore lastIndexOf gives -1, so mid starts at 0 and the whole folder name is
  // the id.
  return device.mid(device.lastIndexOf(QLatin1Char('_')) + 1);
}

// Cuts the text instead of using segments, so a leading "/" survives: "/data/AB_0F/12/" gives
// "/data/AB_0F", "/12" gives "/" and "12" gives an empty text.
QString TestFileHelper::getDevicePathFromTestPath(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (p.endsWith(QLatin1Char('/')) && p.size() > 1) p.chop(1);
  const qsizetype at = p.lastIndexOf(QLatin1Char('/'));
  return at <= 0 ? (at == 0 ? QStringLiteral("/") : QString()) : p.left(at);
}

QString TestFileHelper::getTestIdFromTestPath(const QString& path) {
  return getDeviceIdFromTestPath(path) + QLatin1Char(':') + getTestNumberFromTestPath(path) +
         QLatin1Char(':') + getTestVersionFromTestPath(path);
}

QString TestFileHelper::getTestVersionFromTestId(const QString& id) {
  const QStringList parts = id.split(QLatin1Char(':'));
  return parts.size() >= 3 ? parts.at(2) : QString();
}

std::optional<qint64> TestFileHelper::getTestIdFromTestUniqueId(const QString& id) {
  const QStringList parts = id.split(QLatin1Char(':'));
  if (parts.size() < 2) return std::nullopt;
  bool ok = false;
  const qint64 n = parts.at(1).toLongLong(&ok);
  if (ok) return n;
  // Reached for a part such as "12-2", which toLongLong refuses; the pattern captures 12. Ten
  // digits at most keep the second conversion within qint64.
  static const QRegularExpression generation(QStringLiteral("^([0-9]{1,10})-[1-9][0-9]{0,8}$"));
  const QRegularExpressionMatch match = generation.match(parts.at(1));
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toLongLong();
}

QString TestFileHelper::numberFolderName(qint64 number, int generation) {
  const QString plain = QString::number(number);
  return generation <= 1 ? plain : plain + QLatin1Char('-') + QString::number(generation);
}

std::optional<int> TestFileHelper::generationOfNumberFolder(const QString& name, qint64 number) {
  const QString plain = QString::number(number);
  if (name == plain) return 1;
  if (!name.startsWith(plain + QLatin1Char('-'))) return std::nullopt;
  // Nine digits at most fit an int. A leading zero is refused, so for number 12 the name "12-3"
  // gives 3 and "12-03" gives none.
  static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,8}$"));
  const QString rest = name.mid(plain.size() + 1);
  if (!digits.match(rest).hasMatch()) return std::nullopt;
  const int g = rest.toInt();
  if (g < 2) return std::nullopt;  // "<n>-1" is never made: the first is "<n>"
  return g;
}

QString TestFileHelper::removeSystemSectionFromTestPath(const QString& path) {
  const QStringList s = segments(path);
  if (s.size() < 2) return s.join(QLatin1Char('/'));
  return s.at(s.size() - 2) + QLatin1Char('/') + s.last();
}

QString TestFileHelper::addSystemSectionFromTestPath(const QString& testsFolder, const QString& relative) {
  QString rel = relative;
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return testsFolder + QLatin1Char('/') + rel;
}

bool TestFileHelper::isValidDeviceFolderName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Z]+_[0-9A-F]{24}$"));
  return re.match(name).hasMatch();
}

bool TestFileHelper::isValidTestFolderName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[0-9]{1,10}(-[1-9][0-9]{0,8})?(_[1-9][0-9]{0,8})?$"));
  return re.match(name).hasMatch();
}
