/*
 * Declares the form view of the general settings and the page widget that wraps it. The view gets
 * its life cycle from KavelSettingsFrame and fills in two steps, buildForm for creating the
 * controls and refresh for updating them.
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
class CustomToggleComponent;
class CustomBrightnessSlider;

// The instrument's general settings: name, PIN, display language, screen and inactivity times,
// brightness and theme, all edits going into the state holder's edited copy until Save.
class KavelSettingSystemView : public KavelSettingsFrame {
  Q_OBJECT
 public:
  explicit KavelSettingSystemView(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  ~KavelSettingSystemView() override;

  // This and the accessors below return null until buildForm has created the controls.
  CustomTextFormField* nameField() const { return name_; }
  CustomBrightnessSlider* brightnessSlider() const { return brightness_; }
  CustomToggleComponent* themeToggle() const { return theme_; }
  CustomIntDropdown* screenTimeout() const { return screen_; }
  CustomIntDropdown* inactivityTimeout() const { return inactivity_; }
  QWidget* languageDropdown() const { return language_; }
  // Hands the name field's current text to the cubit before it starts the save.
  void pressSave();
  void pressChangePassword();

 protected:
  void buildForm(const KavelState& state) override;
  void refresh(const KavelState& state) override;

 private:
  // A QPointer, since the validator held by the cubit and pressSave both test whether the field
  // still exists.
  QPointer<CustomTextFormField> name_;
  // Holds a CustomLanguageDropdown; refresh casts it back to that type.
  QWidget* language_ = nullptr;
  CustomIntDropdown* screen_ = nullptr;
  CustomIntDropdown* inactivity_ = nullptr;
  CustomBrightnessSlider* brightness_ = nullptr;
  CustomToggleComponent* theme_ = nullptr;
};

// The route page of "/devices/kavel/settings-system".
class KavelSettingsSystemPage : public QWidget {
  Q_OBJECT
 public:
  explicit KavelSettingsSystemPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  KavelSettingSystemView* view() const { return view_; }

 private:
  // Set in the constructor and owned through the Qt parent.
  KavelSettingSystemView* view_;
};
