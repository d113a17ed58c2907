// The one writer against what a user's folders hold, for the three files a user writes out of a test:
// a CSV, a spreadsheet and a PDF. Another user's links in a sticky and in a group-writable folder,
// the user's own link, the umask, an existing private file, a kill before the rename.
//
// The files are written by a child process as "the user": as root the child takes the uid 65534
// (nobody) and the parent, as another user, plants what that user would; without root the child
// is this user and the rows that need another user are skipped.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "../kavel_processing/kavel_log_fixture.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "platform/files/file_writer.h"
#include "reports/services/pdf_document.h"
#include "reports/services/pdf_service.h"
#include "zorp_exception/core/zorp_exception_helper.h"

namespace {

const char* kJobsVariable = "QUORVEL_WRITER_JOBS";
const char* kKillVariable = "QUORVEL_WRITER_KILL";

const char* const kKinds[] = {".csv", ".xlsx", ".pdf"};

KavelTestModel decodedTest(int seconds) {
  KavelTestModel t;
  const kavel_fixture::Bytes bytes = kavel_fixture::log(seconds);
  KavelTestAdapter::decodeLog(bytes.data(), t);
  KavelTestHelper::handleTestSize(t);
  return t;
}

// Writes the file its extension names, as the program does; the text the user is shown on failure.
std::optional<QString> writeAs(const QString& path, const KavelTestModel& test) {
  ResponseStatusModel status;
  if (path.endsWith(QLatin1String(".pdf"))) {
    status = PdfService::write(pdf::Document(), path);
  } else {
    const ReportFileTypeEnum type =
        path.endsWith(QLatin1String(".csv")) ? ReportFileTypeEnum::csv : ReportFileTypeEnum::excel;
    if (KavelTestAdapter::handleTypeFile(test, path, type, &status)) status = {};
  }
  if (status.isSuccess()) return std::nullopt;
  return ZorpExceptionHelper::getMessage(RawDataIsolateService::exportFailure(status));
}

// True when `file` holds what a write to `path` writes.
bool isWritten(const QString& path, const QString& file) {
  const QByteArray bytes = kavel_fixture::readFile(file);
  if (path.endsWith(QLatin1String(".csv"))) return bytes.startsWith("Channel;Index;");
  if (path.endsWith(QLatin1String(".xlsx"))) return bytes.startsWith("PK\x03\x04");
  return bytes.startsWith("%PDF");
}

// The named form of the temporary file, as where the file system has no unnamed files.
void useNamedTemporaries(bool named) {
  FileWriter::setFault([named](const QString&, FileWriter::Step step) {
    return named && step == FileWriter::Step::unnamed ? EOPNOTSUPP : 0;
  });
}

QStringList namesIn(const QString& folder) {
  QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

struct stat lstatOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
  return st;
}

void chownTo(const QString& path, uid_t uid, gid_t gid) {
  EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
}

void chmodTo(const QString& path, mode_t mode) {
  EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Who writes and who plants.
struct Users {
  bool asRoot = ::geteuid() == 0;
  uid_t user = asRoot ? 65534 : ::geteuid();
  gid_t group = asRoot ? 65534 : ::getegid();
  uid_t other = [] {
    const passwd* p = ::getpwnam("cloudsdk");
    return p && p->pw_uid != 65534 ? p->pw_uid : uid_t(65533);
  }();
};

// The child: runs the jobs of the file it is given, one a line ("<umask> <named|unnamed> <path>"),
// as the user it is given, and prints one line per job: "ok" or the text shown.
TEST(WrittenFiles, WriterChild) {
  const QStringList args = QString::fromLocal8Bit(qgetenv(kJobsVariable)).split(QLatin1Char('|'));
  if (args.size() != 3) GTEST_SKIP() << "run by TheOneWriterAgainstAUsersFolders";
  const uid_t uid = args[0].toUInt();
  const gid_t gid = args[1].toUInt();
  if (::geteuid() != uid) {
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(gid), 0);
    ASSERT_EQ(::setuid(uid), 0);
  }
  ASSERT_EQ(::geteuid(), uid);
  PdfService::init();
  const KavelTestModel test = decodedTest(30);
  const QStringList jobs =
      QString::fromUtf8(kavel_fixture::readFile(args[2])).split('\n', Qt::SkipEmptyParts);
  for (const QString& job : jobs) {
    const QStringList parts = job.split(QLatin1Char(' '));
    ::umask(static_cast<mode_t>(parts[0].toUInt(nullptr, 8)));
    useNamedTemporaries(parts[1] == QLatin1String("named"));
    const auto shown = writeAs(parts.mid(2).join(QLatin1Char(' ')), test);
    std::cout << "JOB "
              << (shown ? QString(*shown).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString()
                        : std::string("ok"))
              << "\n";
  }
  FileWriter::setFault({});
}

struct Outcome {
  std::optional<QString> shown;  // the failure's text; none: written
};

struct Place {
  QString folder;  // where the file is written
  QString home;    // the user's own folder elsewhere
  QString path;    // the file written
};

// One row: how the folder is made ready (as the parent, root where it is), the umask of the write,
// and what must hold afterwards.
struct Row {
  const char* name;
  bool needsAnotherUser;
  mode_t umask;
  std::function<void(const Users&, const Place&)> prepare;
  std::function<void(const Users&, const Place&, const Outcome&)> check;
};

const QString kNote = QStringLiteral("the user's note");

void makeFolder(const QString& folder, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_TRUE(QDir().mkpath(folder));
  chownTo(folder, uid, gid);
  chmodTo(folder, mode);
}

void userFolder(const Users& u, const QString& folder) { makeFolder(folder, u.user, u.group, 0755); }

// The user's own note at home, which a link may name.
QString noteAtHome(const Users& u, const Place& p, const char* name, mode_t mode) {
  const QString note = p.home + QLatin1Char('/') + QLatin1String(name);
  EXPECT_TRUE(kavel_fixture::writeFile(note, kNote.toUtf8()));
  chownTo(note, u.user, u.group);
  chmodTo(note, mode);
  return note;
}

void link(const QString& target, const QString& at, uid_t owner, gid_t group) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
  chownTo(at, owner, group);
}

