#include "mail/Smtp.h"

#include "mail/Entetes.h"
#include "mail/Nom_Machine.h"
#include "mail/Smtp_Reponse.h"
#include "mail/Tls_Refus.h"
#include "util/MedOutil.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace {

// The body goes out in blocks of whole lines of about this size: the bytes on the wire are
// those of a line-by-line transfer, with far fewer writes and progress events.
constexpr std::size_t Taille_Bloc = 256 * 1024;

constexpr qint64 Tampon_Socket = 64 * 1024;

bool Sans_Saut(const std::string& texte) {
  return texte.find_first_of("\r\n") == std::string::npos;
}

std::string Base64(const std::string& texte) {
  return QByteArray::fromStdString(texte).toBase64().toStdString();
}

std::string Ko(qint64 octets) { return std::to_string((octets + 1023) / 1024) + " Ko"; }

// Whether a message of this size exceeds the limit the server announced.
bool Trop_Grand(qint64 octets, const Smtp_Extensions& extensions) {
  return extensions.Taille > 0 && octets > extensions.Taille;
}

std::string Trop_Grand_Texte(qint64 octets, const Smtp_Extensions& extensions) {
  return "Message trop volumineux pour le serveur : " + Ko(octets) + ", pour " +
         Ko(extensions.Taille) + " au plus.";
}

class Session {
 public:
  explicit Session(const Smtp_Serveur& serveur)
      : serveur_(serveur),
        // Without TLS a plain socket: a TLS one would load the TLS backend for nothing.
        socket_(serveur.Securite == Smtp_Securite::Aucune ? std::make_unique<QTcpSocket>()
                                                          : std::make_unique<QSslSocket>()) {
    socket_->setReadBufferSize(Tampon_Socket);
  }

