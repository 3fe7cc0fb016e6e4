/*
 * Runs the address book window: a tree list that paints its own rows and check marks, and a dialog
 * that edits the book through an overlaid panel. The book lines in ListBox1 are the data and the
 * rows only mirror them, so each edit changes ListBox1 first and then calls Carnet_Charge to
 * rebuild the rows. Showing the window loads the file through Ouverture, and closing goes through
 * done, which saves it. Row i must stand for line i throughout, because clicks, deletion and the
 * final selection pass row numbers as line indexes.
 */
#include "addressbook/Carnet1.h"

#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <exception>

namespace {

const QColor Orange(255, 128, 0);
// The program's own check mark of a row, kept apart from the platform's check state.
constexpr int Role_Coche = Qt::UserRole;
const QColor Orange_Clair(255, 192, 128);

// The desktop's own colours, set explicitly: a child would otherwise take the window's orange.
QPalette Couleurs_Bureau() {
  QPalette couleurs = QApplication::palette();
  // Writing the colour back looks idle but marks the role as set on this palette; Qt lets a child
  // inherit from its parent the roles that are not marked.
  couleurs.setColor(QPalette::Window, couleurs.color(QPalette::Window));
  return couleurs;
}

// Draws one state of the check mark on a transparent 16 by 16 image. A one-pixel pen outlines one
// pixel more than the rectangle's size, so the 13-wide drawRect covers pixels 1 to 14, the same
// square that the 14-wide fillRect whitens.
QPixmap Case_Dessine(bool cochee) {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter peintre(&image);
  peintre.fillRect(QRect(1, 1, 14, 14), Qt::white);
  peintre.setPen(QColor(64, 64, 64));
  peintre.drawRect(QRect(1, 1, 13, 13));
  if (cochee) {
    peintre.setRenderHint(QPainter::Antialiasing);
    peintre.setPen(QPen(QColor(0, 128, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF trait[] = {{3.8, 8.0}, {6.8, 11.2}, {12.2, 4.2}};
    peintre.drawPolyline(trait, 3);
  }
  return image;
}

}  // namespace

// ---- Liste_Carnet -----------------------------------------------------------------------

Liste_Carnet::Liste_Carnet(QWidget* parent)
    : QTreeWidget(parent), case_vide_(Case_Dessine(false)), case_cochee_(Case_Dessine(true)) {
  setColumnCount(2);
  setHeaderLabels({Texte_Qt("Identité"), Texte_Qt("E Mail")});
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  // Valid only while the rows share one height, which Carnet_Charge ensures by giving each the
  // same size hint.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Sorting by the view would break the match between row i and line i of the book; the order
  // comes from Carnet_Lignes.
  setSortingEnabled(false);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(true);
  QPalette couleurs = palette();
  couleurs.setColor(QPalette::Base, Orange_Clair);
  setPalette(couleurs);
}

// A row that was never ticked has no value under Role_Coche, and the empty variant reads as false,
// as does a row number outside the list.
bool Liste_Carnet::Cochee(int ligne) const {
  const QTreeWidgetItem* rang = topLevelItem(ligne);
  return rang && rang->data(0, Role_Coche).toBool();
}

// A row number outside the list is ignored. Storing the value makes the item report a change, so
// the row is repainted without an explicit update.
void Liste_Carnet::Coche(int ligne, bool cochee) {
  if (QTreeWidgetItem* rang = topLevelItem(ligne)) rang->setData(0, Role_Coche, cochee);
}

// Paints the whole row without calling the base class, so the style adds no selection bar, branch
// or check box of its own. The rows have no children, which lets index.row() serve directly as the
// top-level row number for Cochee.
void Liste_Carnet::drawRow(QPainter* peintre, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  const int ligne = index.row();
  const bool choisie = selectionModel()->isSelected(index.siblingAtColumn(0));
  // The row's left edge moves with the horizontal scrolling, as the columns do.
  const int gauche = header()->sectionViewportPosition(0);
  const int largeur_1 = header()->sectionSize(0);
  // The background spans the viewport from 0, not from the scrolled left edge, so the band fills
  // the visible width.
  const QRect rang(0, option.rect.y(), viewport()->width(), option.rect.height());

  peintre->save();
  peintre->fillRect(rang, choisie ? Orange : ligne % 2 == 0 ? QColor(Qt::white) : Orange_Clair);
  QFont gras = font();
  gras.setBold(true);
  peintre->setFont(gras);
  peintre->setPen(choisie ? Qt::blue : Qt::red);
  const int haut = rang.top() + 2;
  const int drapeaux = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  // The identity is cut at its column so that it never runs over the address.
  peintre->drawText(QRect(gauche + 20, haut, largeur_1 - 20, rang.height() - 2), drapeaux,
                    index.siblingAtColumn(0).data().toString());
  // With a first column of 220 pixels and no scrolling, the identity has x 20 to 219 and the
  // address starts at 225.
  peintre->drawText(QRect(gauche + largeur_1 + 5, haut, rang.width(), rang.height() - 2), drapeaux,
                    index.siblingAtColumn(1).data().toString());
  // In a row of 20 pixels the 16-pixel mark sits (20 - 16) / 2 = 2 pixels below the top.
  peintre->drawPixmap(gauche + 2, rang.top() + (rang.height() - 16) / 2,
                      Cochee(ligne) ? case_cochee_ : case_vide_);
  peintre->restore();
}

void Liste_Carnet::mousePressEvent(QMouseEvent* event) {
  // Only the start of the click is noted here; the toggle waits for the release, once the base
  // class has handled the press and its selection.
  clic_coche_ =
      event->button() == Qt::LeftButton && Clic_Zone_Coche(event->position().toPoint().x());
  QTreeWidget::mousePressEvent(event);
}

// Toggles the selected row, not one worked out from the pointer. The flag is cleared before the
// toggle, so one press gives at most one change, and a release without a pending press in the mark
// area does nothing.
void Liste_Carnet::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (!clic_coche_ || event->button() != Qt::LeftButton) return;
  clic_coche_ = false;
  const auto choisies = selectedItems();
  if (choisies.isEmpty()) return;
  const int ligne = indexOfTopLevelItem(choisies.first());
  Coche(ligne, !Cochee(ligne));
}

void Liste_Carnet::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click toggles nothing: one toggle per click.
  clic_coche_ = false;
  // The base class runs first so that the selection is settled before the row number is taken from
  // it and emitted.
  QTreeWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const auto choisies = selectedItems();
  if (!choisies.isEmpty()) emit Ligne_Double_Clic(indexOfTopLevelItem(choisies.first()));
}

// ---- TForm_Carnet -----------------------------------------------------------------------

TForm_Carnet::TForm_Carnet(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(Texte_Qt("Carnet d'adresse"));
  QPalette couleurs = palette();
  couleurs.setColor(QPalette::Window, Orange);
  setPalette(couleurs);
  setAutoFillBackground(true);

  auto* menus = new QMenuBar(this);
  // Keeps the menu bar inside the window on platforms that would otherwise move it to a shared bar
  // of the desktop.
  menus->setNativeMenuBar(false);
  menus->setPalette(Couleurs_Bureau());
  menus->setAutoFillBackground(true);
  QMenu* fichier = menus->addMenu(Texte_Qt("Fichier"));
  Ajouter2 = fichier->addAction(Texte_Qt("Ajouter"));
  Ajouter2->setObjectName("Ajouter2");
  Effacer1 = fichier->addAction(Texte_Qt("Effacer"));
  Effacer1->setObjectName("Effacer1");

  ListView1 = new Liste_Carnet(this);
  ListView1->setObjectName("ListView1");
  ListView1->header()->resizeSection(0, 220);

  Button3 = new QPushButton(Texte_Qt("Valider"), this);
  Button3->setObjectName("Button3");
  Button4 = new QPushButton(Texte_Qt("Annuler"), this);
  Button4->setObjectName("Button4");
  auto* boutons = new QHBoxLayout;
  boutons->addStretch();
  boutons->addWidget(Button3);
  boutons->addWidget(Button4);

  auto* plan = new QVBoxLayout(this);
  plan->setMenuBar(menus);
  plan->addWidget(ListView1);
  plan->addLayout(boutons);

  // The entry panel lies over the list, outside the layout.
  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setPalette(Couleurs_Bureau());
  Panel2->setAutoFillBackground(true);
  auto* groupe = new QGroupBox(Texte_Qt("Options :"), Panel2);
  Edit1 = new QLineEdit(groupe);
  Edit1->setObjectName("Edit1");
  Edit2 = new QLineEdit(groupe);
  Edit2->setObjectName("Edit2");
  Button1 = new QPushButton(Texte_Qt("Valider"), groupe);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(Texte_Qt("Annuler"), groupe);
  Button2->setObjectName("Button2");
  auto* grille = new QGridLayout(groupe);
  grille->addWidget(new QLabel(Texte_Qt("Identité :"), groupe), 0, 0);
  grille->addWidget(Edit1, 0, 1, 1, 2);
  grille->addWidget(new QLabel(Texte_Qt("E Mail :"), groupe), 1, 0);
  grille->addWidget(Edit2, 1, 1, 1, 2);
  grille->addWidget(Button1, 2, 1);
  grille->addWidget(Button2, 2, 2);
  grille->setColumnStretch(1, 1);
  grille->setColumnStretch(2, 1);
  auto* plan_panneau = new QVBoxLayout(Panel2);
  plan_panneau->addStretch();
  plan_panneau->addWidget(groupe);
  plan_panneau->addStretch();
  Panel2->hide();

  // The fixed size also keeps the panel matched to the list: Panel2 is outside the layout and gets
  // its geometry only when the window is shown.
  setFixedSize(520, 360);

  connect(Ajouter2, &QAction::triggered, this, &TForm_Carnet::Ajouter2Click);
  connect(Effacer1, &QAction::triggered, this, &TForm_Carnet::Effacer1Click);
  connect(ListView1, &Liste_Carnet::Ligne_Double_Clic, this, &TForm_Carnet::ListView1DblClick);
  connect(Button1, &QPushButton::clicked, this, &TForm_Carnet::Button1Click);
  // Cancelling the entry leaves ListBox1 untouched; the rows are rebuilt, so their ticks come from
  // Selection_Carnet again.
  connect(Button2, &QPushButton::clicked, this, [this] {
    Panneau_Cache();
    Carnet_Charge();
  });
  connect(Button3, &QPushButton::clicked, this, &TForm_Carnet::Button3Click);
  // Leaving by this button keeps Selection_Carnet as it was, but reject still passes through done,
  // so changes to the book are saved.
  connect(Button4, &QPushButton::clicked, this, &TForm_Carnet::reject);
}

// Appends one row per line in the order of ListBox1, which is what makes row i stand for line i.
// New rows start unticked, so the ticks shown afterwards are those that Carnet_Checked derives
// from Selection_Carnet.
void TForm_Carnet::Carnet_Charge() {
  ListView1->clear();
  for (const auto& ligne : ListBox1.Lignes()) {
    auto* rang = new QTreeWidgetItem(
        ListView1, QStringList{Texte_Qt(Ligne_Identite(ligne)), Texte_Qt(Ligne_Adresse(ligne))});
    rang->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    rang->setSizeHint(0, QSize(0, Liste_Carnet::Hauteur_Ligne));
  }
  Carnet_Checked();
}

void TForm_Carnet::Carnet_Checked() {
  if (Selection_Carnet.empty() || ListBox1.Vide()) return;
  const auto& lignes = ListBox1.Lignes();
  for (std::size_t i = 0; i < lignes.size(); ++i)
    if (Ligne_Choisie(lignes[i], Selection_Carnet)) ListView1->Coche(static_cast<int>(i), true);
}

void TForm_Carnet::Carnet_UnChecked() {
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) ListView1->Coche(i, false);
}

