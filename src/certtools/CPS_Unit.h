// Certificate tooling: everything done through the openssl tool of the program folder.
//
// The runner (CPS_Execution.h) and the certificate details (CPS_Details.h) are part of this
// unit; this header adds the import into the personal certificate folder and the S/MIME
// encryption. Each operation uses fixed scratch files of the program folder ("In.txt",
// "Out.txt", "cert.cer") and holds the program-folder lock for its whole duration; none of
// those files is left behind, whichever way the operation ends.
#pragma once

#include "certtools/CPS_Details.h"
#include "certtools/CPS_Execution.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Brouillons_Dossier;
class QFile;
class QProcess;

// Stores a certificate file, DER or PEM, into Dossier_Programme() + "@Certificats/" as PEM text
// with CR LF line ends: the first "-----BEGIN CERTIFICATE-----" through the "-----END
// CERTIFICATE-----" that follows it, under the name of the SHA-1 digest of that text (as the
// tool prints it, "/" replaced by "#") + ".cer"; an existing file of that name is replaced.
// A source that holds no certificate, or a tool that prints no digest, stores nothing.
// Throws std::runtime_error on an input/output error (a missing source, a missing folder).
void Certificat_Importe(const std::string& source);

// Copies a file, replacing the target atomically; nothing happens when both name the same
// file. Throws std::runtime_error when the source cannot be read or the target written.
void Fichier_Duplique(const std::string& source, const std::string& cible);

// The S/MIME text of a plain text, read while the tool writes it: "smime -encrypt -stream"
// (indefinite-length BER, so the tool never holds the text whole) for the certificate file, its
// standard output followed as it comes. The plain text is written, readable by its owner only and
// created new, under a name of the run's own without the program-folder lock, then renamed
// "In.txt" under the lock, where it lies until Termine.
class Smime_Flux {
 public:
  enum class Issue {
    Chiffre,  // the tool ended well and wrote a text
    Vide,     // it ended well and wrote nothing
    Rien,     // it could not start, ended on an error or a signal, or was stopped early
    Erreur,   // an error interrupted the operation (the scratch files, the lock, the messages)
    Abandon,  // given up by the caller while the tool ran
  };
  // Hands `ecrit` the pieces of the plain text (what Texte_Ecrit gives them to).
  using Texte_Ecrit = std::function<void(const std::function<void(std::string_view)>& ecrit)>;

  // Writes the plain text into "In.txt", line ends made CR LF as Lignes_Normalise makes them,
  // then starts the tool. Throws what `texte` throws (nothing is left behind then); any other
  // failure waits for Termine.
  Smime_Flux(const std::string& certificat, const Texte_Ecrit& texte,
             const std::string& option_chiffre = "-des3");
  ~Smime_Flux();
  Smime_Flux(const Smime_Flux&) = delete;
  Smime_Flux& operator=(const Smime_Flux&) = delete;

  // Appends the next bytes of the S/MIME text (as the tool writes them, LF line ends) to
  // `bloc`, waiting for them while pending window messages are processed every 100 ms; false,
  // with nothing appended, once the tool has ended and everything was read, or on an error.
  bool Lit(std::string& bloc);

  // An upper bound of the S/MIME text's size once its line ends are CR LF: the plain text,
  // the padding, the recipient's information (at most twice the certificate file) and the
  // tool's chunk headers, in Base64 at 64 characters a line, under its MIME header.
  qint64 Taille_Maximale() const { return maximum_; }

  // Waits for the tool's end (what it still writes is dropped) and gives the issue.
  Issue Attend();

  // Attend, then deletes the scratch files and releases the lock, then shows "Erreur de
  // Cryptage" for Rien and "Erreur de cryptage ..." for Erreur. Later calls show nothing.
  Issue Termine();

  // Stops a tool still running: its text is given up, and the issue is Abandon.
  void Abandonne();

 private:
  void Demarre(const std::string& certificat, const Texte_Ecrit& texte,
               const std::string& option_chiffre);

  std::unique_ptr<Brouillons_Dossier> brouillons_;
  std::unique_ptr<QProcess> outil_;
  qint64 maximum_ = 0;
  qint64 lus_ = 0;
  bool erreur_ = false;
  bool abandonne_ = false;
  bool attendu_ = false;
  bool termine_ = false;
  Issue issue_ = Issue::Rien;
};

// The plain text (lines cut at CR LF, lone CR or lone LF) enciphered through Smime_Flux: the
// tool's whole S/MIME text, each line followed by CR LF. Never throws: when the tool fails it
// shows "Erreur de Cryptage", when an error interrupts the operation "Erreur de cryptage ...",
// and gives an empty text; a tool that ends well without writing gives an empty text with
// nothing shown. The cipher option stands in place of "-des3" (Chiffre_Option).
std::string Smime_Crypte(const std::string& certificat, const std::string& texte,
                         const std::string& option_chiffre = "-des3");