  // The TLS settings: TLS 1.2 at least, the peer verified against the authorities and the
  // host name. False when the authorities' file gives no certificate.
  bool Prepare() {
    QSslConfiguration reglage = QSslConfiguration::defaultConfiguration();
    reglage.setProtocol(QSsl::TlsV1_2OrLater);
    reglage.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!serveur_.Fichier_AC.empty()) {
      const auto autorites =
          QSslCertificate::fromPath(Chemin_Systeme(serveur_.Fichier_AC), QSsl::Pem,
                                    QSslCertificate::PatternSyntax::FixedString);
      if (autorites.isEmpty())
        return Faute(Smtp_Echec::Configuration,
                     "Aucun certificat d'autorité lisible dans le fichier \"" +
                         serveur_.Fichier_AC + "\" (réglage \"Smtp Certificat AC\").");
      reglage.setCaCertificates(autorites);
      autorites_ = autorites;
    }
    if (!serveur_.Client_Certificat.empty() && !Client_Prepare(reglage))
      return Faute(Smtp_Echec::Configuration,
                   "Le certificat ou la clé du laboratoire ne peut servir à TLS "
                   "(réglage \"Smtp Certificat Client\").");
    Tls().setSslConfiguration(reglage);
    Tls().setPeerVerifyName(Texte_Qt(serveur_.Hote));
    return true;
  }

  // The laboratory's certificate, its chain and its key for the handshake.
  bool Client_Prepare(QSslConfiguration& reglage) const {
    QList<QSslCertificate> chaine{
        QSslCertificate(QByteArray::fromStdString(serveur_.Client_Certificat), QSsl::Der)};
    for (const std::string& der : serveur_.Client_Chaine)
      chaine.append(QSslCertificate(QByteArray::fromStdString(der), QSsl::Der));
    QByteArray octets = QByteArray::fromStdString(serveur_.Client_Cle);
    const QSslKey cle(octets, serveur_.Client_Cle_Ec ? QSsl::Ec : QSsl::Rsa, QSsl::Der,
                      QSsl::PrivateKey);
    octets.fill('\0');
    if (chaine.front().isNull() || cle.isNull()) return false;
    reglage.setLocalCertificateChain(chaine);
    reglage.setPrivateKey(cle);
    return true;
  }

  bool Connecte() {
    socket_->connectToHost(Texte_Qt(serveur_.Hote), serveur_.Port);
    // The connection attempt has no limit of its own: the system's applies.
    if (!socket_->waitForConnected(-1)) return Connexion_Refus();
    // The final "." travels alone; without this it waits for the delayed acknowledgement.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return serveur_.Securite != Smtp_Securite::Ssl || Chiffre();
  }

  // The TLS handshake on the open connection, within the delay. A handshake that fails cuts the
  // connection: nothing more may be written into an unfinished TLS session.
  bool Chiffre() {
    if (Negocie()) return true;
    socket_->abort();
    return false;
  }

  bool Negocie() {
    // Bytes sent before the handshake would be read as if they had come over TLS.
    if (!tampon_.empty() || socket_->bytesAvailable() > 0)
      return Faute(Smtp_Echec::Securite, "Le serveur a parlé avant la négociation TLS.");
    const QDeadlineTimer limite(serveur_.Delai_Reponse);
    Tls().startClientEncryption();
    if (Tls().waitForEncrypted(serveur_.Delai_Reponse)) {
      if (Autorite_Donnee()) return true;
      const QSslCertificate certificat = Tls().peerCertificate();
      return Faute(Smtp_Echec::Securite,
                   Tls_Refus({QSslError(QSslError::CertificateUntrusted, certificat)}, certificat,
                             serveur_.Hote, serveur_.Fichier_AC));
    }
    if (const std::string refus = Certificat_Refus(); !refus.empty())
      return Faute(Smtp_Echec::Securite, refus);
    if (limite.hasExpired() && socket_->state() == QAbstractSocket::ConnectedState)
      return Faute(Smtp_Echec::Temporaire, "Négociation TLS inachevée après " +
                                               std::to_string(serveur_.Delai_Reponse) + " ms.");
    return Faute(Smtp_Echec::Securite,
                 std::string(serveur_.Client_Certificat.empty()
                                 ? "Négociation TLS impossible : "
                                 : "Négociation TLS impossible, le serveur refuse peut-être le "
                                   "certificat du laboratoire (\"Smtp Certificat Client\") : ") +
                     Texte_Ansi(socket_->errorString()));
  }

  // Whether the handshake's chain ends at one of the authorities of "Smtp Certificat AC" when it
  // is set. Qt's Schannel backend trusts the system's roots beside the authorities it is given,
  // and its peer chain runs up to the root that it trusted: that root must be one of ours. The
  // OpenSSL backend trusts the given authorities alone.
  bool Autorite_Donnee() const {
    if (autorites_.isEmpty() || QSslSocket::activeBackend() != QLatin1String("schannel"))
      return true;
    const QList<QSslCertificate> chaine = Tls().peerCertificateChain();
    return std::any_of(chaine.begin(), chaine.end(),
                       [this](const QSslCertificate& c) { return autorites_.contains(c); });
  }

  // Why the connection failed: an unknown name apart, it is worth trying again.
  bool Connexion_Refus() {
    if (socket_->error() == QAbstractSocket::HostNotFoundError)
      return Faute(Smtp_Echec::Hote_Inconnu,
                   "Le nom du serveur SMTP \"" + serveur_.Hote +
                       "\" est inconnu : vérifiez \"Smtp :\" du compte de messagerie.");
    return Faute(Smtp_Echec::Temporaire, "Connexion impossible à " + serveur_.Hote + ":" +
                                             std::to_string(serveur_.Port) + " : " +
                                             Texte_Ansi(socket_->errorString()));
  }

  // After a failed handshake: why the server's certificate was refused, "" when it was not.
  std::string Certificat_Refus() {
    const QList<QSslError> erreurs = Tls().sslHandshakeErrors();
    const QSslCertificate certificat = Tls().peerCertificate();
    if (erreurs.isEmpty() && Certificat_Faiblesses(certificat).empty()) return {};
    return Tls_Refus(erreurs, certificat, serveur_.Hote, serveur_.Fichier_AC);
  }

  // The next reply, reading every line of a multi-line one, all within the delay.
  Smtp_Reponse Lit() {
    const QDeadlineTimer limite(serveur_.Delai_Reponse);
    Smtp_Reponse reponse;
    std::string ligne;
    for (;;) {
      if (!Ligne(ligne, limite)) return {};
      switch (Ligne_Reponse_Ajoute(reponse, ligne)) {
        case Ligne_Reponse::Suite:
          continue;
        case Ligne_Reponse::Derniere:
          return reponse;
        case Ligne_Reponse::Incomprise:
          Faute(Smtp_Echec::Permanent,
                "Réponse du serveur incompréhensible : " + ligne.substr(0, 200));
          return {};
        case Ligne_Reponse::Sans_Fin:
          Faute(Smtp_Echec::Permanent, "Réponse du serveur sans fin.");
          return {};
      }
    }
  }

  // Writes, and waits until at most `en_attente` bytes are left in the socket's buffer.
  bool Ecrit(const char* octets, std::size_t taille, qint64 en_attente = 0) {
    if (socket_->write(octets, static_cast<qint64>(taille)) != static_cast<qint64>(taille))
      return Faute(Smtp_Echec::Temporaire,
                   "Écriture impossible vers le serveur : " + Texte_Ansi(socket_->errorString()));
    while (socket_->bytesToWrite() > en_attente)
      if (!socket_->waitForBytesWritten(serveur_.Delai_Reponse))
        return Faute(Smtp_Echec::Temporaire,
                     "Écriture impossible vers le serveur : " + Texte_Ansi(socket_->errorString()));
    return true;
  }

  // Sends one command line and reads its reply.
  Smtp_Reponse Commande(const std::string& ligne) {
    const std::string texte = ligne + "\r\n";
    return Ecrit(texte.data(), texte.size()) ? Lit() : Smtp_Reponse{};
  }

  QHostAddress Adresse_Locale() const { return socket_->localAddress(); }
  // Whether the connection is gone, and what the socket last said.
  bool Coupee() const { return socket_->state() != QAbstractSocket::ConnectedState; }
  std::string Erreur_Socket() const { return Texte_Ansi(socket_->errorString()); }
  QSslCertificate Certificat() const { return Tls().peerCertificate(); }

  // Between the reply to DATA and the final ".", where any line would join the message.
  void Donnees(bool en_cours) { donnees_ = en_cours; }

  // QUIT without awaiting its reply, then the connection is closed; while the data are under
  // way only the connection is cut, and the server drops the unfinished message.
  void Quitte() {
    if (socket_->state() == QAbstractSocket::ConnectedState && !donnees_) {
      socket_->write("QUIT\r\n");
      socket_->disconnectFromHost();
      if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->waitForDisconnected(serveur_.Delai_Reponse);
    }
    socket_->abort();
  }

  // QUIT awaited, as a check ends: the server sees the whole dialogue.
  void Quitte_Attend() {
    if (socket_->state() == QAbstractSocket::ConnectedState) Commande("QUIT");
    socket_->abort();
  }

  // The failure that a reply (or its absence) makes: a 4xx reply is temporary, any other the
  // given kind.
  Smtp_Resultat Refus(const Smtp_Reponse& reponse, Smtp_Echec genre = Smtp_Echec::Permanent) const {
    if (reponse.Code < 0) return echec_;
    return {reponse.Code / 100 == 4 ? Smtp_Echec::Temporaire : genre, reponse.Code, reponse.Texte};
  }

  const Smtp_Resultat& Echec() const { return echec_; }

  // Notes the first failure of the session; always false.
  bool Faute(Smtp_Echec genre, std::string texte) {
    if (echec_.Envoye()) echec_ = {genre, 0, std::move(texte)};
    return false;
  }

 private:
  // The next line without its CR LF; false on time-out, a closed connection or a line longer
  // than Ligne_Max.
  bool Ligne(std::string& ligne, const QDeadlineTimer& limite) {
    for (;;) {
      if (Ligne_Coupe(tampon_, ligne)) return true;
      if (tampon_.size() >= Ligne_Max)
        return Faute(Smtp_Echec::Permanent, "Ligne de réponse du serveur sans fin.");
      if (socket_->bytesAvailable() == 0) {
        if (limite.hasExpired() ||
            (!socket_->waitForReadyRead(static_cast<int>(limite.remainingTime())) &&
             socket_->state() == QAbstractSocket::ConnectedState))
          return Faute(Smtp_Echec::Temporaire, "Pas de réponse du serveur en " +
                                                   std::to_string(serveur_.Delai_Reponse) + " ms.");
        if (socket_->bytesAvailable() == 0)
          return Faute(Smtp_Echec::Temporaire, "Connexion coupée par le serveur.");
      }
      tampon_ += socket_->read(static_cast<qint64>(Ligne_Max - tampon_.size())).toStdString();
      if (limite.hasExpired() && tampon_.find('\n') == std::string::npos)
        return Faute(Smtp_Echec::Temporaire, "Pas de réponse du serveur en " +
                                                 std::to_string(serveur_.Delai_Reponse) + " ms.");
    }
  }

  // The TLS socket, when the settings ask for TLS (the only case where its calls are made).
  QSslSocket& Tls() const { return static_cast<QSslSocket&>(*socket_); }

  const Smtp_Serveur& serveur_;
  std::unique_ptr<QTcpSocket> socket_;
  QList<QSslCertificate> autorites_;  // those of "Smtp Certificat AC", when set
  std::string tampon_;                // bytes read past the last reply line
  Smtp_Resultat echec_;
  bool donnees_ = false;
};

