// The address book window driven by mouse and key events, its book file in a fresh program
// folder, its questions and messages answered through the scripted seam.
#include "Saisie_Test.h"
#include "addressbook/Carnet1.h"
#include "addressbook/Carnet_Lignes.h"

#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lignes = std::vector<std::string>;

// Three complete lines, "identity#address#", already in sorted order, so row i of the window is
// element i here. The tests that click by row number rely on that.
const Lignes Trois = {"Alice#alice@x.fr#", "Bob#bob@x.fr#", "Chloé#chloe@x.fr#"};

// Each test has a folder, a scripted interface and a window of its own. A test writes the book
// with Livre and sets Selection_Carnet before Ouvre, because the window reads both while it is
// being shown. It then acts through mouse events and closes the window: Button3 turns the ticks
// into Selection_Carnet, Button4 leaves that string as it was. The book file changes at the
// closing, so Fichier is compared after it.
class Carnet : public testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the folder and the script exist
  // before the window and outlive it.
  Dossier_Test dossier;
  Interface_Script script;
  TForm_Carnet carnet;

  void Livre(const Lignes& lignes) { Lignes_Ecrit(dossier / "TulmCarnet.txt", lignes); }
  Lignes Fichier() const { return Lignes_Lit(dossier / "TulmCarnet.txt"); }

  // A failed ASSERT leaves this helper only, and the calling test goes on. The wait matters
  // because row positions and mouse events need a window that is laid out and on screen.
  void Ouvre() {
    carnet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&carnet));
  }

  // The identities shown, row after row.
  Lignes Rangs() const {
    Lignes rangs;
    for (int i = 0; i < carnet.ListView1->topLevelItemCount(); ++i)
      rangs.push_back(Texte_Ansi(carnet.ListView1->topLevelItem(i)->text(0)));
    return rangs;
  }

  // The tick of each row, in the same order as Rangs, so both lists can be read side by side.
  std::vector<bool> Coches() const {
    std::vector<bool> coches;
    for (int i = 0; i < carnet.ListView1->topLevelItemCount(); ++i)
      coches.push_back(carnet.ListView1->Cochee(i));
    return coches;
  }

  // A point of row `rang` at `x` in the list's coordinates; rang -1 lies below the last row.
  QPoint Point(int rang, int x) const {
    const auto* liste = carnet.ListView1;
    // The list needs at least one row here, since the point is measured from the last one. Three
    // row heights under its bottom edge is well clear of it.
    if (rang < 0) {
      const QRect dernier =
          liste->visualItemRect(liste->topLevelItem(liste->topLevelItemCount() - 1));
      return {x, dernier.bottom() + 3 * Liste_Carnet::Hauteur_Ligne};
    }
    // Only the height comes from the row; x is kept as given, so a test can aim at one exact pixel
    // column.
    return {x, liste->visualItemRect(liste->topLevelItem(rang)).center().y()};
  }

  // The viewport gets the event because it is the widget that receives a scroll area's mouse
  // events, and row rectangles are in its coordinates.
  void Clic(int rang, int x) {
    QTest::mouseClick(carnet.ListView1->viewport(), Qt::LeftButton, {}, Point(rang, x));
  }

  // A double-click as the platform delivers it: press, release, press, double-click, release.
  void Double_Clic(int rang, int x) {
    // The full click comes first, so the window has already reacted to a single click when the
    // double-click arrives. On the tick area the whole sequence must still change the tick once.
    QWidget* surface = carnet.ListView1->viewport();
    QTest::mouseClick(surface, Qt::LeftButton, {}, Point(rang, x));
    QTest::mousePress(surface, Qt::LeftButton, {}, Point(rang, x));
    QTest::mouseDClick(surface, Qt::LeftButton, {}, Point(rang, x));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, Point(rang, x));
  }

  // Opens the "Fichier" menu and picks one of its commands with the mouse.
  void Menu(QAction* commande) {
    // The command is reached through the real menu, so the first entry of the menu bar has to be
    // the one that holds it.
    auto* barre = carnet.findChild<QMenuBar*>();
    QAction* fichier = barre->actions().first();
    QTest::mouseClick(barre, Qt::LeftButton, {}, barre->actionGeometry(fichier).center());
    QMenu* menu = fichier->menu();
    // The popup must be on screen before its entries can be aimed at.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(commande).center());
  }

  void Presse(QPushButton* bouton) { QTest::mouseClick(bouton, Qt::LeftButton); }
};

