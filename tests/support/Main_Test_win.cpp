// The entry of the Windows unit tests: Qt Core alone with the console's seam, then GoogleTest.
// Wine gives a windowed Qt application no window without an X display, and the plain code
// needs none.
#include "util/Interface.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const auto console = Interface_Console();
  Interface_Definit(console.get());
  testing::InitGoogleTest(&argc, argv);
  const int resultat = RUN_ALL_TESTS();
  // Under Wine the teardown of a process that loaded the Schannel backend and started Linux
  // programs may never end (the SMTP tests), its libraries' unloading included: the result is
  // known, the process ends here, and its temporary folders go with the run's prefix.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(resultat));
  return resultat;
}