// Header lines, empty line, a body of this size, and the closing ".".
qint64 Taille_Message(const std::vector<std::string>& entetes, qint64 corps) {
  qint64 taille = 2 + 3 + corps;
  for (const std::string& ligne : entetes) taille += static_cast<qint64>(ligne.size()) + 2;
  return taille;
}

// Cuts a body that arrives in pieces into lines as Lignes_Parcourt does, and gathers them in
// blocks as they go on the wire: CR LF after each, a dot in front of a line starting with one.
class Lignes_Corps {
 public:
  explicit Lignes_Corps(std::string& sortie) : sortie_(sortie) {}

  // Takes the pieces appended to `entree` since the last call; the last, unfinished line stays
  // there. `fin`: nothing more will come.
  void Coupe(std::string& entree, bool fin) {
    if (nul_) entree.clear();
    if (const std::size_t nul = entree.find('\0', vu_); nul != std::string::npos) {
      // A NUL byte ends the body.
      entree.resize(nul);
      nul_ = true;
      fin = true;
    }
    std::size_t debut = 0;
    for (;;) {
      const std::size_t p = entree.find_first_of("\r\n", debut);
      if (p == std::string::npos) break;
      // A CR at the end of a piece may be the first half of a CR LF.
      if (entree[p] == '\r' && p + 1 == entree.size() && !fin) break;
      Ligne(entree.data() + debut, p - debut);
      debut = p + 1 + (entree[p] == '\r' && p + 1 < entree.size() && entree[p + 1] == '\n');
    }
    if (fin && debut < entree.size()) {
      Ligne(entree.data() + debut, entree.size() - debut);
      debut = entree.size();
    }
    entree.erase(0, debut);
    vu_ = entree.size();
  }