// A plain file of the user's at the place, with that mode, holding the export.
void expectUsersFile(const Users& u, const Place& p, const Outcome& o, mode_t mode) {
  ASSERT_FALSE(o.shown) << o.shown->toStdString();
  const struct stat st = lstatOf(p.path);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "a plain file in its place";
  EXPECT_EQ(st.st_uid, u.user);
  EXPECT_EQ(st.st_mode & 07777, mode);
  EXPECT_TRUE(isWritten(p.path, p.path));
}

// What the user is told when another user's entry holds the place.
QString shownForAnotherUsers(const QString& path) {
  const auto& texts = t().warnings.zorpException;
  return texts.errorGeneratedFileBecause(
      {.reason = texts.fileOfAnotherUser({.file = QDir::toNativeSeparators(path)})});
}

// The write refused, with what the user is told when another user's entry holds the place.
void expectRefused(const Place& p, const Outcome& o) {
  ASSERT_TRUE(o.shown) << "the export said it was written";
  EXPECT_EQ(*o.shown, shownForAnotherUsers(p.path));
}

// The folder holds the file's own entry alone: no temporary left behind.
void expectOnlyTheFile(const Place& p) {
  EXPECT_EQ(namesIn(p.folder), QStringList{QFileInfo(p.path).fileName()});
}