// ---- Ticking by the mouse -----------------------------------------------------------------

struct Geste {
  // A row number as Point takes it: -1 means below the last row.
  int rang;
  int x;
  // The default lets a simple click be written as {1, 5}.
  bool double_clic = false;
};

// The gestures are played in order on one opening of the window, against the three lines of Trois.
struct Cas_Coche {
  const char* nom;
  std::vector<Geste> gestes;
  std::string selection;  // Selection_Carnet after the bottom "Valider"
};
// Lets googletest print the case by name; without it a failure would show the raw bytes of the
// structure. It must stay in the namespace of the type to be found.
void PrintTo(const Cas_Coche& c, std::ostream* os) { *os << c.nom; }

// Carnet is already a testing::Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class Coche : public Carnet, public testing::WithParamInterface<Cas_Coche> {};

TEST_P(Coche, SelectsTheTickedLines) {
  Livre(Trois);
  Ouvre();
  for (const Geste& g : GetParam().gestes) {
    if (g.double_clic)
      Double_Clic(g.rang, g.x);
    else
      Clic(g.rang, g.x);
  }
  Presse(carnet.Button3);
  EXPECT_FALSE(carnet.isVisible());
  EXPECT_EQ(carnet.Selection_Carnet, GetParam().selection);
}

INSTANTIATE_TEST_SUITE_P(
    Carnet, Coche,
    testing::Values(Cas_Coche{"InsideTheTickArea", {{1, 2}}, "bob@x.fr"},
                    Cas_Coche{"EdgeOfTheTickArea", {{1, 17}}, "bob@x.fr"},
                    Cas_Coche{"JustPastTheTickArea", {{1, 18}}, ""},
                    Cas_Coche{"OnTheText", {{1, 150}}, ""},
                    Cas_Coche{"TwoClicksUntick", {{1, 5}, {1, 5}}, ""},
                    Cas_Coche{"TwoLinesOneSemicolon", {{0, 5}, {2, 5}}, "alice@x.fr;chloe@x.fr"},
                    Cas_Coche{
                        "OrderOfTheLinesNotOfTheClicks", {{2, 5}, {0, 5}}, "alice@x.fr;chloe@x.fr"},
                    Cas_Coche{"DoubleClickTogglesOnce", {{1, 5, true}}, "bob@x.fr"},
                    Cas_Coche{"ClickBelowTheLinesChoosesNoLine", {{1, 150}, {-1, 5}}, ""}),
    [](const testing::TestParamInfo<Cas_Coche>& info) { return std::string(info.param.nom); });

// ---- The opening with an earlier selection ------------------------------------------------

std::string Question_Ajout(const std::string& adresse) {
  // The questions are compared character by character, so the spaces at both ends count.
  return "    Voulez vous ajouter l'Email \" " + adresse + " \" à votre carnet d'adresse ?    ";
}

struct Cas_Ouverture {
  const char* nom;
  Lignes carnet;
  std::string selection;
  // One answer for each question expected, in order.
  std::vector<bool> reponses;
  Lignes questions;
  // In the order of the rows shown, with any accepted address already in its place.
  std::vector<bool> coches;
  Lignes fichier;  // the book file once the window has closed
};
void PrintTo(const Cas_Ouverture& c, std::ostream* os) { *os << c.nom; }

class Ouverture : public Carnet, public testing::WithParamInterface<Cas_Ouverture> {};

