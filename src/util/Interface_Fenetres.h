// The two seams of the program itself, on Qt Widgets: the desktop's message boxes, and the
// console mode's standard error and standard input.
#pragma once

#include "util/Interface.h"

#include <memory>

std::unique_ptr<Interface_Utilisateur> Interface_Bureau();
std::unique_ptr<Interface_Utilisateur> Interface_Console();
