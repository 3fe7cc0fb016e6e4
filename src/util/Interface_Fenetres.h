// The desktop's seam, on Qt Widgets: message boxes and modal windows.
#pragma once

#include "util/Interface.h"

#include <memory>

std::unique_ptr<Interface_Utilisateur> Interface_Bureau();
