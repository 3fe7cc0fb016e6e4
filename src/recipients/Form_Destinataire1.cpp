#include "recipients/Form_Destinataire1.h"

#include "certtools/Index_Certificats.h"

TForm_Destinataire::TForm_Destinataire(Tampons_Principaux& principal) : principal_(principal) {}

void TForm_Destinataire::Certificats_Charge() { Index_Actualise(); }
