#pragma once

#include <QWidget>

// "/status/loading": the first page of every start, full window, until the user data are known.
class AppStatusLoadingView : public QWidget {
  Q_OBJECT
 public:
  explicit AppStatusLoadingView(QWidget* parent = nullptr);
};
