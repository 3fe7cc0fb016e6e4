// Places a window of the address-book unit and of the question dialog.
#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Puts the window in the middle of its screen: left = (screen width - window width) / 2,
// top = (screen height - window height) / 2, whatever window it was opened from.
inline void Fenetre_Place(QWidget& fenetre) {
  const QScreen* ecran = fenetre.screen() ? fenetre.screen() : QGuiApplication::primaryScreen();
  if (!ecran) return;
  const QRect surface = ecran->geometry();
  fenetre.move(surface.x() + (surface.width() - fenetre.width()) / 2,
               surface.y() + (surface.height() - fenetre.height()) / 2);
}

}  // namespace
