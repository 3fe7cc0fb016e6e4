// The entry of every test executable: a QApplication (on the offscreen platform unless the
// test run names another) with the desktop's seam in force, then GoogleTest.
#include "Processus_Test.h"
#include "util/Interface_Fenetres.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const auto bureau = Interface_Bureau();
  Interface_Definit(bureau.get());
  testing::InitGoogleTest(&argc, argv);
  return Processus_Termine(RUN_ALL_TESTS());
}