 private:
  void Ligne(const char* octets, std::size_t longueur) {
    if (longueur > 0 && octets[0] == '.') sortie_ += '.';
    sortie_.append(octets, longueur);
    sortie_ += "\r\n";
  }
  std::string& sortie_;
  std::size_t vu_ = 0;
  bool nul_ = false;
};

bool Donnees_Envoie(Session& session, const std::vector<std::string>& entetes, Smtp_Flux& message,
                    const Smtp_Progression& progression) {
  std::string bloc;
  for (const std::string& ligne : entetes) bloc += ligne + "\r\n";
  bloc += "\r\n";
  if (!session.Ecrit(bloc.data(), bloc.size())) return false;

  if (progression.Debut) progression.Debut(Taille_Message(entetes, message.Corps_Maximal()));
  bloc.clear();
  bloc.reserve(Taille_Bloc + 1024);
  qint64 ecrits = 0;
  const auto vide = [&] {
    // One block may wait in the socket's buffer while the next one is made: the tool that
    // writes the body is not held up by the server's pace more than needed.
    if (!session.Ecrit(bloc.data(), bloc.size(), static_cast<qint64>(Taille_Bloc))) return false;
    ecrits += static_cast<qint64>(bloc.size());
    bloc.clear();
    if (progression.Avance) progression.Avance(ecrits);
    return true;
  };
  std::string entree;
  Lignes_Corps lignes(bloc);
  for (bool suite = true; suite;) {
    suite = message.Suite(entree);
    lignes.Coupe(entree, !suite);
    if ((bloc.size() >= Taille_Bloc || (!suite && !bloc.empty())) && !vide()) return false;
  }
  if (message.Echoue())
    return session.Faute(Smtp_Echec::Configuration,
                         "Envoi abandonné : le message n'a pu être composé entièrement.");
  if (progression.Fin) progression.Fin();
  return true;
}