TEST_P(Ouverture, TicksAndAddressesOffered) {
  const Cas_Ouverture& c = GetParam();
  Livre(c.carnet);
  carnet.Selection_Carnet = c.selection;
  script.Reponses.assign(c.reponses.begin(), c.reponses.end());
  Ouvre();
  // Checked before any click: the questions are asked during the opening itself.
  EXPECT_EQ(script.Questions, c.questions);
  EXPECT_EQ(Coches(), c.coches);
  // Closing this way writes the book with the accepted additions, yet Selection_Carnet must come
  // out as it went in.
  Presse(carnet.Button4);
  EXPECT_EQ(Fichier(), c.fichier);
  EXPECT_EQ(carnet.Selection_Carnet, c.selection);
}

INSTANTIATE_TEST_SUITE_P(
    Carnet, Ouverture,
    testing::Values(
        Cas_Ouverture{
            "CompleteLineTicked", {"Bob#bob@x.fr#"}, "bob@x.fr", {}, {}, {true}, {"Bob#bob@x.fr#"}},
        Cas_Ouverture{"LineWithoutFinalHashNeverTickedAndOffered",
                      {"Bob#bob@x.fr"},
                      "bob@x.fr",
                      {false},
                      {Question_Ajout("bob@x.fr")},
                      {false},
                      {"Bob#bob@x.fr"}},
        Cas_Ouverture{"AcceptedAdditionTakesItsSortedPlace",
                      {"Bob#bob@x.fr#", "Zoe#zoe@x.fr#"},
                      "jean.dupont@x.fr",
                      {true},
                      {Question_Ajout("jean.dupont@x.fr")},
                      {false, true, false},
                      {"Bob#bob@x.fr#", "jean.dupont#jean.dupont@x.fr#", "Zoe#zoe@x.fr#"}},
        Cas_Ouverture{"AddressWithoutAtSignEmptyIdentity",
                      {"Bob#bob@x.fr#"},
                      "inconnu",
                      {true},
                      {Question_Ajout("inconnu")},
                      {true, false},
                      {"#inconnu#", "Bob#bob@x.fr#"}},
        Cas_Ouverture{"EmptyBookNoQuestion", {}, "bob@x.fr", {}, {}, {}, {}},
        Cas_Ouverture{"StopsAtTheFirstEmptyField",
                      {"Bob#bob@x.fr#"},
                      "a@x.fr;;b@x.fr",
                      {false},
                      {Question_Ajout("a@x.fr")},
                      {false},
                      {"Bob#bob@x.fr#"}}),
    [](const testing::TestParamInfo<Cas_Ouverture>& info) { return std::string(info.param.nom); });

// ---- The book lines -----------------------------------------------------------------------

TEST_F(Carnet, LinesSortedIgnoringCaseAndAccents) {
  // A comparison of bytes would put "Bernard" before "alain" and "Émile" after "zoé". Here É
  // counts as e, so "Émile" comes just before "eric".
  Livre({"zoé#z@x.fr#", "Émile#e@x.fr#", "alain#a@x.fr#", "Bernard#b@x.fr#", "eric#r@x.fr#"});
  Ouvre();
  EXPECT_EQ(Rangs(), (Lignes{"alain", "Bernard", "Émile", "eric", "zoé"}));
}

// The "#" after a short identity must not send it after the longer ones that begin with it.
TEST_F(Carnet, SortedByIdentityThenByAddress) {
  Livre({"Jean-Pierre#jp@x.fr#", "jean paul#paul@x.fr#", "Jean#z@x.fr#", "Jean#a@x.fr#"});
  Ouvre();
  Presse(carnet.Button4);
  EXPECT_EQ(Fichier(), (Lignes{"Jean#a@x.fr#", "Jean#z@x.fr#", "jean paul#paul@x.fr#",
                               "Jean-Pierre#jp@x.fr#"}));
}

