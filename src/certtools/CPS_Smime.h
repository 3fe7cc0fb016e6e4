// The S/MIME encryption through the tool's streaming mode, as the sending uses it.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QProcess;

// An upper bound of the S/MIME text's size, its line ends CR LF, for a plain text of `clair`
// bytes (line ends CR LF) and a certificate file of `certificat` bytes: the plain text, the
// padding, the recipient's information (at most twice the certificate file) and the tool's chunk
// headers, in Base64 at 64 characters a line, under its MIME header.
qint64 Smime_Taille_Maximale(qint64 clair, qint64 certificat);

// The S/MIME text of a plain text, read while the tool writes it: "smime -encrypt -stream"
// (indefinite-length BER, so the tool never holds the text whole) for the certificate file, its
// standard output followed as it comes. The plain text is written, readable by its owner only and
// created new, under a name of the run's own in the data folder ("In.txt.<pid>.<random>"),
// where it lies until Termine or the destructor; no data-folder lock is held.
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

  // Writes the plain text into the run's own file, line ends made CR LF as Lignes_Normalise makes
  // them, then starts the tool. Throws what `texte` throws (nothing is left behind then); any other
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

  // Smime_Taille_Maximale for this plain text and certificate.
  qint64 Taille_Maximale() const { return maximum_; }

  // Waits for the tool's end (what it still writes is dropped) and gives the issue.
  Issue Attend();

  // Attend, then deletes the plain text's file, then shows "Erreur de Cryptage" for Rien and
  // "Erreur de cryptage ..." for Erreur. Later calls show nothing.
  Issue Termine();

  // Gives the text up, stopping the tool if it still runs. Whether the tool had ended or not,
  // the issue is then Abandon, and Termine shows nothing, unless Attend had already given an
  // issue or the operation itself failed (Erreur).
  void Abandonne();

 private:
  void Demarre(const std::string& certificat, const Texte_Ecrit& texte,
               const std::string& option_chiffre);

  void Clair_Efface();

  std::string clair_;  // the plain text's file, while it exists
  std::unique_ptr<QProcess> outil_;
  qint64 maximum_ = 0;
  qint64 lus_ = 0;
  bool erreur_ = false;
  bool abandonne_ = false;
  bool attendu_ = false;
  bool termine_ = false;
  Issue issue_ = Issue::Rien;
};

// Deletes, under the data-folder lock, the plain-text files of Smime_Flux whose process no
// longer runs (a run killed while it sent); gives how many went.
int Clairs_Orphelins_Efface();