// AUTH PLAIN with its initial response, or AUTH LOGIN; gives the last reply.
Smtp_Reponse Authentifie(Session& session, const Smtp_Serveur& serveur,
                         const Smtp_Extensions& extensions) {
  // The mechanisms carry UTF-8.
  const std::string utilisateur = Texte_Utf8(serveur.Utilisateur);
  const std::string passe = Texte_Utf8(serveur.Passe);
  if (extensions.Plain)
    return session.Commande("AUTH PLAIN " +
                            Base64(std::string(1, '\0') + utilisateur + '\0' + passe));
  Smtp_Reponse reponse = session.Commande("AUTH LOGIN");
  if (reponse.Code == 334) reponse = session.Commande(Base64(utilisateur));
  if (reponse.Code == 334) reponse = session.Commande(Base64(passe));
  return reponse;
}

// A refused AUTH: `explication` said before the server's own words; a 4xx stays temporary.
Smtp_Resultat Auth_Refus(const Session& session, const Smtp_Reponse& reponse,
                         const char* explication) {
  Smtp_Resultat refus = session.Refus(reponse, Smtp_Echec::Securite);
  if (reponse.Code >= 0 && refus.Echec == Smtp_Echec::Securite)
    refus.Reponse = explication + ("\n" + refus.Reponse);
  return refus;
}

// The first reply after the handshake. In TLS 1.3 the server judges the client's certificate
// once the client's side of the handshake is done, so a refusal shows here as a connection cut.
Smtp_Resultat Refus_Apres_Tls(const Session& session, const Smtp_Reponse& reponse,
                              const Smtp_Serveur& serveur) {
  Smtp_Resultat refus = session.Refus(reponse);
  if (reponse.Code >= 0 || refus.Echec != Smtp_Echec::Temporaire || !session.Coupee()) return refus;
  refus.Echec = Smtp_Echec::Securite;
  refus.Reponse =
      std::string(serveur.Client_Certificat.empty()
                      ? "Le serveur a coupé la connexion après la négociation TLS : il exige sans "
                        "doute un certificat client (réglage \"Smtp Certificat Client\")."
                      : "Le serveur refuse le certificat du laboratoire présenté dans la "
                        "négociation TLS (réglage \"Smtp Certificat Client\").") +
      "\n" + refus.Reponse + " (" + session.Erreur_Socket() + ")";
  return refus;
}

// The stages of a check as they go by; a sending keeps none.
struct Suivi {
  std::vector<Smtp_Etape>* Etapes = nullptr;
  std::string En_Cours;  // the stage under way, named for its failure

  void Debut(std::string etape) { En_Cours = std::move(etape); }
  void Fin(const std::string& trouve) {
    if (Etapes) Etapes->push_back({Smtp_Echec::Aucun, En_Cours + " : " + trouve});
  }
};

// The first line of a reply, for a step of a check.
std::string Premiere(const Smtp_Reponse& reponse) {
  return reponse.Texte.substr(0, reponse.Texte.find('\n'));
}

void Tls_Note(const Session& session, Suivi& suivi) {
  const QSslCertificate certificat = session.Certificat();
  QString sujet = certificat.subjectDisplayName();
  for (const QByteArray& attribut : certificat.subjectInfoAttributes())
    if (attribut != "CN")
      sujet += QStringLiteral(", ") + QString::fromLatin1(attribut) + QLatin1Char('=') +
               certificat.subjectInfo(attribut).join(QLatin1Char(' '));
  suivi.Fin(
      "certificat du serveur \"" + Texte_Ansi(sujet) + "\", valable jusqu'au " +
      Texte_Ansi(certificat.expiryDate().toLocalTime().toString(QStringLiteral("dd/MM/yyyy"))));
}

// Once a reply came over TLS: the server went on after seeing the client's certificate.
void Client_Note(const Smtp_Serveur& serveur, Suivi& suivi) {
  if (serveur.Client_Certificat.empty()) return;
  suivi.Debut("Certificat du laboratoire (\"Smtp Certificat Client\")");
  suivi.Fin("présenté dans la négociation TLS, le serveur a poursuivi");
}

