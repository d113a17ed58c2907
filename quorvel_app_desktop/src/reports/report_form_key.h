#pragma once

#include <functional>

// Identifies one form of the report wizard while it is on screen and validates it: every field shows
// its message and the result is true only when all pass.
class ReportFormKey {
 public:
  // Called by the form when it is shown; `validate` runs its fields' validators.
  void attach(const void* form, std::function<bool()> validate) {
    form_ = form;
    validate_ = std::move(validate);
  }
  // Called by the form when it goes; a later form may already have attached itself.
  void detach(const void* form) {
    if (form_ != form) return;
    form_ = nullptr;
    validate_ = nullptr;
  }
  bool hasState() const { return form_ != nullptr && static_cast<bool>(validate_); }
  bool validate() const { return hasState() ? validate_() : false; }

 private:
  const void* form_ = nullptr;
  std::function<bool()> validate_;
};