void TForm_Carnet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for instance when a minimised window is
  // restored; reloading then would discard edits not yet written.
  if (event->spontaneous()) return;
  Fenetre_Place(*this);
  // The layout must be computed now, otherwise the list's geometry copied to the panel on the next
  // line could be out of date.
  layout()->activate();
  Panel2->setGeometry(ListView1->geometry());
  // An exception must not travel out of an event handler into Qt, so a failure to read the book
  // ends as a message.
  try {
    Ouverture();
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

// When there is no book file it stops early, and the lines and rows of an earlier opening stay
// with their ticks cleared. Otherwise the rows are filled before the questions, so the book is
// loaded behind them, and again afterwards to show and tick the lines just added. An empty book
// prompts no question.
void TForm_Carnet::Ouverture() {
  Carnet_UnChecked();
  if (!Carnet_Lit(ListBox1)) return;
  Carnet_Charge();
  if (!Selection_Carnet.empty() && !ListBox1.Vide()) {
    for (const auto& adresse : Adresses_Selection(Selection_Carnet)) {
      // An address accepted earlier in this loop is already in ListBox1, so a duplicate in the
      // selection is not offered again.
      if (ListBox1.Contient_Adresse(adresse)) continue;
      if (Interface().Question_OuiNon("    Voulez vous ajouter l'Email \" " + adresse +
                                      " \" à votre carnet d'adresse ?    "))
        ListBox1.Ajoute(Ligne_Proposee(adresse));
    }
  }
  Carnet_Charge();
}

void TForm_Carnet::done(int resultat) {
  try {
    Carnet_Ecrit(ListBox1);
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
    return;
  }
  // The window object can be shown again, so the panel is put away and the list and menus are
  // enabled for the next opening.
  Panneau_Cache();
  QDialog::done(resultat);
}

void TForm_Carnet::Panneau_Montre() {
  // While an entry is edited the rows stay as they are: Index_Edition must keep naming its line.
  ListView1->setEnabled(false);
  Ajouter2->setEnabled(false);
  Effacer1->setEnabled(false);
  Panel2->show();
  Panel2->raise();
  Edit1->setFocus();
}

void TForm_Carnet::Panneau_Cache() {
  Panel2->hide();
  ListView1->setEnabled(true);
  Ajouter2->setEnabled(true);
  Effacer1->setEnabled(true);
}

void TForm_Carnet::Ajouter2Click() {
  // A negative index tells Button1Click to insert instead of replacing.
  Index_Edition = -1;
  Edit1->clear();
  Edit2->clear();
  Panneau_Montre();
}

void TForm_Carnet::ListView1DblClick(int ligne) {
  const auto& lignes = ListBox1.Lignes();
  // Also stops the -1 that indexOfTopLevelItem gives for an item it does not find, before it can
  // index the lines.
  if (ligne < 0 || static_cast<std::size_t>(ligne) >= lignes.size()) return;
  Index_Edition = ligne;
  Edit1->setText(Texte_Qt(Ligne_Identite(lignes[ligne])));
  Edit2->setText(Texte_Qt(Ligne_Adresse(lignes[ligne])));
  Panneau_Montre();
}

// Commits the panel's entry to ListBox1. With either field empty nothing is stored, yet the panel
// still closes.
void TForm_Carnet::Button1Click() {
  const std::string identite = Texte_Ansi(Edit1->text());
  const std::string adresse = Texte_Ansi(Edit2->text());
  if (!identite.empty() && !adresse.empty()) {
    // Identity "Jean" and address "a@b" give "Jean#a@b#"; the final "#" is needed for
    // Contient_Adresse and Ligne_Choisie to find the address.
    const std::string ligne = identite + "#" + adresse + "#";
    if (Index_Edition < 0)
      ListBox1.Ajoute(ligne);
    else
      ListBox1.Change(static_cast<std::size_t>(Index_Edition), ligne);
  }
  Panneau_Cache();
  Carnet_Charge();
}

void TForm_Carnet::Effacer1Click() {
  const auto choisies = ListView1->selectedItems();
  if (choisies.isEmpty()) {
    Interface().Message("    Veuillez sélectionner un item ...    ");
    return;
  }
  // The row number is used as the line index, and the rows are rebuilt at once so that the two
  // stay aligned.
  ListBox1.Efface(static_cast<std::size_t>(ListView1->indexOfTopLevelItem(choisies.first())));
  Carnet_Charge();
}

// Rebuilds Selection_Carnet from the ticks before accepting. With no row ticked it ends up empty,
// and the ticks are collected in row order because Selection_Composee pairs them with the lines by
// position.
void TForm_Carnet::Button3Click() {
  Selection_Carnet.clear();
  if (!ListBox1.Vide()) {
    std::vector<bool> cochees;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
      cochees.push_back(ListView1->Cochee(i));
    Selection_Carnet = Selection_Composee(ListBox1.Lignes(), cochees);
  }
  accept();
}