const Row kRows[] = {
    {"another user's link in a sticky folder (1777)", true, 022,
     [](const Users& u, const Place& p) {
       makeFolder(p.folder, u.other, u.other, 01777);
       link(noteAtHome(u, p, "note.txt", 0644), p.path, u.other, u.other);
     },
     [](const Users&, const Place& p, const Outcome& o) {
       expectRefused(p, o);
       EXPECT_EQ(QFileInfo(p.path).symLinkTarget(), p.home + QStringLiteral("/note.txt")) << "the link stays";
       EXPECT_EQ(kavel_fixture::readFile(p.home + QStringLiteral("/note.txt")), kNote.toUtf8());
       expectOnlyTheFile(p);
     }},
    {"another user's link in a group-writable folder (2775)", true, 022,
     [](const Users& u, const Place& p) {
       makeFolder(p.folder, u.other, u.group, 02775);
       link(noteAtHome(u, p, "note.txt", 0644), p.path, u.other, u.other);
     },
     [](const Users& u, const Place& p, const Outcome& o) {
       expectUsersFile(u, p, o, 0644);
       EXPECT_EQ(kavel_fixture::readFile(p.home + QStringLiteral("/note.txt")), kNote.toUtf8());
       expectOnlyTheFile(p);
     }},
    {"another user's own 0644 file in its place (2775)", true, 022,
     [](const Users& u, const Place& p) {
       makeFolder(p.folder, u.other, u.group, 02775);
       ASSERT_TRUE(kavel_fixture::writeFile(p.path, kNote.toUtf8()));
       chownTo(p.path, u.other, u.other);
       chmodTo(p.path, 0644);
     },
     [](const Users&, const Place& p, const Outcome& o) {
       expectRefused(p, o);
       EXPECT_EQ(kavel_fixture::readFile(p.path), kNote.toUtf8());
       expectOnlyTheFile(p);
     }},
    {"another user's link to where the user has no file yet (2775)", true, 022,
     [](const Users& u, const Place& p) {
       makeFolder(p.folder, u.other, u.group, 02775);
       link(p.home + QStringLiteral("/.profile"), p.path, u.other, u.other);
     },
     [](const Users& u, const Place& p, const Outcome& o) {
       expectUsersFile(u, p, o, 0644);
       EXPECT_EQ(namesIn(p.home), QStringList()) << "nothing made where the link pointed";
     }},
    {"the user's own link to another user's file (0666)", true, 022,
     [](const Users& u, const Place& p) {
       userFolder(u, p.folder);
       const QString theirs = noteAtHome(u, p, "theirs.txt", 0666);
       chownTo(theirs, u.other, u.other);
       link(theirs, p.path, u.user, u.group);
     },
     [](const Users& u, const Place& p, const Outcome& o) {
       expectUsersFile(u, p, o, 0644);  // never the target's mode
       EXPECT_EQ(kavel_fixture::readFile(p.home + QStringLiteral("/theirs.txt")), kNote.toUtf8());
     }},
    {"the user's own link to the user's own file (written through)", false, 022,
     [](const Users& u, const Place& p) {
       userFolder(u, p.folder);
       link(noteAtHome(u, p, "mine.txt", 0640), p.path, u.user, u.group);
     },
     [](const Users&, const Place& p, const Outcome& o) {
       ASSERT_FALSE(o.shown) << o.shown->toStdString();
       const QString mine = p.home + QStringLiteral("/mine.txt");
       EXPECT_EQ(QFileInfo(p.path).symLinkTarget(), mine) << "the link stays";
       EXPECT_TRUE(isWritten(p.path, mine));
       EXPECT_EQ(lstatOf(mine).st_mode & 07777, 0640u);
       expectOnlyTheFile(p);
       EXPECT_EQ(namesIn(p.home), QStringList{QStringLiteral("mine.txt")});
     }},
    {"umask 077", false, 077, [](const Users& u, const Place& p) { userFolder(u, p.folder); },
     [](const Users& u, const Place& p, const Outcome& o) { expectUsersFile(u, p, o, 0600); }},
    {"umask 022", false, 022, [](const Users& u, const Place& p) { userFolder(u, p.folder); },
     [](const Users& u, const Place& p, const Outcome& o) {
       expectUsersFile(u, p, o, 0644);
       expectOnlyTheFile(p);
     }},
    {"an existing 0600 file of the user's", false, 022,
     [](const Users& u, const Place& p) {
       userFolder(u, p.folder);
       ASSERT_TRUE(kavel_fixture::writeFile(p.path, "older"));
       chownTo(p.path, u.user, u.group);
       chmodTo(p.path, 0600);
     },
     [](const Users& u, const Place& p, const Outcome& o) { expectUsersFile(u, p, o, 0600); }},
    {"the user's <name>.part beside it", false, 022,
     [](const Users& u, const Place& p) {
       userFolder(u, p.folder);
       ASSERT_TRUE(kavel_fixture::writeFile(p.path + QStringLiteral(".part"), "the user's own"));
     },
     [](const Users& u, const Place& p, const Outcome& o) {
       expectUsersFile(u, p, o, 0644);
       EXPECT_EQ(kavel_fixture::readFile(p.path + QStringLiteral(".part")), QByteArray("the user's own"));
       EXPECT_EQ(namesIn(p.folder),
                 (QStringList{QFileInfo(p.path).fileName(), QFileInfo(p.path).fileName() + ".part"}));
     }},
};

QStringList childLines(QProcess& child) {
  QStringList lines;
  for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n'))
    if (line.startsWith(QLatin1String("JOB "))) lines << line.mid(4);
  return lines;
}

}  // namespace

