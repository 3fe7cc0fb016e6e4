// Typing into a field as a person does, accented letters included (QTest's own typing stops
// at the first character outside ASCII).
#pragma once

#include <string>

class QLineEdit;

// Selects and deletes the field's text, then types `texte` (Windows-1252) key by key.
void Tape(QLineEdit* champ, const std::string& texte);
