#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// The fields of one open form register here; validating the key runs every live field's validator,
// so each shows its message, and answers whether all passed.
class FormKey {
 public:
  void add(QObject* owner, std::function<bool()> validate) {
    fields_.push_back({owner, std::move(validate)});
  }
  bool validate() {
    std::erase_if(fields_, [](const Field& f) { return f.owner.isNull(); });
    bool ok = true;
    for (auto& f : fields_) ok = f.validate() && ok;
    return ok;
  }
  void clear() { fields_.clear(); }

 private:
  struct Field {
    QPointer<QObject> owner;
    std::function<bool()> validate;
  };
  std::vector<Field> fields_;
};
