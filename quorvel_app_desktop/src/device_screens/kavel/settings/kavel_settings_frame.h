#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QVBoxLayout;
class QStackedLayout;
class KavelCubit;
struct KavelState;

namespace kavel_settings {

// The scrolling column of a settings page: its title and the row of the section heading and Save
// (no Save when onSave is empty). Returns the column the page adds its tiles to.
QVBoxLayout* settingsColumn(QWidget* page, const QString& title, const QString& section,
                            const QString& saveText, std::function<void()> onSave);

// The centred notice that replaces a settings page.
QWidget* emptyMessage(const QString& text, QWidget* parent);

// Shows the empty notice, the loading page (index 1) or, returning true, the form page of a settings
// stack for this state.
bool showsForm(QStackedLayout* stack, QWidget* empty, const KavelState& state);

// The letters and digits an instrument's names are made of.
bool isNameCharacter(QChar c);

}  // namespace kavel_settings

// The frame the instrument's settings pages share: the empty notice, the loading page or the form, as
// each state of the holder says. The form is built at the first state with an instrument and refreshed
// from every state after it.
class KavelSettingsFrame : public QWidget {
  Q_OBJECT
 public:
  bool showsEmptyMessage() const;

 protected:
  KavelSettingsFrame(std::shared_ptr<KavelCubit> cubit, const QString& emptyText, QWidget* parent);
  // The derived page's last step of construction: follows the holder from its current state on.
  void startListening();
  // Builds form_, with formColumn, from the first state that has an instrument.
  virtual void buildForm(const KavelState& state) = 0;
  // Shows a state's values in the built form.
  virtual void refresh(const KavelState& state) = 0;
  // form_ with the page's title, section heading and Save; returns the column its tiles go in.
  QVBoxLayout* formColumn(const QString& title, const QString& section, const QString& saveText,
                          std::function<void()> onSave);
  // One tile of the column: title, grey subtitle and the control at the right.
  void addTile(QVBoxLayout* column, const QString& title, const QString& subtitle, QWidget* control);

  std::shared_ptr<KavelCubit> cubit_;
  QWidget* form_ = nullptr;

 private:
  void onState(const KavelState& state);
  QStackedLayout* stack_ = nullptr;
  QWidget* empty_ = nullptr;
};
