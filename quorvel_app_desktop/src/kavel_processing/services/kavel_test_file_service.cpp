/*
 * Opens and saves tests for the module. A request to open goes to the decoder, and the result
 * comes back later through the listener set up in the constructor, which puts it on this class's
 * own stream. A save branches on the version in the test's id: version "0" is left as it is and a
 * new child folder is filled, while another version has its two files rewritten in place.
 */
#include "kavel_processing/services/kavel_test_file_service.h"

#include <cerrno>

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_processing/services/test_version_files.h"
#include "platform/services/file_service.h"
#include "zorp_exception/zorp_exception.h"

KavelTestFileService::KavelTestFileService(const FileService& files, TestFileService& library,
                                           TestFileIsolateService& decoder)
    : files_(files), library_(library), decoder_(decoder) {
  subscription_ = decoder_.stream().listen([this](const Result& result) {
    if (result.first.isSuccess()) {
      streamTestData_.add(result);
    } else {
      // A failure is passed on with a fresh empty model: listeners here get a non-null pointer,
      // but not the requested folder that the decoder put in its own empty test.
      streamTestData_.add({result.first, std::make_shared<const KavelTestModel>()});
    }
  });
}

KavelTestFileService::~KavelTestFileService() = default;

void KavelTestFileService::dispose() { subscription_.cancel(); }

namespace {

// The test as the child version in `childPath`.
void becomeChild(KavelTestModel& test, const QString& childPath) {
  test.id = TestFileHelper::getTestIdFromTestPath(childPath);
  // Appends to the name the test has, so it must run once, on a copy of the father: with a
  // childPath ending in "12_3", "Night" becomes "Night (3)".
  test.name = test.name + QStringLiteral(" (") + TestFileHelper::getTestVersionFromTestPath(childPath) +
              QLatin1Char(')');
  test.updatedAt = DateTimeHelper::getTimestamp();
  test.path = childPath;
}

}  // namespace

ResponseStatusModel KavelTestFileService::get(const QString& path) {
  // Runs before the decode is queued, so the worker reads the folder as recovery left it.
  if (files_.isValidAppFolder(path)) TestVersionFiles::recover(path);
  return decoder_.get(path);
}

ResponseStatusModel KavelTestFileService::saveTest(KavelTestModel& test) {
  try {
    // Set before extraOf runs, because the extra information carries the update time.
    test.updatedAt = DateTimeHelper::getTimestamp();
    if (!files_.isValidAppFolder(test.path)) {
      return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder);
    }
    const QString idVersion = TestFileHelper::getTestVersionFromTestId(test.id.value_or(QString()));
    // An id of version 2 with a path ending in "12" is written to "12_2". The path has then
    // changed, so it is checked again below.
    if (TestFileHelper::getTestVersionFromTestPath(test.path) != idVersion) {
      test.path = test.path + QLatin1Char('_') + idVersion;
    }
    if (!files_.isValidAppFolder(test.path)) {
      return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder);
    }
    // The log is encoded piece by piece into its file: a week's log never stands in memory whole.
    const auto extraOf = [](const KavelTestModel& t) {
      return QByteArray::fromStdString(KavelTestAdapter::extraInfoToMap(t).dump());
    };
    // The returned producer holds the test by reference, so the test must live until the write has
    // ended.
    const auto logOf = [](const KavelTestModel& t) {
      return [&t](const FileService::ByteSink& sink) { return KavelTestAdapter::encodeLog(t, sink); };
    };
    if (idVersion != QLatin1String("0")) {
      return TestVersionFiles::writePair(files_, test.path, logOf(test), extraOf(test));
    }
    // A downloaded test: its child version is copied, written and only then put in place, so the
    // father is never written and no half-made child is ever listed.
    KavelTestModel child = test;
    auto [status, childPath] = library_.copyTest(
        test.path,
        [&](const QString& staging, const QString& target) {
          // Takes the id and path from the target, since the staging name is gone after the
          // rename, and runs before either file is encoded so that both describe the child.
          becomeChild(child, target);
          ResponseStatusModel written =
              files_.createFileAsBytes(extraOf(child), staging, QLatin1String(TestVersionFiles::kExtraName));
          if (written.isSuccess())
            written = files_.createFileFromProducer(logOf(child), staging,
                                                    QLatin1String(TestVersionFiles::kLogName));
          return written;
        },
        // Both are written new in the child: the father's are not copied first.
        {QLatin1String(TestVersionFiles::kLogName), QLatin1String(TestVersionFiles::kExtraName)});
    if (!status.isSuccess() || childPath.isEmpty()) {
      return status.isSuccess() ? ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidFile)
                                : status;
    }
    // Changed only once the child is in place, so a failed first save keeps the father's id and
    // name. The next save of this object then takes the in-place branch.
    test.id = child.id;
    test.name = child.name;
    test.updatedAt = child.updatedAt;
    test.path = childPath;
    return status;
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}
