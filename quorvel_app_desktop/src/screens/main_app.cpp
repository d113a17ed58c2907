/*
 * Builds the main window and ties navigation to it: the router works on the outlet, and a port
 * over that router is registered with NavigationController. The constructor opens no route;
 * start() does that, and initializeWindowsConfiguration() sizes and shows the window.
 */
#include "screens/main_app.h"

#include "framework/router_outlet.h"
#include "shared_ui/styles/app_colors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

MainApp::MainApp(std::unique_ptr<framework::Module> root, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mainApp"));
  setWindowFlag(Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  outlet_ = new framework::RouterOutlet(this);
  layout->addWidget(outlet_);
  // The router takes over the root module but gets the outlet as a plain pointer; the outlet stays
  // a child of this widget.
  router_ = std::make_unique<framework::Router>(std::move(root), outlet_);
  port_ = std::make_unique<FrameworkRouterPort>(*router_);
  NavigationController::setRouter(port_.get());
}

void MainApp::start() { router_->navigate(kInitialRoute); }

MainApp::~MainApp() {
  // Unregistered first, because port_ dies with the window. The router then goes while outlet_
  // still exists, since child widgets are deleted later, by the QWidget destructor.
  NavigationController::setRouter(nullptr);
  router_.reset();
}

void MainApp::initializeWindowsConfiguration() {
  setMinimumSize(1280, 720);
  resize(1280, 720);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // With an available area of 1920 x 1040 at (0, 0) the centre is (959, 519), so the window
    // moves to (319, 159).
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  setWindowTitle(kTitle);
  showMaximized();
}

void MainApp::applyTheme() {
  QApplication::setApplicationDisplayName(kTitle);
  QFont font(QStringLiteral("SF Pro Display"));
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
  QPalette p;
  p.setColor(QPalette::Window, AppColors::background);
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, AppColors::panel);
  p.setColor(QPalette::AlternateBase, AppColors::panelDark);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, AppColors::panel);
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::Highlight, AppColors::accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0xE0, 0xE0, 0xE0));
  p.setColor(QPalette::ToolTipText, QColor(0x22, 0x22, 0x22));
  p.setColor(QPalette::PlaceholderText, AppColors::grey);
  QApplication::setPalette(p);
}
