// Puts a certificate among the machine's trusted roots, or takes it out, for the Windows tests
// of the system's authorities (Wine's prefix keeps them in its registry, as Windows does).
//   autorite_systeme ajoute|retire CERTIFICATE.der
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  const bool ajoute = argc == 3 && std::strcmp(argv[1], "ajoute") == 0;
  if (argc != 3 || (!ajoute && std::strcmp(argv[1], "retire") != 0)) {
    std::fprintf(stderr, "usage: autorite_systeme ajoute|retire CERTIFICATE.der\n");
    return 2;
  }
  std::ifstream fichier(argv[2], std::ios::binary);
  const std::vector<BYTE> der{std::istreambuf_iterator<char>(fichier), {}};
  const CERT_CONTEXT* certificat =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  HCERTSTORE racines =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!certificat || !racines) {
    std::fprintf(stderr, "autorite_systeme: %s: error %lu\n", argv[2], GetLastError());
    return 1;
  }
  bool fait = false;
  if (ajoute) {
    fait = CertAddCertificateContextToStore(racines, certificat, CERT_STORE_ADD_REPLACE_EXISTING,
                                            nullptr);
  } else if (const CERT_CONTEXT* present = CertFindCertificateInStore(
                 racines, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificat, nullptr)) {
    fait = CertDeleteCertificateFromStore(present);  // frees `present`
  }
  if (!fait) std::fprintf(stderr, "autorite_systeme: %s: error %lu\n", argv[2], GetLastError());
  CertFreeCertificateContext(certificat);
  CertCloseStore(racines, 0);
  return fait ? 0 : 1;
}