TEST_F(Carnet, ANulDoesNotEraseTheRestOfTheBook) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the string; built from a plain literal, the text would stop
  // after "Bob".
  const std::string livre = "Alice#alice@x.fr#\r\nBob\0#bob@x.fr#\r\nChloé#chloe@x.fr#\r\n"s;
  Fichier_Ecrit(dossier / "TulmCarnet.txt", livre);
  Ouvre();
  EXPECT_EQ(Rangs().size(), 3u);
  Presse(carnet.Button4);
  EXPECT_EQ(Fichier_Lit(dossier / "TulmCarnet.txt"), livre);
  // The entry is added at the end as it was given, without a closing "#", and gets its own line
  // ending.
  Carnet_Enregistre("Dan#dan@x.fr");
  EXPECT_EQ(Fichier_Lit(dossier / "TulmCarnet.txt"), livre + "Dan#dan@x.fr\r\n");
}

// Saved in every case, but a book already as it would be written is not written again.
TEST_F(Carnet, RecordedEntrySavedOnlyWhenTheFileChanges) {
  const std::string chemin = dossier / "TulmCarnet.txt";
  // Bare line feeds and no ending on the last line: not the form in which a book is written, so
  // the next call has something to rewrite.
  Fichier_Ecrit(chemin, "Alice#alice@x.fr#\nBob#bob@x.fr");
  // It differs from the stored line in case only, so no line is added and the stored spelling
  // stays. The file is still rewritten, with "\r\n" after each line.
  Carnet_Enregistre("BOB#bob@X.fr");
  EXPECT_EQ(Fichier_Lit(chemin), "Alice#alice@x.fr#\r\nBob#bob@x.fr\r\n");
  const QDateTime ancienne(QDate(2020, 1, 1), QTime(12, 0), QTimeZone::utc());
  {
    // setFileTime needs an open file, and the block closes it again before the next call works on
    // the same path.
    QFile fichier(Chemin_Systeme(chemin));
    ASSERT_TRUE(fichier.open(QIODevice::ReadWrite));
    ASSERT_TRUE(fichier.setFileTime(ancienne, QFileDevice::FileModificationTime));
  }
  Carnet_Enregistre("Bob#bob@x.fr");
  // A rewrite would have moved the time to the present, even with identical bytes.
  EXPECT_EQ(QFileInfo(Chemin_Systeme(chemin)).lastModified().toUTC(), ancienne);
  EXPECT_EQ(Fichier_Lit(chemin), "Alice#alice@x.fr#\r\nBob#bob@x.fr\r\n");
}

TEST_F(Carnet, ValidatedSelectionGivenBackAtTheNextOpening) {
  Livre(Trois);
  Ouvre();
  Clic(2, 5);
  Presse(carnet.Button3);
  ASSERT_EQ(carnet.Selection_Carnet, "chloe@x.fr");

  // The same window is shown again, and its ticks are worked out from the address kept in
  // Selection_Carnet.
  Ouvre();
  EXPECT_EQ(Coches(), (std::vector<bool>{false, false, true}));
  // This extra tick is dropped by Button4, so the earlier selection survives.
  Clic(0, 5);
  Presse(carnet.Button4);
  EXPECT_EQ(carnet.Selection_Carnet, "chloe@x.fr");
}

TEST_F(Carnet, DeleteWithoutAChosenLineSaysWhyThenDeletes) {
  Livre({"Bob#bob@x.fr#"});
  Ouvre();
  Menu(carnet.Effacer1);
  EXPECT_EQ(script.Messages, Lignes{"    Veuillez sélectionner un item ...    "});
  EXPECT_EQ(Rangs(), Lignes{"Bob"});

  // x = 150 is on the text: the click chooses the row for the command without ticking it.
  Clic(0, 150);
  Menu(carnet.Effacer1);
  EXPECT_EQ(Rangs(), Lignes{});
  EXPECT_EQ(Fichier(), Lignes{"Bob#bob@x.fr#"}) << "written only when the window closes";
  Presse(carnet.Button4);
  EXPECT_EQ(Fichier(), Lignes{});
}

