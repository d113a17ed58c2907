#pragma once

#include <QString>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/helpers/app_helper.h"
#include "platform/services/shared_pref_service.h"
#include "zorp_exception/models/response_status_model.h"
#include "zorp_exception/zorp_exception.h"

// A per-user list of records kept as one JSON array in the local settings. The evaluator and the
// analysed-company lists share everything but the record type and which fields must be filled in.
// Record needs toJson(), static fromJson(map) and an `id` text.
template <typename Record>
class RecordListService {
 public:
  virtual ~RecordListService() = default;

  const std::vector<Record>& records() const { return records_; }

  ResponseStatusModel create(const Record& record) {
    if (!isComplete(record)) return refuse();
    records_.insert(records_.begin(), record);
    return saveAndShow();
  }

  ResponseStatusModel update(const Record& record) {
    if (!isComplete(record)) return refuse();
    auto it =
        std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.id == record.id; });
    if (it == records_.end()) return refuse();
    *it = record;
    return saveAndShow();
  }

  ResponseStatusModel delete_(const Record& record) {
    std::erase_if(records_, [&](const Record& r) { return r.id == record.id; });
    return saveAndShow();
  }

  // A cancelled edit of a stored row drops every incomplete row; a cancelled new row drops that row. A
  // cancel is no change the user made: it is saved only when it dropped something, and said only when
  // that save failed.
  ResponseStatusModel cancel(const Record& record, bool isEditing, bool isUpdating) {
    const std::size_t dropped =
        isEditing && isUpdating ? std::erase_if(records_, [this](const Record& r) { return !isComplete(r); })
                                : std::erase_if(records_, [&](const Record& r) { return r.id == record.id; });
    if (dropped == 0) return {};
    ResponseStatusModel result = save();
    if (result.isFailed()) NotificationController::alert({.response = result});
    return result;
  }

 protected:
  RecordListService(SharedPrefService& prefs, QString key) : prefs_(prefs), key_(std::move(key)) {}

  virtual bool isComplete(const Record& record) const = 0;

  static bool hasMinLength(const QString& text) { return text.size() >= 3; }

  // Replaces the list with the stored one; unreadable entries are skipped, an unreadable list leaves
  // it empty. Returns whether the stored list was empty.
  bool loadStored() {
    records_ = {};
    nlohmann::ordered_json stored;
    try {
      stored = prefs_.getList(key_);
    } catch (...) {
      ZorpException::handle(std::current_exception());
      return false;
    }
    if (stored.empty()) return true;
    for (const auto& entry : stored) {
      if (!entry.is_object()) continue;
      try {
        records_.push_back(Record::fromJson(entry));
      } catch (...) {
        ZorpException::handle(std::current_exception());
      }
    }
    return false;
  }

  ResponseStatusModel save() {
    try {
      auto list = nlohmann::ordered_json::array();
      for (const Record& r : records_) list.push_back(r.toJson());
      prefs_.saveList(list, key_);
      return {};
    } catch (...) {
      return ZorpException::handle(std::current_exception());
    }
  }

 private:
  static ResponseStatusModel refuse() {
    AppHelper::displayAlertError(t().validator.validatorHelper.emptyData);
    return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  }

  ResponseStatusModel saveAndShow() {
    ResponseStatusModel result = save();
    NotificationController::alert({.response = result});
    return result;
  }

  SharedPrefService& prefs_;
  QString key_;
  std::vector<Record> records_;
};
