// The entry of every test executable: a QApplication (on the offscreen platform unless the
// test run names another) with the desktop's seam in force, then GoogleTest.
#include "util/Interface_Fenetres.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const auto bureau = Interface_Bureau();
  Interface_Definit(bureau.get());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
