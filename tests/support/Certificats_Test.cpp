#include "Certificats_Test.h"

#include "Dossier_Test.h"
#include "certtools/CPS_Execution.h"
#include "util/MedOutil.h"

#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// The tool's standard output; throws with its standard error when it fails. The names of -subj
// reach it as UTF-8 ("-utf8"): on Windows it reads its arguments so only when told, else in the
// ANSI code page. It starts as the program's own tools do.
std::string Outil(const QStringList& arguments) {
  QProcess outil;
  QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
  environnement.insert(QStringLiteral("OPENSSL_WIN32_UTF8"), QStringLiteral("1"));
  outil.setProcessEnvironment(environnement);
  outil.setProgram(QStringLiteral(TULM_OPENSSL));
  outil.setArguments(arguments);
  // False when the tool does not start, runs over 60 seconds or crashes. The order matters: the
  // wait makes sense only after a successful start, and the exit status only after the end.
  const bool fini = Processus_Demarre(outil) && outil.waitForFinished(60000) &&
                    outil.exitStatus() == QProcess::NormalExit;
  // Standard output is kept apart from standard error, so a caller such as Smime_Dechiffre gets
  // the content without messages mixed in.
  if (fini && outil.exitCode() == 0) return outil.readAllStandardOutput().toStdString();
  // The exit code is quoted only when the tool ended normally; otherwise the reason comes from
  // QProcess, such as a failed start or a timeout.
  const QString fin =
      fini ? QStringLiteral("status %1").arg(outil.exitCode()) : outil.errorString();
  throw std::runtime_error("openssl " + arguments.join(' ').toStdString() + " : " +
                           fin.toStdString() + " : " + outil.readAllStandardError().toStdString());
}

// The configuration of every certificate request: leaf extensions, and the string types that
// the names get (utf8only: UTF8String; nombstr: PrintableString, else TeletexString).
void Configuration_Ecrit(const std::string& chemin, const char* types) {
  // The section [dn] stays empty because the names come from -subj. The sections [feuille] and
  // [autorite] take effect only when a command names them with -extensions; the second one lets
  // its certificate sign others.
  Fichier_Ecrit(chemin, std::string("[req]\ndistinguished_name = dn\nstring_mask = ") + types +
                            "\n[dn]\n[feuille]\nbasicConstraints = CA:FALSE\n"
                            "keyUsage = digitalSignature, keyEncipherment\n"
                            "[autorite]\nbasicConstraints = critical, CA:TRUE\n"
                            "keyUsage = keyCertSign, cRLSign\n");
}

// The size is a parameter for Certificat_Serveur, which asks for 1024 bits when a test needs a
// short key.
void Cle_Fabrique(const QString& chemin, int bits = 2048) {
  Outil({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + QString::number(bits),
         "-out", chemin});
}

// The test authority: its key, its self-signed certificate and the two request configurations, in
// a folder that is removed with the object. The order in the constructor counts, since the last
// command reads both the UTF-8 configuration and the key.
struct Autorite {
  QTemporaryDir dossier;
  QString Certificat, Cle, Utf8, Latin1;

  Autorite() {
    if (!dossier.isValid()) throw std::runtime_error("test CA folder");
    Certificat = dossier.filePath("ca.pem");
    Cle = dossier.filePath("ca.key");
    Utf8 = dossier.filePath("utf8.cnf");
    Latin1 = dossier.filePath("latin1.cnf");
    Configuration_Ecrit(Texte_Ansi(Utf8), "utf8only");
    Configuration_Ecrit(Texte_Ansi(Latin1), "nombstr");
    Cle_Fabrique(Cle);
    Outil({"req", "-config", Utf8, "-new", "-x509", "-key", Cle, "-subj",
           "/C=FR/O=Tulm-Nimbra Test/CN=Autorite de test", "-extensions", "autorite", "-days",
           "3650", "-out", Certificat});
  }
};

// dossier + nom, a separator between them.
std::string Base_Chemin(const std::string& dossier, const std::string& nom) {
  std::string base = dossier;
  // Adds the separator only when the folder does not end with one, so "d" and "d/" with "x" both
  // give "d/x" where the separator is "/".
  if (base.empty() || base.back() != Separateur()) base += Separateur();
  return base + nom;
}

