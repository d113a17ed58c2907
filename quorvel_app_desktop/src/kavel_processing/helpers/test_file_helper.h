#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Test folders and test ids. A test folder is <tests folder>/<WORD>_<device id>/<number>[_<k>];
// a test id is <device id>:<number>:<version>, version "0" for the downloaded folder.
// An instrument that numbers its tests again can list a test whose number a stored test already has:
// that test's folder is <number>-<g> (g = 2, 3, ...) and its id <device id>:<number>-<g>:<version>.
// Paths are split at "/" and, for paths stored by a Windows installation, at "\".
class TestFileHelper {
 public:
  static QString getTestVersionFromTestPath(const QString& path);
  static QString getTestNumberFromTestPath(const QString& path);
  static QString getDeviceIdFromTestPath(const QString& path);
  static QString getDevicePathFromTestPath(const QString& path);
  static QString getTestIdFromTestPath(const QString& path);
  static QString getTestVersionFromTestId(const QString& id);
  // The test number of an id (of "<number>-<g>", the number); none when the id has no second part or
  // it is not a number.
  static std::optional<qint64> getTestIdFromTestUniqueId(const QString& id);
  // The downloaded folder's name of the g-th stored test numbered `number` (g from 1): "<number>",
  // then "<number>-<g>".
  static QString numberFolderName(qint64 number, int generation);
  // g of a downloaded folder's name "<number>" (1) or "<number>-<g>"; none for any other name.
  static std::optional<int> generationOfNumberFolder(const QString& name, qint64 number);
  static QString removeSystemSectionFromTestPath(const QString& path);
  static QString addSystemSectionFromTestPath(const QString& testsFolder, const QString& relative);

  // True for a test folder name made from instrument data: a device folder "<WORD>_" + 24
  // upper-case hexadecimal digits and a test folder "<number>[-<g>]", optionally with "_<copy>".
  static bool isValidDeviceFolderName(const QString& name);
  static bool isValidTestFolderName(const QString& name);

  static QStringList segments(const QString& path);
};