// AUTH EXTERNAL (RFC 4422) with the empty authorization identity: the identity is the one the
// server derived from the certificate of the handshake.
Smtp_Resultat Externe(Session& session, Suivi& suivi) {
  suivi.Debut("Authentification par le certificat du laboratoire (AUTH EXTERNAL)");
  const Smtp_Reponse auth = session.Commande("AUTH EXTERNAL =");
  if (auth.Code == 235) {
    suivi.Fin(Premiere(auth));
    return {};
  }
  return Auth_Refus(session, auth,
                    "Le serveur refuse l'authentification par le certificat du laboratoire "
                    "(AUTH EXTERNAL).");
}

// AUTH over TLS for an account with a password. A server that offers none stops the sending,
// unless the settings let it go unauthenticated.
Smtp_Resultat Authentification(Session& session, const Smtp_Serveur& serveur,
                               const Smtp_Extensions& extensions, const Smtp_Reponse& ehlo,
                               Suivi& suivi) {
  suivi.Debut("Authentification de " + serveur.Utilisateur);
  if (!extensions.Auth) {
    if (serveur.Auth_Si_Offerte) {
      suivi.Fin(
          "non offerte par le serveur, envoi sans authentification (\"Smtp "
          "Authentification\" : Si offerte)");
      return {};
    }
    return {Smtp_Echec::Securite, ehlo.Code,
            "Le serveur n'offre aucune authentification (AUTH) : le mot de passe du compte ne "
            "peut servir. Pour envoyer sans authentification, réglez \"Smtp Authentification\" "
            "à \"Si offerte\"."};
  }
  if (!extensions.Plain && !extensions.Login)
    return {Smtp_Echec::Securite, ehlo.Code,
            "Le serveur n'offre ni AUTH PLAIN ni AUTH LOGIN :\n" + ehlo.Texte};
  const Smtp_Reponse auth = Authentifie(session, serveur, extensions);
  if (auth.Code != 235)
    return Auth_Refus(session, auth,
                      "Le serveur refuse le nom d'utilisateur ou le mot de passe : vérifiez "
                      "\"ID :\" et le mot de passe du compte de messagerie.");
  suivi.Fin(Premiere(auth));
  return {};
}

// Connects, reads the greeting, says EHLO (HELO when refused), upgrades to TLS and
// authenticates as the settings ask; `extensions` are then those of the last EHLO. A failure,
// or Aucun.
Smtp_Resultat Ouvre(Session& session, const Smtp_Serveur& serveur, Smtp_Extensions& extensions,
                    Suivi& suivi) {
  const bool tls = serveur.Securite != Smtp_Securite::Aucune;
  suivi.Debut("Connexion à " + serveur.Hote + ":" + std::to_string(serveur.Port));
  if (!session.Connecte()) return session.Echec();
  if (serveur.Securite == Smtp_Securite::Ssl) {
    suivi.Debut("TLS (SSL)");
    Tls_Note(session, suivi);
  }
  suivi.Debut("Accueil du serveur");
  const Smtp_Reponse accueil = session.Lit();
  if (accueil.Code != 220)
    return tls ? Refus_Apres_Tls(session, accueil, serveur) : session.Refus(accueil);
  suivi.Fin(Premiere(accueil));
  if (serveur.Securite == Smtp_Securite::Ssl) Client_Note(serveur, suivi);
  std::string nom = serveur.Nom_Local.empty() ? Nom_Machine() : serveur.Nom_Local;
  // A short host name is refused by servers that want a fully qualified one; the address
  // literal never is.
  if (nom.empty()) nom = Adresse_Litterale(session.Adresse_Locale());
  suivi.Debut("EHLO " + nom);
  Smtp_Reponse ehlo = session.Commande("EHLO " + nom);
  if (ehlo.Code < 0) return session.Refus(ehlo);
  if (ehlo.Code != 250) {
    const Smtp_Reponse helo = session.Commande("HELO " + nom);
    if (helo.Code != 250) return session.Refus(helo);
  }
  suivi.Fin(Premiere(ehlo));
  extensions = ehlo.Code == 250 ? Extensions_Lit(ehlo) : Smtp_Extensions{};
  if (serveur.Securite == Smtp_Securite::Starttls) {
    suivi.Debut("TLS (STARTTLS)");
    if (!extensions.Starttls)
      return {Smtp_Echec::Securite, ehlo.Code, "Le serveur n'offre pas STARTTLS :\n" + ehlo.Texte};
    const Smtp_Reponse starttls = session.Commande("STARTTLS");
    if (starttls.Code != 220) return session.Refus(starttls, Smtp_Echec::Securite);
    if (!session.Chiffre()) return session.Echec();
    ehlo = session.Commande("EHLO " + nom);
    if (ehlo.Code != 250) return Refus_Apres_Tls(session, ehlo, serveur);
    extensions = Extensions_Lit(ehlo);
    Tls_Note(session, suivi);
    Client_Note(serveur, suivi);
  }
  if (tls && !serveur.Client_Certificat.empty() && extensions.External)
    return Externe(session, suivi);
  if (tls && !serveur.Utilisateur.empty() && !serveur.Passe.empty())
    return Authentification(session, serveur, extensions, ehlo, suivi);
  return {};
}

