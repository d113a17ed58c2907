#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

// Small pieces the sign-in and status pages share.
namespace auth_parts {

// The thin bar that runs while a call is in progress; it never blocks the page.
QProgressBar* progressBar(QWidget* parent);
QLabel* heading(const QString& text, QWidget* parent, int pointSize = 20);
QLabel* bodyText(const QString& text, QWidget* parent);
// A filled button of the accent colour (or outlined when secondary).
QWidget* button(const QString& title, std::function<void()> onTap, QWidget* parent, bool secondary = false,
                const QString& icon = {}, int width = 0);
// The panel the forms sit on.
QWidget* card(QWidget* parent, int width);
// Puts the card in the middle of the row and leaves the free height below it.
void addCentred(QVBoxLayout* outer, QWidget* card);

}  // namespace auth_parts
