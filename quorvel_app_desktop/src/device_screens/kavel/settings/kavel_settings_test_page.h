/*
 * Declares the form view of the default test settings and the page widget around it. The view
 * follows the build and refresh steps of KavelSettingsFrame, and its destructor has an effect on
 * the shared cubit.
 */
#pragma once

#include "device_screens/kavel/settings/kavel_settings_frame.h"

#include "device_screens/kavel/kavel_state.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class KavelCubit;
#include "shared_ui/components/fields/custom_text_form_field.h"
class CustomIntDropdown;

// The instrument's default test settings and raw-recording options. Leaving the page discards every
// unsaved edit of the instrument's pages.
class KavelSettingsTestView : public KavelSettingsFrame {
  Q_OBJECT
 public:
  explicit KavelSettingsTestView(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  // Cancels the unsaved edits through the cubit, so deleting the view or its parent is not a
  // neutral act.
  ~KavelSettingsTestView() override;

  // Null until buildForm has run, as are the other control accessors.
  CustomTextFormField* nameField() const { return name_; }
  CustomTextFormField* durationField() const { return duration_; }
  CustomTextFormField* triggerField() const { return trigger_; }
  CustomIntDropdown* delayDropdown() const { return delay_; }
  QWidget* timeWeightDropdown() const { return timeWeight_; }
  QWidget* frequencyWeightDropdown() const { return frequencyWeight_; }
  // Validates the three text fields, shows one warning for those that fail, and calls the save
  // handler.
  void pressSave();

  // "##h:##" as the duration field's mask takes digits.
  static QString durationMask() { return QStringLiteral("##h:##"); }

 protected:
  void buildForm(const KavelState& state) override;
  void refresh(const KavelState& state) override;

 private:
  // QPointers, because the validator attached to the cubit holds copies and must notice when a
  // field is deleted.
  QPointer<CustomTextFormField> name_;
  QPointer<CustomTextFormField> duration_;
  QPointer<CustomTextFormField> trigger_;
  CustomIntDropdown* delay_ = nullptr;
  // This and the next member are cast back to their dropdown types in refresh.
  QWidget* timeWeight_ = nullptr;
  QWidget* frequencyWeight_ = nullptr;
};

// The route page of "/devices/kavel/settings-test".
class KavelSettingsTestPage : public QWidget {
  Q_OBJECT
 public:
  explicit KavelSettingsTestPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  KavelSettingsTestView* view() const { return view_; }

 private:
  KavelSettingsTestView* view_;
};
