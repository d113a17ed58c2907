#pragma once

#include <QCursor>
#include <QGuiApplication>

// Shows the busy pointer while work holds the interface thread (set at once, before the work starts);
// the pointer before it comes back when the guard goes.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor)); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};
