// The lock file on POSIX systems: flock on a file that its holder removes when it is done.
// QLockFile would write the file to disk on every lock (fdatasync), several milliseconds each
// on a busy disk, three times a sending; the system drops a flock when its holder dies.
#include "util/Verrou.h"

#include "util/MedOutil.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::function<void()> Verrou_Fichier_Prend(const std::string& chemin) {
  const QByteArray nom = QFile::encodeName(Chemin_Systeme(chemin));
  for (;;) {
    // Read-only is enough for flock, so a copy run by another user of the folder locks too;
    // close-on-exec, or a child started under the lock (openssl) would hold it as long as it runs.
    const int fd = open(nom.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A link left under the name goes, never its target, as for the scratch files.
    if (fd < 0 && errno == ELOOP && unlink(nom.constData()) == 0) continue;
    if (fd < 0) return {};
    int pris;
    do pris = flock(fd, LOCK_EX);
    while (pris != 0 && errno == EINTR);
    if (pris != 0) {
      close(fd);
      return {};
    }
    // The holder before may have removed the file once done: the lock is ours only when the
    // name still names the file locked.
    struct stat tenu, nomme;
    if (fstat(fd, &tenu) == 0 && lstat(nom.constData(), &nomme) == 0 &&
        tenu.st_dev == nomme.st_dev && tenu.st_ino == nomme.st_ino)
      return [fd, nom] {
        unlink(nom.constData());
        close(fd);
      };
    close(fd);
  }
}
