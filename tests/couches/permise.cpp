// Builds: util may use its own headers.
#include "util/MedOutil.h"

std::string Sonde_Permise() { return Texte_Majuscules("a"); }