// The tests take the certificates' PEM text with LF line ends, which openssl.exe writes as CR LF.
void Pem_Lf(const std::string& chemin) {
  std::string texte = Fichier_Lit(chemin);
  // Removes each CR, not just those before an LF. PEM is plain text with no CR of its own to lose,
  // but this must not be used on a DER file.
  std::erase(texte, '\r');
  Fichier_Ecrit(chemin, texte);
}

Autorite& Autorite_Test() {
  // Built at the first call and shared afterwards, so the cost of its key is paid once per
  // process. If the constructor throws, nothing is kept and the next call tries again.
  static Autorite autorite;
  return autorite;
}

}  // namespace

// Makes a leaf certificate valid for 3650 days in one command, request and signature together. The
// test authority signs unless emetteur is given; then that certificate's PEM and key are used, and
// both files must still exist.
Certificat_Test Certificat_Fabrique(const std::string& dossier, const std::string& nom,
                                    const std::string& sujet, const std::string& san_email,
                                    bool latin1, const Certificat_Test* emetteur) {
  const Autorite& ca = Autorite_Test();
  const std::string base = Base_Chemin(dossier, nom);
  const Certificat_Test certificat{base + ".pem", base + ".der", base + ".key"};

  Cle_Fabrique(Chemin_Systeme(certificat.Cle));
  // Serial numbers are random: two certificates of one subject still differ.
  QStringList requete =
      QStringLiteral("req -new -x509 -utf8 -extensions feuille -days 3650").split(' ');
  // latin1 changes only the configuration, hence the string type of the names; the subject is
  // handed over as UTF-8 either way.
  requete << "-config" << (latin1 ? ca.Latin1 : ca.Utf8) << "-key" << Chemin_Systeme(certificat.Cle)
          << "-CA" << (emetteur ? Chemin_Systeme(emetteur->Pem) : ca.Certificat) << "-CAkey"
          << (emetteur ? Chemin_Systeme(emetteur->Cle) : ca.Cle) << "-subj" << Texte_Qt(sujet)
          << "-out" << Chemin_Systeme(certificat.Pem);
  // An empty address leaves the subjectAltName extension out altogether, rather than writing an
  // empty one.
  if (!san_email.empty()) requete << "-addext" << Texte_Qt("subjectAltName=email:" + san_email);
  Outil(requete);
  Pem_Lf(certificat.Pem);
  // The DER file is converted from the PEM just written, so both hold the same certificate; a
  // second signing would give another serial number.
  Outil({"x509", "-in", Chemin_Systeme(certificat.Pem), "-outform", "DER", "-out",
         Chemin_Systeme(certificat.Der)});
  return certificat;
}

// Noon UTC of today shifted by jours, which may be negative, in the form openssl takes for dates.
// On 3 January 2027, -1 gives "20270102120000Z".
std::string Date_Test(int jours) {
  const QDateTime midi(QDate::currentDate().addDays(jours), QTime(12, 0), Qt::UTC);
  return midi.toString(QStringLiteral("yyyyMMddhhmmss")).toStdString() + "Z";
}

