#pragma once

#include <QWidget>

#include <memory>

class AppStatusCubit;
class QVBoxLayout;

// "/status/notice": the notice that keeps the user from the ordinary pages (update, maintenance, offline).
class AppStatusNoticeView : public QWidget {
  Q_OBJECT
 public:
  explicit AppStatusNoticeView(std::shared_ptr<AppStatusCubit> cubit, QWidget* parent = nullptr);

  // Shown texts in order (title, subtitle, descriptions), for checks.
  QStringList shownTexts() const;
  bool hasDownloadButton() const;
  void pressDownload();

 private:
  void rebuild();

  std::shared_ptr<AppStatusCubit> cubit_;
  QWidget* column_ = nullptr;
  QVBoxLayout* columnLayout_ = nullptr;
  QWidget* download_ = nullptr;
};
