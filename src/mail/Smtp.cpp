#include "mail/Smtp.h"

#include "mail/Entetes.h"
#include "util/MedOutil.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>

namespace {

// The body goes out in blocks of whole lines of about this size: the bytes on the wire are
// those of a line-by-line transfer, with far fewer writes and progress events.
constexpr std::size_t Taille_Bloc = 256 * 1024;

// ASCII only: std::isalpha follows the locale.
bool Lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Chiffre(char c) { return c >= '0' && c <= '9'; }

bool Sans_Saut(const std::string& texte) {
  return texte.find_first_of("\r\n") == std::string::npos;
}

class Session {
 public:
  explicit Session(const Smtp_Serveur& serveur) : serveur_(serveur) {}

  bool Connecte() {
    socket_.connectToHost(Texte_Qt(serveur_.Hote), serveur_.Port);
    // The connection attempt has no limit of its own: the system's applies.
    if (!socket_.waitForConnected(-1)) return false;
    // The final "." travels alone; without this it waits for the delayed acknowledgement.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
  }

  // The code of the next reply, reading every line of a multi-line one; -1 when no well-formed
  // reply comes within the delay.
  int Reponse() {
    const QDeadlineTimer limite(serveur_.Delai_Reponse);
    for (;;) {
      while (!socket_.canReadLine())
        if (!socket_.waitForReadyRead(static_cast<int>(limite.remainingTime()))) return -1;
      const QByteArray ligne = socket_.readLine();
      if (ligne.size() < 3 || !std::isdigit(static_cast<unsigned char>(ligne[0])) ||
          !std::isdigit(static_cast<unsigned char>(ligne[1])) ||
          !std::isdigit(static_cast<unsigned char>(ligne[2])))
        return -1;
      if (ligne.size() > 3 && ligne[3] == '-') continue;
      return (ligne[0] - '0') * 100 + (ligne[1] - '0') * 10 + (ligne[2] - '0');
    }
  }

  bool Ecrit(const char* octets, std::size_t taille) {
    if (socket_.write(octets, static_cast<qint64>(taille)) != static_cast<qint64>(taille))
      return false;
    while (socket_.bytesToWrite() > 0)
      if (!socket_.waitForBytesWritten(serveur_.Delai_Reponse)) return false;
    return true;
  }

  // Sends one command line; gives the reply's code, or -1 as Reponse does.
  int Commande(const std::string& ligne) {
    const std::string texte = ligne + "\r\n";
    return Ecrit(texte.data(), texte.size()) ? Reponse() : -1;
  }

  QHostAddress Adresse_Locale() const { return socket_.localAddress(); }

  // QUIT without awaiting its reply, then the connection is closed.
  void Quitte() {
    if (socket_.state() == QAbstractSocket::ConnectedState) {
      socket_.write("QUIT\r\n");
      socket_.disconnectFromHost();
      if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForDisconnected(serveur_.Delai_Reponse);
    }
    socket_.abort();
  }

