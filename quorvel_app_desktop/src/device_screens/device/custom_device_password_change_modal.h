#pragma once

#include <QWidget>
#include <functional>

class CustomTextFormField;

// The dialog that sets a new four-digit PIN of the instrument. It checks the entries and hands the new
// PIN to its caller, who writes it and closes the dialog.
class CustomDevicePasswordChangeModal : public QWidget {
  Q_OBJECT
 public:
  CustomDevicePasswordChangeModal(const QString& currentPassword,
                                  std::function<void(const QString&)> onConfirm, QWidget* parent = nullptr);

  // The current PIN as shown: one bullet per character.
  static QString masked(const QString& password) { return QString(password.size(), QChar(0x2022)); }
  // The form check and, when both fields pass, the callback with the confirmation's text.
  void pressUpdate();

  CustomTextFormField* newPasswordField() const { return newField_; }
  CustomTextFormField* confirmField() const { return confirmField_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(const QString&)> onConfirm_;
  CustomTextFormField* newField_;
  CustomTextFormField* confirmField_;
};
