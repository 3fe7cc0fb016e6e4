// The two seams of the program itself, on Qt Widgets: the desktop's message boxes, and the
// console mode's standard error and standard input.
#pragma once

#include "util/Interface.h"

#include <memory>

std::unique_ptr<Interface_Utilisateur> Interface_Bureau();
std::unique_ptr<Interface_Utilisateur> Interface_Console();

// Installs Qt's own French texts on the application, so that the standard buttons read
// "&Oui", "&Non", "Annuler"; the English texts stay when the translations are not installed.
void Traductions_Installe();
