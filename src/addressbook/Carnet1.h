// The address book window: the user's known correspondents, ticked to hand their addresses to
// the question dialog, added, changed and deleted through an entry panel.
//
// The book lines live in the window for the whole run; each opening reloads them from the
// book file when it exists, and every way of closing writes them back.
#pragma once

#include "addressbook/Carnet_Lignes.h"

#include <QDialog>
#include <QPixmap>
#include <QTreeWidget>

#include <string>

class QAction;
class QFrame;
class QLineEdit;
class QPushButton;

// The rows of the book, drawn by the list itself: alternating white and light orange rows,
// red bold texts, the selected row orange with blue bold texts, and a check mark of its own at
// the left edge. A click in the check-mark area toggles the selected row once; the list never
// toggles anything by itself.
class Liste_Carnet : public QTreeWidget {
  Q_OBJECT
 public:
  explicit Liste_Carnet(QWidget* parent = nullptr);

  // Row height in pixels.
  static constexpr int Hauteur_Ligne = 20;

  bool Cochee(int ligne) const;
  void Coche(int ligne, bool cochee);

 signals:
  // A double-click on a row (the row is then the selected one).
  void Ligne_Double_Clic(int ligne);

 protected:
  void drawRow(QPainter* peintre, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPixmap case_vide_;
  QPixmap case_cochee_;
  bool clic_coche_ = false;  // the pending press started in the check-mark area
};

class TForm_Carnet : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_Carnet(QWidget* parent = nullptr);

  // The addresses validated by the bottom "Valider", joined by ";". Kept between openings.
  std::string Selection_Carnet;
  // The line that the entry panel edits, -1 for a new entry.
  int Index_Edition = -1;
  // The book lines (the hidden sorted list); row i of ListView1 stands for line i.
  Carnet_Lignes ListBox1;

  Liste_Carnet* ListView1;
  QAction* Ajouter2;
  QAction* Effacer1;
  QFrame* Panel2;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;

  // Rebuilds the rows from the book lines, then applies Carnet_Checked.
  void Carnet_Charge();
  // Ticks the rows whose line holds one of the addresses of Selection_Carnet; unticks none.
  void Carnet_Checked();
  // Clears the check mark of every row.
  void Carnet_UnChecked();

  // Writes the book file, then closes. When the file cannot be written the error is shown
  // and the window stays open, so that nothing typed is lost.
  void done(int resultat) override;

 protected:
  // The opening: reloads the book, offers the selection's missing addresses, ticks the rows.
  void showEvent(QShowEvent* event) override;

 private:
  void Ouverture();
  void Panneau_Montre();
  void Panneau_Cache();
  void Ajouter2Click();
  void Effacer1Click();
  void ListView1DblClick(int ligne);
  void Button1Click();
  void Button3Click();
};