 private:
  const Smtp_Serveur& serveur_;
  QTcpSocket socket_;
};

bool Donnees_Envoie(Session& session, const std::vector<std::string>& entetes,
                    const std::string& corps, const Smtp_Progression& progression) {
  std::string bloc;
  for (const std::string& ligne : entetes) bloc += ligne + "\r\n";
  bloc += "\r\n";
  qint64 taille_corps = 0;
  Lignes_Parcourt(corps, [&](std::size_t debut, std::size_t longueur, std::size_t) {
    taille_corps += static_cast<qint64>(longueur) + 2 + (longueur > 0 && corps[debut] == '.');
    return true;
  });
  if (!session.Ecrit(bloc.data(), bloc.size())) return false;

  if (progression.Debut) progression.Debut(static_cast<qint64>(bloc.size()) + taille_corps + 3);
  bloc.clear();
  bloc.reserve(Taille_Bloc + 1024);
  qint64 ecrits = 0;
  bool ok = true;
  auto vide = [&] {
    ok = ok && session.Ecrit(bloc.data(), bloc.size());
    ecrits += static_cast<qint64>(bloc.size());
    bloc.clear();
    if (ok && progression.Avance) progression.Avance(ecrits);
  };
  Lignes_Parcourt(corps, [&](std::size_t debut, std::size_t longueur, std::size_t) {
    if (longueur > 0 && corps[debut] == '.') bloc += '.';
    bloc.append(corps, debut, longueur);
    bloc += "\r\n";
    if (bloc.size() >= Taille_Bloc) vide();
    return ok;
  });
  if (!bloc.empty()) vide();
  if (!ok) return false;
  if (progression.Fin) progression.Fin();
  return true;
}

bool Dialogue(Session& session, const Smtp_Serveur& serveur, const std::string& expediteur,
              const std::string& destinataire, const std::vector<std::string>& entetes,
              const std::string& corps, const Smtp_Progression& progression) {
  if (!session.Connecte() || session.Reponse() != 220) return false;
  std::string nom = serveur.Nom_Local.empty() ? Nom_Machine() : serveur.Nom_Local;
  // A short host name is refused by servers that want a fully qualified one; the address
  // literal never is.
  if (nom.empty()) nom = Adresse_Litterale(session.Adresse_Locale());
  const int ehlo = session.Commande("EHLO " + nom);
  if (ehlo < 0 || (ehlo != 250 && session.Commande("HELO " + nom) != 250)) return false;
  // RSET may be refused: any reply will do.
  if (session.Commande("RSET") < 0) return false;
  if (session.Commande("MAIL FROM:<" + Adresse_Ecrite(expediteur) + ">") != 250) return false;
  const int rcpt = session.Commande("RCPT TO:<" + Adresse_Ecrite(destinataire) + ">");
  if (rcpt != 250 && rcpt != 251) return false;
  if (session.Commande("DATA") != 354) return false;
  return Donnees_Envoie(session, entetes, corps, progression) && session.Commande(".") == 250;
}

}  // namespace

bool Nom_Qualifie(const std::string& nom) {
  if (nom.empty() || nom.size() > 253) return false;
  std::vector<std::string> etiquettes;
  for (std::size_t debut = 0;;) {
    const std::size_t point = nom.find('.', debut);
    etiquettes.push_back(nom.substr(debut, point == std::string::npos ? point : point - debut));
    if (point == std::string::npos) break;
    debut = point + 1;
  }
  if (etiquettes.size() < 2) return false;
  for (const std::string& e : etiquettes) {
    if (e.empty() || e.size() > 63 || e.front() == '-' || e.back() == '-') return false;
    for (char c : e)
      if (!Lettre(c) && !Chiffre(c) && c != '-') return false;
  }
  const std::string& derniere = etiquettes.back();
  if (std::all_of(derniere.begin(), derniere.end(), Chiffre)) return false;
  const QString fin = Texte_Qt(derniere).toLower();
  return fin != QLatin1String("localhost") && fin != QLatin1String("localdomain");
}

std::string Nom_Machine() {
  static const std::string nom = [] {
    const QString court = QHostInfo::localHostName();
    std::vector<QString> candidats = {court};
    if (const QString domaine = QHostInfo::localDomainName(); !domaine.isEmpty())
      candidats.push_back(court + QLatin1Char('.') + domaine);
    // The name that /etc/hosts or the resolver gives first for the machine's own address, as
    // "hostname -f" finds it.
    for (const QHostAddress& adresse : QHostInfo::fromName(court).addresses())
      candidats.push_back(QHostInfo::fromName(adresse.toString()).hostName());
    for (const QString& candidat : candidats)
      if (Nom_Qualifie(Texte_Ansi(candidat))) return Texte_Ansi(candidat);
    return std::string();
  }();
  return nom;
}

std::string Adresse_Litterale(const QHostAddress& adresse) {
  bool ipv4 = false;
  const quint32 v4 = adresse.toIPv4Address(&ipv4);
  if (ipv4) return "[" + Texte_Ansi(QHostAddress(v4).toString()) + "]";
  QHostAddress sans_zone(adresse);
  sans_zone.setScopeId(QString());
  return "[IPv6:" + Texte_Ansi(sans_zone.toString()) + "]";
}

bool Smtp_Envoie(const Smtp_Serveur& serveur, const std::string& expediteur,
                 const std::string& destinataire, const std::vector<std::string>& entetes,
                 const std::string& corps, const Smtp_Progression& progression) {
  // A line break in any of these would end the command or the header early and let the rest
  // pass as commands of its own.
  if (!Sans_Saut(expediteur) || !Sans_Saut(destinataire)) return false;
  for (const std::string& ligne : entetes)
    if (!Sans_Saut(ligne)) return false;
  Session session(serveur);
  const bool envoye =
      Dialogue(session, serveur, expediteur, destinataire, entetes, corps, progression);
  session.Quitte();
  return envoye;
}
