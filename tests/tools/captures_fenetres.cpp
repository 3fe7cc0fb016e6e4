// Shows each window of the program with sample contents and saves a picture of it taken from
// the screen: captures_fenetres <folder>. Meant for a real X server (scripts/screenshots runs
// it under Xvfb); the windows are filled with real key and mouse events.
#include "Saisie_Test.h"
#include "addressbook/Carnet1.h"
#include "hprim/Form_ParamHprim1.h"
#include "hprim/HPRIMSender.h"
#include "mail/Compte.h"
#include "shell/Question.h"
#include "shell/word.h"
#include "util/MedOutil.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>
#include <string>

namespace {

// Waits until the window is on the screen and drawn, then saves the screen's pixels under it.
bool Capture(QWidget& fenetre, const QString& chemin) {
  if (!QTest::qWaitForWindowExposed(&fenetre)) return false;
  // Lets the X server draw what the window sent it.
  QTest::qWait(300);
  const QRect zone = fenetre.frameGeometry();
  const QPixmap image =
      fenetre.screen()->grabWindow(0, zone.x(), zone.y(), zone.width(), zone.height());
  const bool ok = image.save(chemin, "PNG");
  std::cout << chemin.toStdString() << (ok ? "" : " : not written") << '\n';
  return ok;
}

QPoint Rang(const Liste_Carnet& liste, int rang, int x) {
  return {x, liste.visualItemRect(liste.topLevelItem(rang)).center().y()};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: captures_fenetres <folder>\n";
    return 2;
  }
  const QString sortie = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
  QTemporaryDir dossier;
  if (!dossier.isValid()) return 1;
  Dossier_Programme_Definit(Texte_Ansi(dossier.path()) + "/");
  Lignes_Ecrit(
      Dossier_Programme() + "TulmCarnet.txt",
      {"Dr Hélène Martin#h.martin@medecin.mssante.fr#",
       "Dr Jérôme Pérès#jerome.peres@medecin.mssante.fr#",
       "Cabinet Saint-Éloi#secretariat@saint-eloi.fr#", "Dr Amélie Roux#a.roux@medecin.mssante.fr#",
       "Laboratoire Central#labo@central.fr#", "Dr Bernard Lefèvre#b.lefevre@medecin.mssante.fr#"});
  Lignes_Ecrit(
      Dossier_Programme() + "TulmNimbra.ini",
      {"[HPrim NumExp] 751234567", "[HPrim NomExp] Laboratoire Central", "[HPrim Entete] Oui"});
  bool ok = true;

  TForm_Carnet carnet;
  carnet.Selection_Carnet = "h.martin@medecin.mssante.fr";
  carnet.show();
  if (!QTest::qWaitForWindowExposed(&carnet)) return 1;
  QWidget* lignes = carnet.ListView1->viewport();
  QTest::mouseClick(lignes, Qt::LeftButton, {}, Rang(*carnet.ListView1, 4, 5));
  QTest::mouseClick(lignes, Qt::LeftButton, {}, Rang(*carnet.ListView1, 2, 150));
  ok &= Capture(carnet, sortie + "carnet.png");
  QTest::mouseClick(lignes, Qt::LeftButton, {}, Rang(*carnet.ListView1, 1, 150));
  QTest::mouseDClick(lignes, Qt::LeftButton, {}, Rang(*carnet.ListView1, 1, 150));
  ok &= Capture(carnet, sortie + "carnet_saisie.png");
  carnet.Button2->click();
  carnet.hide();

  TQuestion_Form question(carnet);
  question.Question_Label->setText(Texte_Qt("Adresse Mail de votre correspondant ?"));
  question.show();
  Tape(question.Question_Edit, "h.martin@medecin.mssante.fr");
  ok &= Capture(question, sortie + "question.png");
  question.hide();

  THPRIM_Form entete;
  entete.Edit14->setText(Texte_Qt("Dr Hélène Martin"));
  entete.show();
  // Without a window manager nobody gives the window the keyboard: it takes it itself.
  entete.activateWindow();
  if (!QTest::qWaitForWindowActive(&entete)) return 1;
  Tape(entete.Edit2, "DUPONT");
  Tape(entete.Edit3, "Sébastien");
  Tape(entete.Edit4, "12 rue des Lilas");
  Tape(entete.Edit6, "69003 LYON");
  entete.Edit7->setFocus();
  Tape(entete.Edit7, "14071962");
  QTest::keyClick(entete.Edit7, Qt::Key_Tab);
  Tape(entete.Edit8, "1620769123456");
  entete.Edit9->setFocus();
  Tape(entete.Edit9, "2024-118-0042");
  ok &= Capture(entete, sortie + "entete_hprim.png");
  entete.hide();

  TForm_ParamHPrim parametres;
  parametres.show();
  ok &= Capture(parametres, sortie + "parametres_hprim.png");
  parametres.hide();

  // Started without arguments: the main window of the interactive mode.
  TForm1 principale({});
  principale.show();
  ok &= Capture(principale, sortie + "principale.png");

  TCompte_Form compte;
  compte.show();
  compte.activateWindow();
  if (!QTest::qWaitForWindowActive(&compte)) return 1;
  Tape(compte.Edit8, "smtp.laboratoire-central.fr");
  Tape(compte.Edit9, "labo.central");
  Tape(compte.Edit4, "resultats@laboratoire-central.fr");
  ok &= Capture(compte, sortie + "compte.png");
  compte.hide();
  principale.hide();

  Dossier_Programme_Definit({});
  return ok ? 0 : 1;
}