// A line break in any of these would end the command or the header early and let the rest
// pass as commands of its own.
bool Entetes_Valides(const std::vector<std::string>& entetes) {
  return std::all_of(entetes.begin(), entetes.end(), Sans_Saut);
}

const Smtp_Resultat Saut{Smtp_Echec::Configuration, 0,
                         "Saut de ligne dans une adresse ou une ligne d'en-tête."};

Smtp_Resultat Dialogue(Session& session, const Smtp_Serveur& serveur, const std::string& expediteur,
                       const std::string& destinataire, Smtp_Flux& message,
                       const Smtp_Progression& progression) {
  Smtp_Extensions extensions;
  Suivi suivi;
  if (const Smtp_Resultat ouvert = Ouvre(session, serveur, extensions, suivi); !ouvert)
    return ouvert;
  // RSET may be refused: any reply will do.
  if (session.Commande("RSET").Code < 0) return session.Echec();
  // The header lines may wait for the start of the enciphered text: everything above ran
  // meanwhile.
  std::vector<std::string> entetes;
  if (!message.Entetes(entetes))
    return {Smtp_Echec::Configuration, 0, "Envoi abandonné : le message n'a pu être composé."};
  if (!Entetes_Valides(entetes)) return Saut;
  std::string taille;
  if (extensions.Taille >= 0) {
    // Announced by the server: a message it would refuse after the whole upload stays here.
    // For a message in the making the size is a bound a little above the real one.
    const qint64 octets = Taille_Message(entetes, message.Corps_Maximal()) - 3;
    if (Trop_Grand(octets, extensions))
      return {Smtp_Echec::Permanent, 0, Trop_Grand_Texte(octets, extensions)};
    taille = " SIZE=" + std::to_string(octets);
  }
  const Smtp_Reponse mail =
      session.Commande("MAIL FROM:<" + Adresse_Ecrite(expediteur) + ">" + taille);
  if (mail.Code != 250) return session.Refus(mail);
  const Smtp_Reponse rcpt = session.Commande("RCPT TO:<" + Adresse_Ecrite(destinataire) + ">");
  if (rcpt.Code != 250 && rcpt.Code != 251) return session.Refus(rcpt);
  const Smtp_Reponse data = session.Commande("DATA");
  if (data.Code != 354) return session.Refus(data);
  session.Donnees(true);
  if (!Donnees_Envoie(session, entetes, message, progression)) return session.Echec();
  session.Donnees(false);
  const Smtp_Reponse fin = session.Commande(".");
  if (fin.Code != 250) return session.Refus(fin);
  return {Smtp_Echec::Aucun, fin.Code, fin.Texte};
}

}  // namespace

std::string Adresse_Litterale(const QHostAddress& adresse) {
  bool ipv4 = false;
  const quint32 v4 = adresse.toIPv4Address(&ipv4);
  if (ipv4) return "[" + Texte_Ansi(QHostAddress(v4).toString()) + "]";
  QHostAddress sans_zone(adresse);
  sans_zone.setScopeId(QString());
  return "[IPv6:" + Texte_Ansi(sans_zone.toString()) + "]";
}

bool Securite_Lit(const std::string& texte, Smtp_Securite& securite) {
  const QString valeur = Texte_Qt(texte).trimmed();
  if (valeur.isEmpty() || valeur == QLatin1String("Aucune"))
    securite = Smtp_Securite::Aucune;
  else if (valeur == QLatin1String("STARTTLS"))
    securite = Smtp_Securite::Starttls;
  else if (valeur == QLatin1String("SSL"))
    securite = Smtp_Securite::Ssl;
  else
    return false;
  return true;
}

bool Smtp_Texte::Entetes(std::vector<std::string>& entetes) {
  entetes = entetes_;
  return true;
}

