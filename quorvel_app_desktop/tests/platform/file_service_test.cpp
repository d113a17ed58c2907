/*
 * Checks FileService on real files in a temporary directory: which paths count as belonging to its
 * root folder, and how creating, writing, copying, deleting, listing and reading behave on either
 * side of that border. The fixture makes a documents folder and a sibling folder outside it and
 * starts the service on the first; the tests then compare returned statuses and look at the disk
 * themselves. Errors that are hard to provoke, such as a full disk, come through a static hook
 * that must be cleared afterwards. The last test checks a byte-signature helper and needs no
 * files.
 */
#include "platform/services/file_service.h"
#include "platform/helpers/file_service_helper.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform_test_support.h"

using platform_test::readFile;
using platform_test::writeFile;

namespace {

// A default-constructed status means success, so tests can compare the whole status instead of
// just asking whether it failed.
const ResponseStatusModel kSuccess{};
// Expected when a path or file name breaks the root rule on creating, writing or copying.
const ResponseStatusModel kRefused =
    ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder);
// Expected for a missing file, and by deleteFile() also for one that exists outside the root, so
// this status does not tell the two apart.
const ResponseStatusModel kBadFile = ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidFile);
const ResponseStatusModel kBadFolder =
    ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidFolder);

// Every test gets its own instance and therefore its own empty tree; nothing carries over from one
// test to the next except the static fault hook.
class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test works on paths built from
    // an invalid directory.
    ASSERT_TRUE(dir_.isValid());
    docs_ = dir_.filePath("docs");
    outside_ = dir_.filePath("outside");
    QDir().mkpath(docs_);
    QDir().mkpath(outside_);
    service_ = std::make_unique<FileService>(docs_);
    service_->initFolders();
    root_ = service_->rootFolder();
  }

  // Declared first and so destroyed last: the service is gone before the directory and its
  // contents are removed.
  QTemporaryDir dir_;
  QString docs_;
  QString outside_;
  QString root_;
  std::unique_ptr<FileService> service_;
};

}  // namespace

TEST_F(FileServiceTest, StartCreatesTheFolderTreeUnderTheDocumentsFolder) {
  EXPECT_EQ(root_, docs_ + "/Quorvel");
  for (const QString& folder :
       {service_->_testsFolder(), service_->reportsFolder(), service_->_reportImageFolder(),
        service_->_generalFolder(), service_->_updateFolder()})
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  EXPECT_EQ(service_->_reportImageFolder(), root_ + "/Reports/Images");
  EXPECT_EQ(service_->_updateFolder(), root_ + "/General/Updates");
}

// The fallback lies in the real home folder of the user running the tests. Calling initFolders()
// here would create the tree there, so the test stays with the path getters.
TEST(FileServiceDocuments, EmptyOrRelativeDocumentsFolderFallsBackToHome) {
  for (const QString& given : {QString(), QString("relative/docs")}) {
    FileService service(given);
    EXPECT_EQ(service._documentsDirectory(), QDir::homePath() + "/Documents") << given.toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(service.rootFolder()));
  }
}

TEST_F(FileServiceTest, InsideTheRootMeansCanonicallyAtOrBelowItComponentByComponent) {
  // A link inside the root that leads out, and one outside that leads in.
  ASSERT_TRUE(QFile::link(outside_, root_ + "/General/escape"));
  // Its text lies outside the root but it resolves to Tests, so it must count as inside. A check
  // that compares path text alone would get this link and the escaping one both wrong.
  ASSERT_TRUE(QFile::link(service_->_testsFolder(), outside_ + "/into-tests"));
  QDir().mkpath(docs_ + "/QuorvelBackup");
  struct Case {
    QString path;
    bool inside;
  };
  // Paths need not exist to be judged. For example, Tests/missing/../../.. goes up from missing to
  // Tests, then to the root, then to the documents folder, and ends one level above the root.
  // Three steps up from Tests lead to the temporary directory itself, so adding /outside there
  // names the real outside folder.
  const Case cases[] = {
      {root_, true},
      {root_ + "/", true},
      {root_ + "/Tests", true},
      {root_ + "/Tests/not-yet/deeper", true},
      {root_ + "/Tests/../Reports", true},
      {root_ + "/./General", true},
      {root_ + "/..", false},
      {root_ + "/../outside", false},
      {root_ + "/Tests/../../../outside", false},
      {root_ + "/Tests/missing/../../..", false},
      {docs_ + "/QuorvelBackup", false},          // sibling sharing the root's text as a prefix
      {docs_ + "/QuorvelBackup/Quorvel", false},  // contains the root's name, not the root
      {outside_ + root_, false},                  // contains the whole root text
      {root_ + "/General/escape", false},
      {root_ + "/General/escape/file.txt", false},
      {outside_ + "/into-tests", true},
      {outside_ + "/into-tests/1:2:0", true},
      {"", false},
      {"Quorvel/Tests", false},  // relative: taken from the working folder
  };
  for (const auto& c : cases) EXPECT_EQ(service_->isValidAppFolder(c.path), c.inside) << c.path.toStdString();
}

