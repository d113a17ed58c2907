#pragma once

#include <chrono>
#include <variant>

#include <QString>

// One chart point: x is an elapsed time on time series and a category text on category series.
struct ChartDataModel {
  ChartDataModel(std::chrono::microseconds time, double value) : x(time), y(value) {}
  ChartDataModel(QString category, double value) : x(std::move(category)), y(value) {}

  std::variant<std::chrono::microseconds, QString> x;
  double y = 0.0;

  std::chrono::microseconds time() const {
    const auto* d = std::get_if<std::chrono::microseconds>(&x);
    return d ? *d : std::chrono::microseconds{0};
  }
  QString category() const {
    const auto* s = std::get_if<QString>(&x);
    return s ? *s : QString();
  }
  bool operator==(const ChartDataModel&) const = default;
};
