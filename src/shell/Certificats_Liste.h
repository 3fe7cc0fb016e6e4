// "tulm-nimbra --certificats": the personal certificate directory as the sending would judge it,
// read without changing any file (no index update, no list of revocation kept, no lock file).
#pragma once

#include "certtools/Index_Certificats.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The listing's lines (program code page): a header naming the columns, then one line a record,
// fields at TAB: identity, address, file, end date (dd/mm/yyyy, empty when unreadable), and
// "utilisable" (", expire dans moins de 30 jours" when it ends within Preavis_Expiration) or the
// reason it is set aside (Aptitude_Motif). The soonest end first, unreadable ones last, records
// of one end date in the index's order.
std::vector<std::string> Certificats_Lignes(std::vector<Fiche_Jugee> fiches,
                                            std::int64_t maintenant);

// Judges every record of the index now, chain and revocation included when "Smime Autorites"
// is set, and hands each line of Certificats_Lignes to `sortie`. Gives 0; 78, after saying why
// on standard error, when the authorities' settings are wrong (the records are then judged
// without them); 1 when the index cannot be read. Needs a Qt application object.
int Certificats_Liste(const std::function<void(const std::string&)>& sortie);