// Makes a certificate with chosen dates and key usages in two steps: a request signed by its own
// key, then "openssl ca" with the test authority. The request, database, configuration and
// extension files stay beside the certificate under the same base name.
Certificat_Test Certificat_Profil_Fabrique(const std::string& dossier, const std::string& nom,
                                           const std::string& sujet, const std::string& san_email,
                                           const Profil_Test& profil) {
  const Autorite& ca = Autorite_Test();
  const std::string base = Base_Chemin(dossier, nom);
  const Certificat_Test certificat{base + ".pem", base + ".der", base + ".key"};
  Cle_Fabrique(Chemin_Systeme(certificat.Cle));
  Outil({"req", "-new", "-utf8", "-config", ca.Utf8, "-key", Chemin_Systeme(certificat.Cle),
         "-subj", Texte_Qt(sujet), "-out", Chemin_Systeme(base + ".csr")});

  // "openssl ca" alone takes chosen dates; each certificate gets a database of its own. The
  // configuration takes a backslash as an escape: its paths are written with "/", which the tool
  // also takes on Windows.
  Fichier_Ecrit(base + ".db", "");
  const auto config = [](const std::string& chemin) {
    return Texte_Ansi(QDir::fromNativeSeparators(Chemin_Systeme(chemin)));
  };
  // rand_serial spares a serial number file. The policy names commonName alone, and fields it does
  // not name would be dropped from the subject without the -preserveDN given below.
  Fichier_Ecrit(base + ".ca.cnf", "[ca]\ndefault_ca = c\n[c]\ndatabase = " + config(base) +
                                      ".db\nnew_certs_dir = " + config(dossier) +
                                      "\nrand_serial = yes\ndefault_md = sha256\n"
                                      "unique_subject = no\npolicy = p\n[p]\n"
                                      "commonName = optional\n");
  std::string extensions = "basicConstraints = CA:FALSE\n";
  // An empty usage leaves its extension out, which is not the same as an extension that allows
  // nothing: a certificate without keyUsage is not restricted by it.
  if (!profil.Usage.empty()) extensions += "keyUsage = " + profil.Usage + "\n";
  if (!profil.Usage_Etendu.empty())
    extensions += "extendedKeyUsage = " + profil.Usage_Etendu + "\n";
  if (!san_email.empty()) extensions += "subjectAltName = email:" + san_email + "\n";
  Fichier_Ecrit(base + ".ext", extensions);
  // -batch signs without asking for confirmation, which would block a test, and -notext keeps the
  // readable dump out of the PEM file.
  QStringList signature = QStringLiteral("ca -batch -notext -preserveDN -utf8").split(' ');
  signature << "-config" << Chemin_Systeme(base + ".ca.cnf") << "-cert" << ca.Certificat
            << "-keyfile" << ca.Cle << "-in" << Chemin_Systeme(base + ".csr") << "-out"
            << Chemin_Systeme(certificat.Pem) << "-startdate" << Texte_Qt(profil.Debut)
            << "-enddate" << Texte_Qt(profil.Fin) << "-extfile" << Chemin_Systeme(base + ".ext");
  Outil(signature);
  Pem_Lf(certificat.Pem);
  Outil({"x509", "-in", Chemin_Systeme(certificat.Pem), "-outform", "DER", "-out",
         Chemin_Systeme(certificat.Der)});
  return certificat;
}

// Makes a TLS server certificate for hote, good or deliberately weak. A negative jours gives one
// that has already expired. The serial number is drawn at random from 1 to 2^30 - 1, since no
// serial file is kept.
Certificat_Test Certificat_Serveur(const std::string& dossier, const std::string& nom,
                                   const std::string& hote, int jours, bool propre_autorite,
                                   Faiblesse_Test faiblesse) {
  const Autorite& ca = Autorite_Test();
  std::string base = dossier;
  if (base.empty() || base.back() != Separateur()) base += Separateur();
  base += nom;
  const Certificat_Test certificat{base + ".pem", base + ".der", base + ".key"};
  Cle_Fabrique(Chemin_Systeme(certificat.Cle), faiblesse == Faiblesse_Test::Cle_1024 ? 1024 : 2048);
  const bool adresse = QHostAddress().setAddress(Texte_Qt(hote));
  const std::string extensions = base + ".ext";
  Fichier_Ecrit(extensions,
                "basicConstraints = CA:FALSE\n"
                "keyUsage = digitalSignature, keyEncipherment\n"
                "extendedKeyUsage = serverAuth\nsubjectAltName = " +
                    std::string(adresse ? "IP:" : "DNS:") + hote + "\n");
  const QString demande = Chemin_Systeme(base + ".csr");
  Outil({"req", "-new", "-config", ca.Utf8, "-key", Chemin_Systeme(certificat.Cle), "-subj",
         Texte_Qt("/O=Test/CN=" + hote), "-out", demande});
  // "x509 -req" takes a negative count of days, "req -x509" does not.
  QStringList signature{
      "x509",        "-req",
      "-in",         demande,
      "-days",       QString::number(jours),
      "-extfile",    Chemin_Systeme(extensions),
      "-set_serial", QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)),
      "-out",        Chemin_Systeme(certificat.Pem)};
  // Changes the signature's digest only; the key keeps 2048 bits, so each weakness is tested by
  // itself.
  if (faiblesse == Faiblesse_Test::Signature_Sha1) signature << "-sha1";
  // With propre_autorite the certificate is signed by its own key, so a client that trusts only
  // the test authority must refuse it.
  if (propre_autorite)
    signature << "-signkey" << Chemin_Systeme(certificat.Cle);
  else
    signature << "-CA" << ca.Certificat << "-CAkey" << ca.Cle;
  Outil(signature);
  Pem_Lf(certificat.Pem);
  Outil({"x509", "-in", Chemin_Systeme(certificat.Pem), "-outform", "DER", "-out",
         Chemin_Systeme(certificat.Der)});
  return certificat;
}

