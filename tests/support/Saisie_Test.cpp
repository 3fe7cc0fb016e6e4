#include "Saisie_Test.h"

#include "util/MedOutil.h"

#include <QLineEdit>
#include <QTest>

void Tape(QLineEdit* champ, const std::string& texte) {
  QTest::keyClick(champ, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(champ, Qt::Key_Delete);
  // An accented letter comes as a key event carrying its text.
  for (const QChar c : Texte_Qt(texte)) {
    if (c.unicode() < 128)
      QTest::keyClick(champ, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, champ, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}
