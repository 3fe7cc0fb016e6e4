#include "util/Ordre.h"

#include "util/MedOutil.h"

#include <QCollator>
#include <QLocale>

bool Texte_Precede(const std::string& a, const std::string& b) {
  static const QCollator ordre = [] {
    QCollator c{QLocale(QLocale::French, QLocale::France)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return ordre.compare(Texte_Qt(a), Texte_Qt(b)) < 0;
}
