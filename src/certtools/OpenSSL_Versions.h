// The two OpenSSL the program works with, as --version names them: the libcrypto it is linked
// with (the account's cipher, the certificates' reading) and the openssl tool beside it (the
// S/MIME encryption).
#pragma once

#include <string>

// OpenSSL_version(OPENSSL_VERSION) of the libcrypto loaded, e.g. "OpenSSL 3.0.11 19 Sep 2023".
std::string Bibliotheque_OpenSSL_Version();

// The first line of "openssl version" from the tool of the program folder, run in that folder
// without the UI seam and without the data folder; "" when it does not run or says nothing
// within 10 seconds.
std::string Outil_OpenSSL_Version();
