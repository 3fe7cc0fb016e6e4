/*
 * Moves a window according to the size it has at the call, so callers size it first; without any
 * screen it stays put.
 */
#include "util/Fenetre_Place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void Fenetre_Place(QWidget& fenetre) {
  const QScreen* ecran = fenetre.screen() ? fenetre.screen() : QGuiApplication::primaryScreen();
  if (!ecran) return;
  const QRect surface = ecran->geometry();
  // The screen's origin counts on a second screen: with x = 1920 and a width of 1920, a window 420
  // wide goes to 1920 + 750 = 2670.
  fenetre.move(surface.x() + (surface.width() - fenetre.width()) / 2,
               surface.y() + (surface.height() - fenetre.height()) / 2);
}