TEST_F(FileServiceTest, ExistencePredicatesOnlyAnswerInsideTheRoot) {
  writeFile(root_ + "/Tests/a.txt", "a");
  // This file really exists, so the false answer expected for it below comes from its place and
  // not from its absence.
  writeFile(outside_ + "/b.txt", "b");
  EXPECT_TRUE(service_->isFileExist(root_ + "/Tests/a.txt"));
  EXPECT_FALSE(service_->isFileExist(root_ + "/Tests"));
  EXPECT_FALSE(service_->isFileExist(outside_ + "/b.txt"));
  EXPECT_TRUE(service_->isFolderExist(root_ + "/Tests"));
  EXPECT_FALSE(service_->isFolderExist(outside_));
  EXPECT_FALSE(service_->isFolderExist(root_ + "/Tests/a.txt"));
}

TEST_F(FileServiceTest, CreateAndDeleteFolders) {
  // One operation with its expected status, and a look at the disk afterwards, so that a correct
  // status cannot hide a wrong effect.
  struct Case {
    const char* name;
    std::function<ResponseStatusModel()> run;
    ResponseStatusModel expected;
    std::function<bool()> after;
  };
  writeFile(root_ + "/Tests/old/sub/x.bin", "x");
  writeFile(outside_ + "/keep/y.bin", "y");
  // The link's own path is inside the root while its target is not. Deleting through it must leave
  // y.bin alone, which three of the cases check.
  ASSERT_TRUE(QFile::link(outside_ + "/keep", root_ + "/Tests/link-out"));
  // Creating outside the root gives kRefused, but deleting there gives kBadFolder, the same as for
  // a folder that does not exist. The lambdas hold references to the fixture and run later, in the
  // loop, in table order.
  const Case cases[] = {
      {"create with parents", [&] { return service_->createFolder(root_ + "/Tests/a/b/c"); }, kSuccess,
       [&] { return QFileInfo(root_ + "/Tests/a/b/c").isDir(); }},
      {"create outside", [&] { return service_->createFolder(outside_ + "/new"); }, kRefused,
       [&] { return !QFileInfo::exists(outside_ + "/new"); }},
      {"create through ..", [&] { return service_->createFolder(root_ + "/../escaped"); }, kRefused,
       [&] { return !QFileInfo::exists(docs_ + "/escaped"); }},
      {"delete missing", [&] { return service_->deleteFolder(root_ + "/Tests/missing"); }, kBadFolder,
       [] { return true; }},
      {"delete tree", [&] { return service_->deleteFolder(root_ + "/Tests/old"); }, kSuccess,
       [&] { return !QFileInfo::exists(root_ + "/Tests/old"); }},
      {"delete outside", [&] { return service_->deleteFolder(outside_ + "/keep"); }, kBadFolder,
       [&] { return QFileInfo::exists(outside_ + "/keep/y.bin"); }},
      {"delete through a link out", [&] { return service_->deleteFolder(root_ + "/Tests/link-out"); },
       kBadFolder, [&] { return QFileInfo::exists(outside_ + "/keep/y.bin"); }},
      {"delete through ..", [&] { return service_->deleteFolder(root_ + "/Tests/../../../outside/keep"); },
       kBadFolder, [&] { return QFileInfo::exists(outside_ + "/keep/y.bin"); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.name;
    EXPECT_TRUE(c.after()) << c.name;
  }
}

TEST_F(FileServiceTest, WritesReplaceFilesWholeAndRefuseNamesThatAreNotOneComponent) {
  const QString folder = root_ + "/Tests/1:2:0";
  ASSERT_EQ(service_->createFolder(folder), kSuccess);
  // The first content is longer on purpose of the check: overwriting in place without truncating
  // would leave "second longer content" instead of "second".
  EXPECT_EQ(service_->createFileAsBytes(QByteArray("first, longer content"), folder, "TEST.LOG"), kSuccess);
  EXPECT_EQ(service_->createFileAsBytes(QByteArray("second"), folder, "TEST.LOG"), kSuccess);
  EXPECT_EQ(readFile(folder + "/TEST.LOG"), QByteArray("second"));

  // The backslash form is refused too, although a backslash is an ordinary character in a POSIX
  // file name. The empty name and the single dot would name the folder itself.
  for (const QString& bad :
       {QString("../evil"), QString("a/b"), QString(".."), QString("."), QString(""), QString("..\\evil")})
    EXPECT_EQ(service_->createFileAsBytes(QByteArray("x"), folder, bad), kRefused) << bad.toStdString();
  // The folder is Tests/1:2:0, so "../evil" would have landed here, one level up.
  EXPECT_FALSE(QFileInfo::exists(root_ + "/Tests/evil"));
  EXPECT_EQ(service_->createFileAsBytes(QByteArray("x"), outside_, "f.bin"), kRefused);

  // An ordered map keeps insertion order. With a sorted map "a" would come before "serialNumber"
  // and the exact byte comparison below would fail.
  nlohmann::ordered_json map = {{"serialNumber", "K3-1"}, {"a", 1}};
  EXPECT_EQ(service_->createFileAsString(map, folder), kSuccess);
  // The caller gives just the folder; the file name data.json is fixed by the service, and the
  // text is written compactly without spaces.
  EXPECT_EQ(readFile(folder + "/data.json"), QByteArray(R"({"serialNumber":"K3-1","a":1})"));
  EXPECT_EQ(service_->readFileAsMap(folder + "/data.json"), map);
  EXPECT_EQ(service_->createFileAsString(map, outside_), kRefused);
  EXPECT_FALSE(QFileInfo::exists(outside_ + "/data.json"));

  // A folder where the file should go: a failed write is a failed status and nothing is left behind.
  QDir().mkpath(folder + "/blocked");
  const auto failed = service_->createFileAsBytes(QByteArray("x"), folder, "blocked");
  EXPECT_TRUE(failed.isFailed());
  EXPECT_TRUE(failed.hasCode(ZorpExceptionCodesEnum::ioExceptionFileSystemException));
  // Writing does not create a missing folder; the caller has to create it first.
  EXPECT_TRUE(service_->createFileAsString(map, root_ + "/Tests/missing-folder").isFailed());
}

// A valid list, broken text, a file outside the root and a missing file all give the same empty
// object, so a caller cannot learn from the result which of them it was.
TEST_F(FileServiceTest, ReadFileAsMapGivesAnEmptyMapForAnythingButAnObject) {
  writeFile(root_ + "/General/list.json", "[1,2]");
  writeFile(root_ + "/General/broken.json", "{");
  // Well-formed on purpose: its content would be returned if the place of the file were not
  // checked.
  writeFile(outside_ + "/o.json", R"({"a":1})");
  for (const QString& path : {root_ + "/General/list.json", root_ + "/General/broken.json",
                              outside_ + "/o.json", root_ + "/General/missing.json"})
    EXPECT_EQ(service_->readFileAsMap(path), nlohmann::ordered_json::object()) << path.toStdString();
}

TEST_F(FileServiceTest, DeleteFileRemovesOnlyExistingFilesInside) {
  writeFile(root_ + "/Reports/r.pdf", "r");
  writeFile(outside_ + "/o.pdf", "o");
  // The link lies in Reports but leads to a file outside, so deleting through it is refused and
  // the target must survive.
  ASSERT_TRUE(QFile::link(outside_ + "/o.pdf", root_ + "/Reports/link.pdf"));
  EXPECT_EQ(service_->deleteFile(root_ + "/Reports/r.pdf"), kSuccess);
  EXPECT_FALSE(QFileInfo::exists(root_ + "/Reports/r.pdf"));
  // Deleting is not idempotent in its status: the second call on the same path reports a bad file.
  EXPECT_EQ(service_->deleteFile(root_ + "/Reports/r.pdf"), kBadFile);
  EXPECT_EQ(service_->deleteFile(outside_ + "/o.pdf"), kBadFile);
  EXPECT_EQ(service_->deleteFile(root_ + "/Reports/link.pdf"), kBadFile);
  EXPECT_EQ(service_->deleteFile(root_ + "/Reports"), kBadFile);
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/o.pdf"));
}

// At least one end of a copy must be inside the root. Import and export each have one end there
// and pass; a copy with both ends outside is refused even though its source exists.
TEST_F(FileServiceTest, CopyFileImportsAndExportsButNeverOutsideToOutside) {
  writeFile(root_ + "/Reports/in.pdf", "inside");
  writeFile(outside_ + "/out.pdf", "outside");
  writeFile(root_ + "/Reports/existing.pdf", "old content that is longer");
  struct Case {
    const char* name;
    QString source;
    QString target;
    ResponseStatusModel expected;
    // Empty means that the loop does not read the target, as in the cases that fail.
    QByteArray targetAfter;
  };
  // The cases share one tree and run in order. Copying a file onto itself must succeed and keep
  // its content, which opening the target for truncation before reading would destroy. A missing
  // target folder is not created but reported.
  const Case cases[] = {
      {"import", outside_ + "/out.pdf", root_ + "/General/imported.pdf", kSuccess, "outside"},
      {"export", root_ + "/Reports/in.pdf", outside_ + "/exported.pdf", kSuccess, "inside"},
      {"outside to outside", outside_ + "/out.pdf", outside_ + "/copy.pdf", kRefused, ""},
      {"missing source into root", outside_ + "/missing.pdf", root_ + "/General/m.pdf", kBadFile, ""},
      {"replaces an existing target", outside_ + "/out.pdf", root_ + "/Reports/existing.pdf", kSuccess,
       "outside"},
      {"onto itself", root_ + "/Reports/in.pdf", root_ + "/Reports/in.pdf", kSuccess, "inside"},
      // the system's reason where it gave one
      {"target folder missing", outside_ + "/out.pdf", root_ + "/none/x.pdf",
       ResponseStatusModel::failed(ZorpExceptionCodesEnum::ioExceptionFileMissing), ""},
      {"target is a folder", outside_ + "/out.pdf", root_ + "/General",
       ResponseStatusModel::failed(ZorpExceptionCodesEnum::ioExceptionFileSystemException), ""},
      {"source is a folder", root_ + "/Reports", root_ + "/General/r", kBadFile, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_->copyFile(c.source, c.target), c.expected) << c.name;
    if (!c.targetAfter.isEmpty()) {
      EXPECT_EQ(readFile(c.target), c.targetAfter) << c.name;
    }
  }
  // Neither the refused copy nor the one with a missing source may leave a target behind, not even
  // an empty one.
  EXPECT_FALSE(QFileInfo::exists(outside_ + "/copy.pdf"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/General/m.pdf"));
}

// Uses one blocked entry to show that a tree copy carries on past a failure and still reports it
// at the end.
TEST_F(FileServiceTest, CopyAllFromPathCopiesTheTreeKeepsLinksAndGoesOnAfterAFailure) {
  const QString source = outside_ + "/test-folder";
  writeFile(source + "/TEST.LOG", "log");
  writeFile(source + "/audio/MIC0.BIN", "mic0");
  writeFile(source + "/audio/MIC1.BIN", "mic1");
  writeFile(outside_ + "/elsewhere/secret.txt", "secret");
  // The link points out of the copied tree. It has to arrive as a link with the same target;
  // following it would pull the contents of elsewhere into the root.
  ASSERT_TRUE(QFile::link(outside_ + "/elsewhere", source + "/linked"));
  const QString target = root_ + "/Tests/copy";
  // One entry cannot be copied: a folder stands where MIC0.BIN should go.
  QDir().mkpath(target + "/audio/MIC0.BIN");

  const auto partly = service_->copyAllFromPath(source, target);
  // The overall status is a failure although the entries checked below did arrive, so a caller
  // must not take failure to mean that nothing was copied.
  EXPECT_TRUE(partly.isFailed());
  EXPECT_TRUE(partly.hasCode(ZorpExceptionCodesEnum::ioExceptionFileSystemException));  // the system said why
  EXPECT_EQ(readFile(target + "/TEST.LOG"), QByteArray("log"));
  EXPECT_EQ(readFile(target + "/audio/MIC1.BIN"), QByteArray("mic1"));
  const QFileInfo link(target + "/linked");
  EXPECT_TRUE(link.isSymLink());
  EXPECT_EQ(link.symLinkTarget(), outside_ + "/elsewhere");
  EXPECT_FALSE(QFileInfo(target + "/linked/secret.txt").isFile() && !link.isSymLink());

  // With the obstacle gone, the same call completes the tree. Files and the link already there
  // from the first run do not make it fail, so a partial copy can simply be repeated.
  QDir(target + "/audio/MIC0.BIN").removeRecursively();
  EXPECT_EQ(service_->copyAllFromPath(source, target), kSuccess);
  EXPECT_EQ(readFile(target + "/audio/MIC0.BIN"), QByteArray("mic0"));
}

// Every writer tells why it failed, in the user's words: the system's reason becomes the code. A
// read-only folder and a full disk are injected (a superuser writes into any folder); a path below a
// regular file fails for real, also for a superuser.
TEST_F(FileServiceTest, FailuresSayWhy) {
  const QString folder = root_ + "/Tests/K/1";
  writeFile(folder + "/TEST.LOG", "log");
  writeFile(root_ + "/Tests/plain", "a file, not a folder");
  using C = ZorpExceptionCodesEnum;
  struct Operation {
    const char* name;
    std::function<ResponseStatusModel()> run;
  };
  // The whole list runs once for each of the five errors, 35 runs in total. That works because a
  // failing operation changes nothing: a folder really created or renamed would alter what the
  // next round starts from.
  const Operation operations[] = {
      {"create a folder", [&] { return service_->createFolder(root_ + "/Tests/K/2"); }},
      {"create a new folder", [&] { return service_->createNewFolder(root_ + "/Tests/K/3"); }},
      {"write data.json",
       [&] {
         return service_->createFileAsString({{"a", 1}}, folder);
       }},
      {"write bytes", [&] { return service_->createFileAsBytes(QByteArray("x"), folder, "TEST.LOG"); }},
      {"copy a tree", [&] { return service_->copyAllFromPath(folder, root_ + "/Tests/K/1_1"); }},
      {"copy a file", [&] { return service_->copyFile(folder + "/TEST.LOG", root_ + "/Tests/K/copy.log"); }},
      {"rename a folder", [&] { return service_->renameFolder(folder, root_ + "/Tests/K/4"); }},
  };
  // System error and the code expected for it. A read-only file system and a denied permission
  // share one code, and an I/O error gets the general one.
  const std::pair<int, C::Value> reasons[] = {{EROFS, C::ioExceptionReadOnly},
                                              {EACCES, C::ioExceptionReadOnly},
                                              {ENOSPC, C::ioExceptionDiskFull},
                                              {ENOENT, C::ioExceptionFileMissing},
                                              {EIO, C::ioExceptionFileSystemException}};
  for (const auto& [error, code] : reasons) {
    // The hook answers with the same error whatever path it is given. It is set on the class, not
    // on service_, so it is not undone when the fixture is destroyed.
    FileService::setFaultInjection([error](const QString&) { return error; });
    for (const auto& op : operations) {
      const ResponseStatusModel status = op.run();
      EXPECT_TRUE(status.hasCode(code)) << op.name << " " << error << " " << status.codeText().toStdString();
    }
  }
  // Must be reached before the checks on real files below and before other tests run. The loop
  // uses EXPECT and not ASSERT, so a failed expectation does not jump over this reset.
  FileService::setFaultInjection({});
  EXPECT_EQ(readFile(folder + "/TEST.LOG"), QByteArray("log")) << "a failed write leaves the file as it was";
  // Hidden files are listed as well, so a leftover temporary file whose name starts with a dot
  // would show up.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"TEST.LOG"})
      << "no temporary file left";

  // Below a regular file: nothing there can be made.
  EXPECT_TRUE(service_->createFolder(root_ + "/Tests/plain/sub").hasCode(C::ioExceptionFileMissing));
  // Here the regular file itself is given as the folder. The result is the same code as for a
  // missing path.
  EXPECT_TRUE(
      service_->createFileAsString({{"a", 1}}, root_ + "/Tests/plain").hasCode(C::ioExceptionFileMissing));
  EXPECT_TRUE(service_->createNewFolder(folder).isFailed());
  bool existed = false;
  // The optional flag lets a caller tell a name that is already taken from other reasons for
  // failing.
  service_->createNewFolder(folder, &existed);
  EXPECT_TRUE(existed);
}

TEST_F(FileServiceTest, CopyAllFromPathRefusals) {
  writeFile(root_ + "/Tests/t/a.txt", "a");
  writeFile(outside_ + "/src/b.txt", "b");
  EXPECT_EQ(service_->copyAllFromPath(outside_ + "/src", outside_ + "/dst"), kRefused);
  // A target below its own source would make the copy meet its own output while walking the tree;
  // the source itself as target is refused likewise.
  EXPECT_EQ(service_->copyAllFromPath(root_ + "/Tests/t", root_ + "/Tests/t/inner"), kRefused);
  EXPECT_EQ(service_->copyAllFromPath(root_ + "/Tests", root_ + "/Tests"), kRefused);
  EXPECT_EQ(service_->copyAllFromPath(root_ + "/Tests/missing", root_ + "/General/x"), kBadFolder);
  // A refusal comes before anything is created, so not even the empty target folder may exist.
  EXPECT_FALSE(QFileInfo::exists(outside_ + "/dst"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/Tests/t/inner"));
  // Export of a tree is allowed.
  EXPECT_EQ(service_->copyAllFromPath(root_ + "/Tests/t", outside_ + "/export"), kSuccess);
  EXPECT_EQ(readFile(outside_ + "/export/a.txt"), QByteArray("a"));
}

TEST_F(FileServiceTest, ListingsAndLookups) {
  writeFile(root_ + "/General/company-logo.png", "png");
  // Written before folder a, so the expected order below is sorted by path and not the order of
  // creation.
  writeFile(root_ + "/Tests/b/2.bin", "2");
  writeFile(root_ + "/Tests/a/1.bin", "1");
  writeFile(root_ + "/Tests/a/deep/3.bin", "3");
  // Lists direct children only: a/deep is absent here, while the file listing below does descend
  // into it.
  EXPECT_EQ(service_->getAllDirectoriesFromFolder(root_ + "/Tests"),
            (QStringList{root_ + "/Tests/a", root_ + "/Tests/b"}));
  EXPECT_EQ(service_->getAllFilesFromFolderSync(root_ + "/Tests"),
            (QStringList{root_ + "/Tests/a/1.bin", root_ + "/Tests/a/deep/3.bin", root_ + "/Tests/b/2.bin"}));
  EXPECT_TRUE(service_->getAllFilesFromFolderSync(outside_).isEmpty());
  EXPECT_EQ(service_->getFileWithExtensionFromName(service_->_generalFolder(), "company-logo"),
            root_ + "/General/company-logo.png");
  // The logo lies in the parent folder and is not searched for there. Without a match the result
  // is the folder and name joined, without an extension, not an empty string, so a non-empty
  // result does not prove that the file exists.
  EXPECT_EQ(service_->getFileWithExtensionFromName(service_->_updateFolder(), "company-logo"),
            root_ + "/General/Updates/company-logo");
}

TEST_F(FileServiceTest, FileSizeTexts) {
  struct Case {
    qint64 size;
    QString expected;
  };
  // The unit is chosen before rounding. 1535 / 1024 is just under 1.5 and gives 1kb, 1536 / 1024
  // is 1.5 and gives 2kb, and 1048575 bytes are still below the megabyte limit, so they round to
  // 1024kb instead of 1mb. Zero has its own text with a space, the same as for a missing file.
  const Case cases[] = {{1, "1b"},     {1023, "1023b"},     {1024, "1kb"},    {1536, "2kb"},
                        {1535, "1kb"}, {1048575, "1024kb"}, {1048576, "1mb"}, {0, "0 kb"}};
  for (const auto& c : cases) {
    const QString path = root_ + "/General/size.bin";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Sets the length without writing content; the open above truncated whatever the previous case
    // left.
    file.resize(c.size);
    file.close();
    EXPECT_EQ(service_->getFileSizeString(path), c.expected) << c.size;
  }
  EXPECT_EQ(service_->getFileSizeString(root_ + "/General/missing.bin"), "0 kb");
}

TEST(FileServiceHelper, RecognisesTheTestLogSignature) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool expected;
  };
  // The five leading bytes must match exactly, including letter case. More bytes may follow, while
  // a shorter or empty input is rejected rather than read past its end.
  const Case cases[] = {
      {{0xA5, 'Z', 'Q', '9', 'K'}, true},  {{0xA5, 'Z', 'Q', '9', 'K', 0, 1}, true},
      {{0xA5, 'Z', 'Q', '9'}, false},      {{}, false},
      {{0xA4, 'Z', 'Q', '9', 'K'}, false}, {{0xA5, 'z', 'q', '9', 'k'}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileServiceHelper::checkIfFileIsFromZQ9K(c.bytes), c.expected);
}
