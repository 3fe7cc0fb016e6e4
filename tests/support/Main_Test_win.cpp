// The entry of the Windows unit tests: Qt Core alone with the console's seam, then GoogleTest.
// Wine gives a windowed Qt application no window without an X display, and the plain code
// needs none.
#include "util/Interface.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const auto console = Interface_Console();
  Interface_Definit(console.get());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
