#include "kavel_processing/services/kavel_test_file_service.h"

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
      streamTestData_.add({result.first, std::make_shared<const KavelTestModel>()});
    }
  });
}

KavelTestFileService::~KavelTestFileService() = default;

void KavelTestFileService::dispose() { subscription_.cancel(); }

namespace {

QByteArray asBytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The test as the child version in `childPath`.
void becomeChild(KavelTestModel& test, const QString& childPath) {
  test.id = TestFileHelper::getTestIdFromTestPath(childPath);
  test.name = test.name + QStringLiteral(" (") + TestFileHelper::getTestVersionFromTestPath(childPath) +
              QLatin1Char(')');
  test.updatedAt = DateTimeHelper::getTimestamp();
  test.path = childPath;
}

}  // namespace

ResponseStatusModel KavelTestFileService::get(const QString& path) {
  if (files_.isValidAppFolder(path)) TestVersionFiles::recover(path);
  return decoder_.get(path);
}

ResponseStatusModel KavelTestFileService::changedOnDisk() {
  return ResponseStatusModel::failed(ZorpExceptionCodesEnum::ioExceptionFileSystemException,
                                     t().warnings.zorpException.testChangedOnDisk);
}

ResponseStatusModel KavelTestFileService::saveTest(KavelTestModel& test) {
  if (test.recordsLost()) return changedOnDisk();
  try {
    test.updatedAt = DateTimeHelper::getTimestamp();
    if (!files_.isValidAppFolder(test.path)) {
      return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder);
    }
    const QString idVersion = TestFileHelper::getTestVersionFromTestId(test.id.value_or(QString()));
    if (TestFileHelper::getTestVersionFromTestPath(test.path) != idVersion) {
      test.path = test.path + QLatin1Char('_') + idVersion;
    }
    if (!files_.isValidAppFolder(test.path)) {
      return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder);
    }
    const auto encode = [](const KavelTestModel& t) {
      return std::pair{asBytes(KavelTestAdapter::encodeLog(t)),
                       QByteArray::fromStdString(KavelTestAdapter::extraInfoToMap(t).dump())};
    };
    if (idVersion != QLatin1String("0")) {
      const auto [log, extra] = encode(test);
      if (test.recordsLost()) return changedOnDisk();  // lost while they were encoded
      return TestVersionFiles::writePair(files_, test.path, log, extra);
    }
    // A downloaded test: its child version is copied, written and only then put in place, so the
    // father is never written and no half-made child is ever listed.
    KavelTestModel child = test;
    auto [status, childPath] =
        library_.copyTest(test.path, [&](const QString& staging, const QString& target) {
          becomeChild(child, target);
          const auto [log, extra] = encode(child);
          if (child.recordsLost()) return changedOnDisk();  // lost while they were encoded
          ResponseStatusModel written =
              files_.createFileAsBytes(extra, staging, QLatin1String(TestVersionFiles::kExtraName));
          if (written.isSuccess())
            written = files_.createFileAsBytes(log, staging, QLatin1String(TestVersionFiles::kLogName));
          return written;
        });
    if (!status.isSuccess() || childPath.isEmpty()) {
      return status.isSuccess() ? ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidFile)
                                : status;
    }
    test.id = child.id;
    test.name = child.name;
    test.updatedAt = child.updatedAt;
    test.path = childPath;
    return status;
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}