TEST_F(Carnet, ChangedLineKeepsItsPlaceUntilTheNextOpening) {
  Livre(Trois);
  Ouvre();
  Double_Clic(0, 150);
  ASSERT_TRUE(carnet.Panel2->isVisible());
  EXPECT_EQ(carnet.Edit1->text(), QStringLiteral("Alice"));
  EXPECT_EQ(carnet.Edit2->text(), QStringLiteral("alice@x.fr"));
  Tape(carnet.Edit1, "Zoé");
  Presse(carnet.Button1);
  EXPECT_FALSE(carnet.Panel2->isVisible());
  // The new name would sort last, but the row stays first: sorting belongs to the loading, and the
  // closing writes the rows as they stand.
  EXPECT_EQ(Rangs(), (Lignes{"Zoé", "Bob", "Chloé"}));

  Presse(carnet.Button4);
  EXPECT_EQ(Fichier(), (Lignes{"Zoé#alice@x.fr#", "Bob#bob@x.fr#", "Chloé#chloe@x.fr#"}));
  Ouvre();
  EXPECT_EQ(Rangs(), (Lignes{"Bob", "Chloé", "Zoé"}));
}

TEST_F(Carnet, ClosingByTheTitleBarWritesTheBook) {
  Ouvre();
  Menu(carnet.Ajouter2);
  ASSERT_TRUE(carnet.Panel2->isVisible());
  Tape(carnet.Edit1, "Sans adresse");
  Presse(carnet.Button1);
  EXPECT_EQ(Rangs(), Lignes{}) << "an entry without address is not stored";

  Menu(carnet.Ajouter2);
  Tape(carnet.Edit1, "Dr Hélène Roux");
  Tape(carnet.Edit2, "h.roux@x.fr");
  Presse(carnet.Button1);
  EXPECT_FALSE(Fichier_Existe(dossier / "TulmCarnet.txt"));

  // Takes the window's own close route instead of a button; the book must be written there too.
  carnet.close();
  EXPECT_FALSE(carnet.isVisible());
  EXPECT_EQ(Fichier(), Lignes{"Dr Hélène Roux#h.roux@x.fr#"});
}

TEST_F(Carnet, MissingBookKeepsTheLinesAlreadyShown) {
  Livre({"Bob#bob@x.fr#"});
  carnet.Selection_Carnet = "bob@x.fr";
  Ouvre();
  Presse(carnet.Button4);
  Fichier_Efface(dossier / "TulmCarnet.txt");
  Ouvre();
  EXPECT_EQ(Rangs(), Lignes{"Bob"});
  EXPECT_EQ(Coches(), std::vector<bool>{false}) << "the rows are unticked, not ticked again";
}

TEST_F(Carnet, UnwritableBookKeepsTheWindowOpen) {
  // A folder in the book file's place: no file can be written there, even by root.
  ASSERT_TRUE(QDir().mkdir(Chemin_Systeme(dossier / "TulmCarnet.txt")));
  Ouvre();
  Menu(carnet.Ajouter2);
  Tape(carnet.Edit1, "Bob");
  Tape(carnet.Edit2, "bob@x.fr");
  Presse(carnet.Button1);
  Presse(carnet.Button4);
  ASSERT_EQ(script.Messages.size(), 1u);
  // rfind from position 0 is a test on the beginning only; the rest of the message is left free.
  EXPECT_EQ(script.Messages[0].rfind("Impossible d'écrire", 0), 0u) << script.Messages[0];
  EXPECT_TRUE(carnet.isVisible());
  EXPECT_EQ(Rangs(), Lignes{"Bob"});

  // Once the folder is gone the same button succeeds, which shows that the refused entry was still
  // held by the window.
  ASSERT_TRUE(QDir().rmdir(Chemin_Systeme(dossier / "TulmCarnet.txt")));
  Presse(carnet.Button4);
  EXPECT_FALSE(carnet.isVisible());
  EXPECT_EQ(Fichier(), Lignes{"Bob#bob@x.fr#"});
}

