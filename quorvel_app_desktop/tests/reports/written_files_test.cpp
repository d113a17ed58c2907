// The one writer against what a user's folders hold, for the three files a user writes out of a test:
// a CSV, a spreadsheet and a PDF. Another user's links in a sticky and in a group-writable folder,
// the user's own link, the umask, an existing private file, a folder swapped for a link while the
// file is written, a system without /proc, a leftover another process holds, a kill before the rename.
//
// The files are written by a child process as "the user": as root the child takes the uid 65534
// (nobody) and the parent, as another user, plants what that user would; without root the child
// is this user and the rows that need another user are skipped.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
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

// The link another user planted beside a folder, which the swap puts in the folder's place.
QString plantedBeside(const QString& folder) { return QFileInfo(folder).path() + QStringLiteral("/planted"); }
QString asideOf(const QString& folder) { return folder + QStringLiteral(".aside"); }

// What the child does through the writer's seam while it writes `path`: named temporaries (as where
// the file system has no unnamed files), and the job's action: "swap" puts the planted link in the
// folder's place once the writer has resolved it, "probe" notes any temporary file that others may
// read just before the rename.
void setChildSeam(const QString& path, bool named, const QString& action, QString* readableTemporary) {
  auto swapped = std::make_shared<bool>(false);
  FileWriter::setFault([=](const QString& written, FileWriter::Step step) {
    if (step == FileWriter::Step::unnamed) return named ? EOPNOTSUPP : 0;
    if (written != path) return 0;
    const QString folder = QFileInfo(path).path();
    if (step == FileWriter::Step::write && action == QLatin1String("swap") && !*swapped) {
      *swapped = true;
      EXPECT_EQ(
          ::rename(QFile::encodeName(folder).constData(), QFile::encodeName(asideOf(folder)).constData()), 0);
      EXPECT_EQ(::rename(QFile::encodeName(plantedBeside(folder)).constData(),
                         QFile::encodeName(folder).constData()),
                0);
    }
    if (step == FileWriter::Step::rename && action == QLatin1String("probe")) {
      for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        struct stat st {};
        if (FileWriter::isTemporaryName(name.toStdString()) &&
            ::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) == 0 &&
            (st.st_mode & 077) != 0)
          *readableTemporary =
              QStringLiteral("temporary file readable by others: ") + QString::number(st.st_mode & 0777, 8);
      }
    }
    return 0;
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

// The child: runs the jobs of the file it is given, one a line ("<umask> <named|unnamed> <action>
// <path>"), as the user it is given (where /proc is not mounted when told so), and prints one line
// per job: "ok" or the text shown.
TEST(WrittenFiles, WriterChild) {
  const QStringList args = QString::fromLocal8Bit(qgetenv(kJobsVariable)).split(QLatin1Char('|'));
  if (args.size() != 4) GTEST_SKIP() << "run by TheOneWriterAgainstAUsersFolders";
  const uid_t uid = args[0].toUInt();
  const gid_t gid = args[1].toUInt();
  if (args[3] == QLatin1String("noproc")) {
    // A mount namespace of this child's own, so that /proc goes for it alone.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::umount2("/proc", MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_NE(::access("/proc/self/fd", F_OK), 0) << "/proc is still there";
  }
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
    const QString path = parts.mid(3).join(QLatin1Char(' '));
    QString readableTemporary;
    setChildSeam(path, parts[1] == QLatin1String("named"), parts[2], &readableTemporary);
    auto shown = writeAs(path, test);
    if (!readableTemporary.isEmpty()) shown = readableTemporary;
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
// and what must hold afterwards; what the child does while it writes (see setChildSeam), and
// whether it writes without /proc (which needs root to take away).
struct Row {
  const char* name;
  bool needsAnotherUser;
  mode_t umask;
  std::function<void(const Users&, const Place&)> prepare;
  std::function<void(const Users&, const Place&, const Outcome&)> check;
  const char* action = "-";
  bool withoutProc = false;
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

// A leftover temporary of the user's, holding the user's bytes, that another process keeps open
// and locked while the user writes; the descriptor by folder.
std::map<QString, int>& heldLeftovers() {
  static std::map<QString, int> held;
  return held;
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
    {"a team folder of another user's swapped for a link to the user's folder during the write (2775)", true,
     022,
     [](const Users& u, const Place& p) {
       makeFolder(p.folder, u.other, u.group, 02775);
       noteAtHome(u, p, QFileInfo(p.path).fileName().toUtf8().constData(), 0644);
       link(p.home, plantedBeside(p.folder), u.other, u.other);
     },
     [](const Users& u, const Place& p, const Outcome& o) {
       const QString name = QFileInfo(p.path).fileName();
       // The file is where the folder the user chose went, whole; the user's own file is untouched.
       expectUsersFile(u, {asideOf(p.folder), p.home, asideOf(p.folder) + QLatin1Char('/') + name}, o, 0644);
       EXPECT_EQ(namesIn(asideOf(p.folder)), QStringList{name})
           << "no temporary left in the other user's folder";
       EXPECT_EQ(kavel_fixture::readFile(p.home + QLatin1Char('/') + name), kNote.toUtf8());
       EXPECT_EQ(namesIn(p.home), QStringList{name});
     },
     "swap"},
    {"another user's link in place of the folder (2775 above it)", true, 022,
     [](const Users& u, const Place& p) {
       noteAtHome(u, p, QFileInfo(p.path).fileName().toUtf8().constData(), 0644);
       makeFolder(QFileInfo(p.folder).path(), u.user, u.group, 02775);
       link(p.home, p.folder, u.other, u.other);
     },
     [](const Users&, const Place& p, const Outcome& o) {
       expectRefused(p, o);
       EXPECT_EQ(kavel_fixture::readFile(p.home + QLatin1Char('/') + QFileInfo(p.path).fileName()),
                 kNote.toUtf8());
       EXPECT_EQ(namesIn(p.home), QStringList{QFileInfo(p.path).fileName()});
     }},
    {"the temporary file while it is written (umask 022)", false, 022,
     [](const Users& u, const Place& p) { userFolder(u, p.folder); },
     [](const Users& u, const Place& p, const Outcome& o) {
       expectUsersFile(u, p, o, 0644);
       expectOnlyTheFile(p);
     },
     "probe"},
    {"a leftover temporary of the user's that another user holds locked", true, 022,
     [](const Users& u, const Place& p) {
       userFolder(u, p.folder);
       const QString leftover = p.folder + QStringLiteral("/.quorvel-0123456789abcdef.tmp");
       ASSERT_TRUE(kavel_fixture::writeFile(leftover, kNote.toUtf8()));
       chownTo(leftover, u.user, u.group);
       chmodTo(leftover, 0644);
       const int fd = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_CLOEXEC);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::flock(fd, LOCK_SH), 0);
       heldLeftovers()[p.folder] = fd;
     },
     [](const Users& u, const Place& p, const Outcome& o) {
       const int fd = heldLeftovers()[p.folder];
       expectUsersFile(u, p, o, 0644);
       expectOnlyTheFile(p);
       struct stat st {};
       ASSERT_EQ(::fstat(fd, &st), 0);
       EXPECT_EQ(st.st_size, 0) << "the holder still reads the user's bytes";
       ::close(fd);
     }},
    {"without /proc (umask 022)", false, 022, [](const Users& u, const Place& p) { userFolder(u, p.folder); },
     [](const Users& u, const Place& p, const Outcome& o) {
       expectUsersFile(u, p, o, 0644);
       expectOnlyTheFile(p);
     },
     "-", true},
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
  // With /proc and without: one child each.
  std::vector<Job> jobs[2];
  QByteArray lists[2];
  QStringList skipped;
  int n = 0;
  for (const Row& row : kRows) {
    if ((row.needsAnotherUser || row.withoutProc) && !users.asRoot) {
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
        jobs[row.withoutProc].push_back({&row, place, temporaries});
        lists[row.withoutProc] += QByteArray::number(row.umask, 8) + ' ' + temporaries + ' ' + row.action +
                                  ' ' + QFile::encodeName(place.path) + '\n';
      }
    }
  }

  // The spreadsheet's frame is made in a scratch folder the user can write.
  const QString scratch = dir.path() + QStringLiteral("/scratch");
  ASSERT_TRUE(QDir().mkpath(scratch));
  chownTo(scratch, users.user, users.group);

  for (const bool withoutProc : {false, true}) {
    if (jobs[withoutProc].empty()) continue;
    const QString jobsFile =
        dir.path() + (withoutProc ? QStringLiteral("/jobs-noproc") : QStringLiteral("/jobs"));
    ASSERT_TRUE(kavel_fixture::writeFile(jobsFile, lists[withoutProc]));
    chmodTo(jobsFile, 0644);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), scratch);
    env.insert(QString::fromLatin1(kJobsVariable),
               QString::number(users.user) + QLatin1Char('|') + QString::number(users.group) +
                   QLatin1Char('|') + jobsFile + QLatin1Char('|') +
                   (withoutProc ? QStringLiteral("noproc") : QStringLiteral("proc")));
    if (withoutProc) {
      // The leak check reads the process's threads from /proc at exit: a child without it has none to read.
      const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
      env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) +
                                                     QStringLiteral("detect_leaks=0"));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WrittenFiles.WriterChild")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QStringList results = childLines(child);
    ASSERT_EQ(child.exitCode(), 0);
    ASSERT_EQ(results.size(), static_cast<qsizetype>(jobs[withoutProc].size()));
    for (std::size_t i = 0; i < jobs[withoutProc].size(); ++i) {
      const Job& job = jobs[withoutProc][i];
      SCOPED_TRACE(std::string(job.row->name) + ", " + job.temporaries + " temporary, " +
                   QFileInfo(job.place.path).suffix().toStdString());
      Outcome outcome;
      if (results[static_cast<qsizetype>(i)] != QLatin1String("ok"))
        outcome.shown = results[static_cast<qsizetype>(i)];
      job.row->check(users, job.place, outcome);
    }
  }
  if (!skipped.isEmpty())
    GTEST_SKIP() << "not root, so no second user to plant a file and no /proc to take away: skipped "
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
