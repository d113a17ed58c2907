#pragma once

#include <QPointer>
#include <QWidget>

namespace framework {

// The place where the view of the current child route is shown. A view route with children puts
// one outlet into its view; the router fills it.
class RouterOutlet : public QWidget {
  Q_OBJECT
 public:
  explicit RouterOutlet(QWidget* parent = nullptr);

  // Shows view in place of the current one, which is deleted later (it may be running the
  // handler that caused the navigation).
  void setView(QWidget* view, bool fade);
  QWidget* view() const { return view_; }

 private:
  QPointer<QWidget> view_;
};

}  // namespace framework