// Asking for the path makes the authority if needed, so the file exists on return; it goes when
// the process ends.
std::string Autorite_Certificat() { return Texte_Ansi(Autorite_Test().Certificat); }

void Outil_Factice(const std::string& dossier, const std::string& scenario) {
  // cleanPath drops a trailing separator, so the folder can be given with or without one. The
  // scenario file then goes into that same folder.
  if (!Outil_Place(QDir::cleanPath(Chemin_Systeme(dossier)), QStringLiteral(TULM_OUTIL_FACTICE)))
    throw std::runtime_error("stand-in tool in " + dossier);
  Fichier_Ecrit(Base_Chemin(dossier, "openssl.scenario"), scenario + "\n");
}

// The recipient's certificate and private key must belong together, and the message must be
// enciphered for them; otherwise the tool fails and Outil throws. The temporary folder goes on
// return, after the content has been read.
std::string Smime_Dechiffre(const std::string& smime, const Certificat_Test& destinataire) {
  QTemporaryDir dossier;
  if (!dossier.isValid()) throw std::runtime_error("decipher folder");
  const QString message = dossier.filePath("message.txt");
  Fichier_Ecrit(Texte_Ansi(message), smime);
  // -binary: the deciphered bytes as they are, where openssl.exe would write them in text mode.
  return Outil({"smime", "-decrypt", "-binary", "-in", message, "-recip",
                Chemin_Systeme(destinataire.Pem), "-inkey", Chemin_Systeme(destinataire.Cle)});
}

std::string Pkcs12_Fabrique(const Certificat_Test& certificat, const std::string& passe,
                            bool ancien) {
  // Cuts the four characters of ".pem": "d/dr.pem" gives "d/dr.p12". The bundle therefore lands
  // beside the certificate, and a second call for it replaces the first bundle.
  const std::string p12 = certificat.Pem.substr(0, certificat.Pem.size() - 4) + ".p12";
  QStringList arguments{"pkcs12",    "-export",
                        "-in",       Chemin_Systeme(certificat.Pem),
                        "-inkey",    Chemin_Systeme(certificat.Cle),
                        "-certfile", Autorite_Test().Certificat,
                        "-out",      Chemin_Systeme(p12),
                        "-passout",  QStringLiteral("pass:") + Texte_Qt(passe)};
  // Selects the older encryption algorithms of PKCS#12, as files from older software have them.
  if (ancien) arguments << QStringLiteral("-legacy");
  Outil(arguments);
  return p12;
}

// Gives no result: returning means that the signature holds and that its certificate chains to the
// test authority for S/MIME signing. Otherwise Outil throws with what the tool said.
void Signature_Verifie(const std::string& signe) {
  QTemporaryDir dossier;
  if (!dossier.isValid()) throw std::runtime_error("verify folder");
  const QString entite = dossier.filePath("signe.eml");
  Fichier_Ecrit(Texte_Ansi(entite), signe);
  // -noout: openssl.exe would write the content in text mode.
  Outil({"cms", "-verify", "-noout", "-in", entite, "-CAfile", Autorite_Test().Certificat,
         "-purpose", "smimesign"});
}

const Certificat_Test& Certificat_Docteur() {
  // The folder is declared before the certificate made in it, and both are static: the files are
  // made once and stay for all later callers until the process ends.
  static QTemporaryDir dossier;
  static const Certificat_Test certificat = Certificat_Fabrique(
      Texte_Ansi(dossier.path()), "dr", "/CN=Docteur Dupont/O=Test", "dr@cabinet.fr");
  return certificat;
}

Aptitude_Certificat Aptitude_Lit(const std::string& fichier, std::int64_t maintenant) {
  // A file that cannot be read and bytes that cannot be judged both give the default value, so a
  // test compares results without handling exceptions.
  try {
    return Aptitude_Octets(Fichier_Lit(fichier), maintenant);
  } catch (const std::exception&) {
    return {};
  }
}
