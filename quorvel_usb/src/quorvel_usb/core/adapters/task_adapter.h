#pragma once

#include "quorvel_usb/domain/models/usb_task_model.h"

class TaskAdapter {
 public:
  // Keeps the map in data and takes "step", "max_steps" (integers) and "percentage" (real) from it; a
  // missing key keeps the task's value.
  static void processArgumentsFromMap(UsbTaskModel& task, const quorvel_usb::Json& map) {
    task.data = map;
    if (auto it = map.find("step"); it != map.end() && it->is_number_integer()) {
      task.step = it->get<std::int64_t>();
    }
    if (auto it = map.find("max_steps"); it != map.end() && it->is_number_integer()) {
      task.totalSteps = it->get<std::int64_t>();
    }
    if (auto it = map.find("percentage"); it != map.end() && it->is_number()) {
      task.percentage = it->get<double>();
    }
  }
};