bool Smtp_Texte::Suite(std::string& bloc) {
  if (lu_ >= corps_.size()) return false;
  const std::size_t taille = std::min(corps_.size() - lu_, Taille_Bloc);
  bloc.append(corps_, lu_, taille);
  lu_ += taille;
  return true;
}

qint64 Smtp_Texte::Corps_Maximal() const {
  qint64 taille = 0;
  Lignes_Parcourt(corps_, [&](std::size_t debut, std::size_t longueur, std::size_t) {
    taille += static_cast<qint64>(longueur) + 2 + (longueur > 0 && corps_[debut] == '.');
    return true;
  });
  return taille;
}

Smtp_Resultat Smtp_Envoie(const Smtp_Serveur& serveur, const std::string& expediteur,
                          const std::string& destinataire, const std::vector<std::string>& entetes,
                          const std::string& corps, const Smtp_Progression& progression) {
  if (!Entetes_Valides(entetes)) return Saut;
  Smtp_Texte message(entetes, corps);
  return Smtp_Envoie(serveur, expediteur, destinataire, message, progression);
}

Smtp_Resultat Smtp_Envoie(const Smtp_Serveur& serveur, const std::string& expediteur,
                          const std::string& destinataire, Smtp_Flux& message,
                          const Smtp_Progression& progression) {
  if (!Sans_Saut(expediteur) || !Sans_Saut(destinataire)) return Saut;
  Session session(serveur);
  if (serveur.Securite != Smtp_Securite::Aucune && !session.Prepare()) return session.Echec();
  const Smtp_Resultat resultat =
      Dialogue(session, serveur, expediteur, destinataire, message, progression);
  session.Quitte();
  return resultat;
}

std::vector<Smtp_Etape> Smtp_Sonde(const Smtp_Serveur& serveur, const std::string& expediteur,
                                   const std::string& destinataire, qint64 taille_message) {
  std::vector<Smtp_Etape> etapes;
  Suivi suivi{&etapes, {}};
  const auto echoue = [&](const Smtp_Resultat& resultat) {
    std::string texte = resultat.Reponse;
    std::replace(texte.begin(), texte.end(), '\n', ' ');
    etapes.push_back({resultat.Echec, suivi.En_Cours + " : " + texte});
  };
  if (!Sans_Saut(expediteur) || !Sans_Saut(destinataire)) {
    echoue({Smtp_Echec::Configuration, 0, "Saut de ligne dans une adresse."});
    return etapes;
  }
  Session session(serveur);
  suivi.Debut("Autorités de confiance TLS");
  if (serveur.Securite != Smtp_Securite::Aucune && !session.Prepare()) {
    echoue(session.Echec());
    return etapes;
  }
  Smtp_Extensions extensions;
  const Smtp_Resultat ouvert = Ouvre(session, serveur, extensions, suivi);
  if (!ouvert) {
    session.Quitte();
    echoue(ouvert);
    return etapes;
  }
  if (extensions.Taille >= 0) {
    suivi.Debut("Taille maximale annoncée (SIZE)");
    if (taille_message >= 0 && Trop_Grand(taille_message, extensions)) {
      session.Quitte_Attend();
      echoue({Smtp_Echec::Permanent, 0, Trop_Grand_Texte(taille_message, extensions)});
      return etapes;
    }
    std::string texte = extensions.Taille > 0 ? Ko(extensions.Taille) : "sans limite";
    if (taille_message >= 0) texte += ", pour un message de " + Ko(taille_message) + " au plus";
    suivi.Fin(texte);
  }
  const auto commande = [&](const std::string& ligne, std::initializer_list<int> codes) {
    suivi.Debut(ligne);
    const Smtp_Reponse reponse = session.Commande(ligne);
    if (std::find(codes.begin(), codes.end(), reponse.Code) == codes.end()) {
      echoue(session.Refus(reponse));
      return false;
    }
    suivi.Fin(Premiere(reponse));
    return true;
  };
  if (commande("MAIL FROM:<" + Adresse_Ecrite(expediteur) + ">", {250}) &&
      (destinataire.empty() ||
       commande("RCPT TO:<" + Adresse_Ecrite(destinataire) + ">", {250, 251})))
    // Nothing was sent: the envelope is given up before DATA.
    session.Commande("RSET");
  session.Quitte_Attend();
  return etapes;
}
