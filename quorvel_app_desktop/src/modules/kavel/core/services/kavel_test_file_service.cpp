/*
 * Loads and saves test folders. Loading is handed to the decoder, whose results are passed on
 * through streamTestData_, so get itself returns just a status. Saving first settles which folder
 * and version the test belongs to, copying the folder when the version is "0", and then writes the
 * extra information and TEST.LOG there. The test passed in is updated along the way.
 */
#include "modules/kavel/core/services/kavel_test_file_service.h"

#include "core/helpers/test_file_helper.h"
#include "core/services/file_service.h"
#include "date_time_helper.h"
#include "modules/kavel/core/adapters/kavel_test_adapter.h"
#include "modules/kavel/core/services/test_file_service.h"
#include "zorp_exception/zorp_exception.h"

KavelTestFileService::KavelTestFileService(const FileService& files, TestFileService& library,
                                           TestFileIsolateService& decoder)
    : files_(files), library_(library), decoder_(decoder) {
  subscription_ = decoder_.stream().listen([this](const Result& result) {
    if (result.first.isSuccess()) {
      streamTestData_.add(result);
    } else {
      // A failed load is sent on with an empty model, so listeners get a model object in either
      // case.
      streamTestData_.add({result.first, std::make_shared<const KavelTestModel>()});
    }
  });
}

KavelTestFileService::~KavelTestFileService() = default;

ResponseStatusModel KavelTestFileService::get(const QString& path) { return decoder_.get(path); }

// The subscription's callback uses this object, so it has to be cancelled before the object goes
// away.
void KavelTestFileService::dispose() { subscription_.cancel(); }

ResponseStatusModel KavelTestFileService::handleIfNewOrChildTestSave(KavelTestModel& test) {
  const QString id = test.id.value_or(QString());
  const QString idVersion = TestFileHelper::getTestVersionFromTestId(id);
  // Brings the path in line with the id's version: for an id of version "2", a path of another
  // version gets "_2" appended.
  if (TestFileHelper::getTestVersionFromTestPath(test.path) != idVersion) {
    test.path = test.path + QLatin1Char('_') + idVersion;
  }
  if (idVersion != QLatin1String("0")) return {};
  auto [status, childPath] = library_.copyTest(test.path);
  if (!status.isSuccess() || childPath.isEmpty()) {
    // A copy that reports success without a path is still treated as an error.
    return status.isSuccess() ? ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidFile) : status;
  }
  test.id = TestFileHelper::getTestIdFromTestPath(childPath);
  test.name = test.name + QStringLiteral(" (") + TestFileHelper::getTestVersionFromTestPath(childPath) +
              QLatin1Char(')');
  test.updatedAt = DateTimeHelper::getTimestamp();
  test.path = childPath;
  return {};
}

ResponseStatusModel KavelTestFileService::saveTest(KavelTestModel& test) {
  try {
    test.updatedAt = DateTimeHelper::getTimestamp();
    if (!files_.isValidAppFolder(test.path)) {
      return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder);
    }
    const ResponseStatusModel child = handleIfNewOrChildTestSave(test);
    if (!child.isSuccess()) return child;  // the father folder is never written
    // Checked again because the path may have gained a suffix or now point to the copy.
    if (!files_.isValidAppFolder(test.path)) {
      return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder);
    }
    // Encoding comes before both writes, so an exception here leaves the folder's files unchanged.
    const std::vector<std::uint8_t> log = KavelTestAdapter::encodeLog(test);
    const ResponseStatusModel extra = files_.createFileAsString(KavelTestAdapter::extraInfoToMap(test), test.path);
    const ResponseStatusModel written = files_.createFileAsBytes(log, test.path, QStringLiteral("TEST.LOG"));
    // Both writes are attempted, and a failure of the log takes precedence over one of the extra
    // information.
    if (!written.isSuccess()) return written;
    return extra;
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}