// ---- Drawing ------------------------------------------------------------------------------

bool Rouge(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
// These limits accept nearly pure ink only. The row colours (255, 192, 128) and (255, 128, 0) have
// too much green to pass as red and too little blue to pass as blue.
bool Bleu(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

// Whether some pixel of the area has the colour.
bool Contient(const QImage& image, const QRect& zone, bool (*couleur)(QRgb)) {
  // QRect's bottom and right are the last pixels inside it, hence "<=". The area must lie within
  // the image.
  for (int y = zone.top(); y <= zone.bottom(); ++y)
    for (int x = zone.left(); x <= zone.right(); ++x)
      if (couleur(image.pixel(x, y))) return true;
  return false;
}

TEST_F(Carnet, LinesDrawnByTheProgram) {
  Livre(Trois);
  Ouvre();
  Clic(0, 5);    // ticks row 0
  Clic(2, 150);  // selects row 2
  // Rows and pixels share coordinates as long as the screen has one device pixel per logical
  // pixel.
  const QImage image = carnet.ListView1->viewport()->grab().toImage();
  // Three pixels from the right edge, away from the texts, so the samples show the background.
  const int droite = carnet.ListView1->viewport()->width() - 3;
  const int colonne = carnet.ListView1->header()->sectionSize(0);
  const QRect r0 = carnet.ListView1->visualItemRect(carnet.ListView1->topLevelItem(0));
  const QRect r1 = carnet.ListView1->visualItemRect(carnet.ListView1->topLevelItem(1));
  const QRect r2 = carnet.ListView1->visualItemRect(carnet.ListView1->topLevelItem(2));

  EXPECT_EQ(QColor(image.pixel(droite, r0.center().y())), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(droite, r1.center().y())), QColor(255, 192, 128));
  EXPECT_EQ(QColor(image.pixel(droite, r2.center().y())), QColor(255, 128, 0));
  EXPECT_EQ(QColor(image.pixel(droite, r2.bottom() + 30)), QColor(255, 192, 128))
      << "the list's own background below the rows";

  // Texts: red on the plain rows, blue on the selected one, identity from 20 pixels on, the
  // address after the first column.
  EXPECT_TRUE(Contient(image, QRect(20, r1.top(), colonne - 20, r1.height()), Rouge));
  EXPECT_TRUE(Contient(image, QRect(colonne + 5, r1.top(), 120, r1.height()), Rouge));
  EXPECT_TRUE(Contient(image, QRect(20, r2.top(), colonne - 20, r2.height()), Bleu));
  EXPECT_FALSE(Contient(image, QRect(2, r1.top(), 17, r1.height()), Rouge));

  // The check marks: a dark tick inside the box of row 0 only; both boxes white around it.
  const auto Trait = [&](const QRect& r) {
    // The box is taken as 16 pixels high and centred in the row: in a row of 20 it starts 2 pixels
    // down, and the scan covers pixels 5 to 14 of the row.
    const int haut = r.top() + (r.height() - 16) / 2;
    int sombres = 0;
    for (int y = haut + 3; y < haut + 13; ++y)
      for (int x = 5; x < 15; ++x)
        if (qGreen(image.pixel(x, y)) < 160 && qRed(image.pixel(x, y)) < 160) ++sombres;
    return sombres;
  };
  // A lower bound, not an exact count, because smoothed edges change how many pixels are dark.
  EXPECT_GT(Trait(r0), 8);
  EXPECT_EQ(Trait(r1), 0);
  EXPECT_EQ(QColor(image.pixel(4, r1.top() + (r1.height() - 16) / 2 + 4)), QColor(Qt::white));
}

}  // namespace
