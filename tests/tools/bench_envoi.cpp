// Sends a large result file through Courrier_Envoi to a local SMTP server (aiosmtpd) and prints
// wall time and peak memory next to the bare tools doing the same work: "openssl smime -encrypt
// -des3" on the same entity, then a plain SMTP upload of its output with curl.
//
//   bench_envoi [megabytes]      (20 by default)
#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "mail/Compte_Messagerie.h"
#include "recipients/Form_Destinataire1.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Mo(double octets) { return octets / 1e6; }

// The process's own peak; the openssl child is not counted (its figure would include the
// pages it shared with this process before exec).
long Pic_Ko() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// An HPRIM-like text file written in blocks, so that the bench itself never holds it whole.
void Resultat_Ecrit(const std::string& chemin, qint64 taille) {
  QFile fichier(Chemin_Systeme(chemin));
  if (!fichier.open(QIODevice::WriteOnly)) std::exit(2);
  std::string bloc;
  for (int i = 0; bloc.size() < 1 << 20; ++i)
    bloc += "RES|" + std::to_string(i) + "|GLY^Glycemie^L|5.2|mmol/l|4.1-6.1|N|||F\r";
  for (qint64 ecrits = 0; ecrits < taille; ecrits += static_cast<qint64>(bloc.size()))
    fichier.write(bloc.data(), std::min<qint64>(static_cast<qint64>(bloc.size()), taille - ecrits));
}

struct Mesure {
  double secondes;
  double pic_mo;
};

// Runs a tool under /usr/bin/time for its own peak memory.
Mesure Outil(const QStringList& commande) {
  QTemporaryDir dossier;
  const QString rapport = dossier.filePath("time");
  QProcess p;
  QElapsedTimer chrono;
  chrono.start();
  p.start("/usr/bin/time", QStringList{"-f", "%M", "-o", rapport} + commande);
  p.waitForFinished(-1);
  const double secondes = chrono.elapsed() / 1000.0;
  if (p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(commande.join(' ')),
                 p.readAllStandardError().constData());
    std::exit(1);
  }
  QFile f(rapport);
  f.open(QIODevice::ReadOnly);
  return {secondes, f.readAll().trimmed().toDouble() / 1000.0};
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  const double megaoctets = argc > 1 ? std::atof(argv[1]) : 20.0;
  const qint64 taille = static_cast<qint64>(megaoctets * 1e6);

  Dossier_Test dossier;
  Interface_Script ui;
  QTemporaryDir cles;
  const Certificat_Test certificat = Certificat_Fabrique(
      Texte_Ansi(cles.path()), "dr", "/CN=Docteur Dupont/O=Bench", "dr@cabinet.fr");
  Dossiers_Force(dossier / "@Certificats/");
  Fichier_Ecrit(dossier / "@Certificats/dr.cer", Fichier_Lit(certificat.Pem));
  Resultat_Ecrit(dossier / "res.hpr", taille);
  Serveur_Aiosmtpd serveur;
  Fichier_Ecrit(dossier / "TulmCpsCp.ini",
                Compte_Code({"", "", "", "labo@labo.fr", "127.0.0.1", "utilisateur", ""}));
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(serveur.Port()));

  Compte_Messagerie compte;
  Tampons_Principaux principal;
  TForm_Destinataire destinataire(principal);
  principal.Fichier_Envoi = dossier / "res.hpr";
  destinataire.Dest_Mail = "dr@cabinet.fr";
  destinataire.Dest_Certificat = "dr.cer";
  destinataire.Edit2 = "HNET.1/MSG/Bench";
  destinataire.Message_Ident = "Bench@1";
  const std::string corps = "**** Message envoye par Tulm-Nimbra ****\r\n";

  const double avant_mo = Pic_Ko() / 1000.0;
  principal.RichEdit1 = corps;
  QElapsedTimer chrono;
  chrono.start();
  const bool envoye = destinataire.Courrier_Envoi(compte, {});
  const double programme_s = chrono.elapsed() / 1000.0;
  const double programme_mo = Pic_Ko() / 1000.0;
  if (!envoye || serveur.Messages().size() != 1) {
    std::fprintf(stderr, "Courrier_Envoi failed\n");
    for (const auto& m : ui.Messages) std::fprintf(stderr, "  %s\n", Texte_Utf8(m).c_str());
    return 1;
  }
  const double message_mo = Mo(static_cast<double>(serveur.Messages()[0].Contenu.size()));

  // The same entity, as the encryption hands it to the tool.
  destinataire.Mail_Message("HPrimNet", principal.Fichier_Envoi, corps);
  Fichier_Ecrit(dossier / "entite.txt", Lignes_Normalise(principal.RichEdit1));
  principal.RichEdit1.clear();
  principal.RichEdit1.shrink_to_fit();
  const Mesure chiffre = Outil(
      {TULM_OPENSSL, "smime", "-encrypt", "-des3", "-in", Chemin_Systeme(dossier / "entite.txt"),
       "-out", Chemin_Systeme(dossier / "sortie.txt"), Chemin_Systeme(certificat.Pem)});
  // The tool writes LF line ends; SMTP carries CR LF, as the program sends them.
  Fichier_Ecrit(dossier / "sortie.txt", Texte_Lit(dossier / "sortie.txt"));
  const Mesure envoi =
      Outil({"curl", "-sS", "--upload-file", Chemin_Systeme(dossier / "sortie.txt"),
             QString("smtp://127.0.0.1:%1/").arg(serveur.Port()), "--mail-from", "labo@labo.fr",
             "--mail-rcpt", "dr@cabinet.fr"});
  const double outils_s = chiffre.secondes + envoi.secondes;

  std::printf("result file           %8.1f MB (message on the wire %.1f MB)\n", Mo(taille),
              message_mo);
  std::printf(
      "Courrier_Envoi        %8.2f s   peak memory %6.1f MB (%.1fx the file; %.1f MB "
      "before)\n",
      programme_s, programme_mo, programme_mo / Mo(taille), avant_mo);
  std::printf("openssl smime -des3   %8.2f s   peak memory %6.1f MB\n", chiffre.secondes,
              chiffre.pic_mo);
  std::printf("curl SMTP upload      %8.2f s   peak memory %6.1f MB\n", envoi.secondes,
              envoi.pic_mo);
  std::printf("bare tools together   %8.2f s\n", outils_s);
  std::printf("time ratio            %8.2fx   (aim: at most 1.3x)\n", programme_s / outils_s);
  std::printf("memory ratio          %8.2fx   (aim: at most 6x the file)\n",
              programme_mo / Mo(taille));
  return 0;
}
