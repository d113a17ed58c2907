#pragma once

#include "account_screens/account/pages/account_page_parts.h"
#include "shared_ui/components/fields/custom_text_form_field.h"

#include <QPointer>

#include <optional>
#include <vector>

// The frame the three editable account tables share: a working list of rows taken from the holder
// once, each row shown as text or, while edited, as fields; confirm, cancel and delete per row.
class AccountTablePage : public AccountPageBase {
  Q_OBJECT
 public:
  struct Column {
    QString title;
    std::function<std::optional<QString>(const QString&)> validator;
    std::vector<TextInputFormatter> formatters;
    std::optional<int> maxLength;
  };
  // One row's edit state: the typed texts, whether the row is edited and whether it is a saved row.
  struct RowState {
    QStringList typed;
    bool editing = false;
    bool updating = false;
    // Which cells are open; empty while editing means all of them (a new row).
    std::vector<bool> cells;
  };

  AccountTablePage(std::shared_ptr<AccountCubit> cubit, std::function<QString()> title,
                   QWidget* parent = nullptr);

  // The "Add" button.
  virtual void add() = 0;
  // A tap on a saved row's cell opens that cell; -1 opens them all.
  void startEdit(int row, int column = -1);
  virtual void confirm(int row) = 0;
  virtual void cancel(int row) = 0;
  // After the shared delete dialog's "Delete".
  virtual void remove(int row) = 0;
  void confirmDelete(int row);

  std::vector<RowState> rows;
  QWidget* cellField(int row, int column) const;

 protected:
  void build(QVBoxLayout* body, const AccountState& state) override;
  void setup(std::vector<Column> columns, QString emptyText, QString addText);
  virtual QStringList valuesOf(int row) const = 0;
  virtual int size() const = 0;
  virtual bool canEditSaved() const { return true; }
  virtual bool hasRowCancel() const { return true; }
  virtual void addExtraButtons(class QHBoxLayout* bar) { (void)bar; }
  // Validates the open fields of a row so each shows its message.
  void showRowMessages(int row);
  // Gives the keyboard to a cell's field once its row is on screen (an opened cell, a new row's first).
  void focusCell(int row, int column);

  std::vector<Column> columns_;
  QString emptyText_;
  QString addText_;

 private:
  std::vector<std::vector<QPointer<CustomTextFormField>>> fields_;
};

// "/account/evaluators".
class EvaluatorsPage : public AccountTablePage {
  Q_OBJECT
 public:
  explicit EvaluatorsPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);
  void add() override;
  void confirm(int row) override;
  void cancel(int row) override;
  void remove(int row) override;
  std::vector<EvaluatorModel> evaluators;

 protected:
  QStringList valuesOf(int row) const override;
  int size() const override { return static_cast<int>(evaluators.size()); }
};

// "/account/analyzed-companies".
class AnalyzedCompaniesPage : public AccountTablePage {
  Q_OBJECT
 public:
  explicit AnalyzedCompaniesPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);
  void add() override;
  void confirm(int row) override;
  void cancel(int row) override;
  void remove(int row) override;
  std::vector<AnalyzedCompanyModel> analyzedCompanies;

 protected:
  QStringList valuesOf(int row) const override;
  int size() const override { return static_cast<int>(analyzedCompanies.size()); }
};

// "/account/authorization": up to five accounts given access to this account's instruments.
class AuthorizationPage : public AccountTablePage {
  Q_OBJECT
 public:
  static constexpr int kMaxAuthorizations = 5;
  explicit AuthorizationPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);
  void add() override;
  void confirm(int row) override;
  void cancel(int row) override;
  void remove(int row) override;
  // The page's "Cancel": drops the rows not granted.
  void cancelUngranted();
  std::vector<AuthorizationModel> authorizationsGiven;
  QCoro::Task<> confirmAsync(int row);
  QCoro::Task<> removeAsync(int row);

 protected:
  QStringList valuesOf(int row) const override;
  int size() const override { return static_cast<int>(authorizationsGiven.size()); }
  bool hasRowCancel() const override { return false; }
  bool canEditSaved() const override { return false; }
  void addExtraButtons(QHBoxLayout* bar) override;
};