// Every row, for each of the three files, with the temporary file unnamed and named.
TEST(WrittenFiles, TheOneWriterAgainstAUsersFolders) {
  const Users users;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  chmodTo(dir.path(), 0755);  // the child, another uid, finds its way in
  struct Job {
    const Row* row;
    Place place;
    const char* temporaries;
  };
  std::vector<Job> jobs;
  QStringList skipped;
  QByteArray list;
  int n = 0;
  for (const Row& row : kRows) {
    if (row.needsAnotherUser && !users.asRoot) {
      skipped << QString::fromLatin1(row.name);
      continue;
    }
    for (const char* temporaries : {"unnamed", "named"}) {
      for (const char* kind : kKinds) {
        const QString base = dir.path() + QLatin1Char('/') + QString::number(n++);
        const Place place{base + QStringLiteral("/folder"), base + QStringLiteral("/home"),
                          base + QStringLiteral("/folder/Line 3-14-05-09 02-03-2024") + QLatin1String(kind)};
        ASSERT_TRUE(QDir().mkpath(place.home));
        chownTo(base, users.user, users.group);
        chownTo(place.home, users.user, users.group);
        row.prepare(users, place);
        jobs.push_back({&row, place, temporaries});
        list +=
            QByteArray::number(row.umask, 8) + ' ' + temporaries + ' ' + QFile::encodeName(place.path) + '\n';
      }
    }
  }
  const QString jobsFile = dir.path() + QStringLiteral("/jobs");
  ASSERT_TRUE(kavel_fixture::writeFile(jobsFile, list));
  chmodTo(jobsFile, 0644);

  // The spreadsheet's frame is made in a scratch folder the user can write.
  const QString scratch = dir.path() + QStringLiteral("/scratch");
  ASSERT_TRUE(QDir().mkpath(scratch));
  chownTo(scratch, users.user, users.group);

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), scratch);
  env.insert(QString::fromLatin1(kJobsVariable), QString::number(users.user) + QLatin1Char('|') +
                                                     QString::number(users.group) + QLatin1Char('|') +
                                                     jobsFile);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=WrittenFiles.WriterChild")});
  ASSERT_TRUE(child.waitForFinished(300000));
  const QStringList results = childLines(child);
  ASSERT_EQ(child.exitCode(), 0);
  ASSERT_EQ(results.size(), static_cast<qsizetype>(jobs.size()));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    SCOPED_TRACE(std::string(job.row->name) + ", " + job.temporaries + " temporary, " +
                 QFileInfo(job.place.path).suffix().toStdString());
    Outcome outcome;
    if (results[static_cast<qsizetype>(i)] != QLatin1String("ok"))
      outcome.shown = results[static_cast<qsizetype>(i)];
    job.row->check(users, job.place, outcome);
  }
  if (!skipped.isEmpty())
    GTEST_SKIP() << "not root, so no second user to plant a file: skipped "
                 << skipped.join(QStringLiteral("; ")).toStdString();
}

// The child side of the kill below: writes the file it is given and is killed just before the rename.
TEST(WrittenFiles, KilledWriterChild) {
  const QStringList args = QString::fromLocal8Bit(qgetenv(kKillVariable)).split(QLatin1Char('|'));
  if (args.size() != 2) GTEST_SKIP() << "run by AKillBeforeTheRenameLeavesTheUsersFileAndNoTemporaryFile";
  const bool named = args[0] == QLatin1String("named");
  FileWriter::setFault([named](const QString&, FileWriter::Step step) {
    if (step == FileWriter::Step::rename) ::raise(SIGKILL);
    return named && step == FileWriter::Step::unnamed ? EOPNOTSUPP : 0;
  });
  PdfService::init();
  writeAs(args[1], decodedTest(30));
  ADD_FAILURE() << "the write went past its rename";
}

// A write killed just before its rename leaves the user's file at that place as it was, and no
// temporary file: the unnamed one goes with the process; a named one (where the file system has no
// unnamed files) is removed by the next write into that folder, and nothing of the user's with it.
TEST(WrittenFiles, AKillBeforeTheRenameLeavesTheUsersFileAndNoTemporaryFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PdfService::init();
  for (const char* kind : kKinds) {
    for (const char* mode : {"unnamed", "named"}) {
      SCOPED_TRACE(std::string(kind) + " " + mode);
      const QString folder = dir.path() + QLatin1Char('/') + QLatin1String(mode) + QLatin1String(kind);
      ASSERT_TRUE(QDir().mkpath(folder));
      const QString path = folder + QStringLiteral("/out") + QLatin1String(kind);
      ASSERT_TRUE(kavel_fixture::writeFile(path, "the user's own"));
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QString::fromLatin1(kKillVariable), QLatin1String(mode) + QLatin1Char('|') + path);
      child.setProcessEnvironment(env);
      child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=WrittenFiles.KilledWriterChild")});
      ASSERT_TRUE(child.waitForFinished(120000));
      ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
      EXPECT_EQ(kavel_fixture::readFile(path), QByteArray("the user's own"));
      const QStringList left = namesIn(folder);
      if (QLatin1String(mode) == QLatin1String("unnamed")) {
        EXPECT_EQ(left, QStringList{QFileInfo(path).fileName()});
      } else {
        ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();  // the killed write's file
        EXPECT_TRUE(FileWriter::isTemporaryName(left[0].toStdString())) << left[0].toStdString();
      }
      // The next write there removes what a killed one left, and nothing of the user's.
      const QString lookalike = folder + QStringLiteral("/.quorvel-notours.tmp");
      ASSERT_TRUE(kavel_fixture::writeFile(lookalike, "the user's own"));
      ASSERT_FALSE(writeAs(folder + QStringLiteral("/next") + QLatin1String(kind), decodedTest(3)));
      EXPECT_EQ(namesIn(folder),
                (QStringList{QStringLiteral(".quorvel-notours.tmp"),
                             QStringLiteral("next") + QLatin1String(kind), QFileInfo(path).fileName()}));
      EXPECT_EQ(kavel_fixture::readFile(path), QByteArray("the user's own"));
    }
  }
}
