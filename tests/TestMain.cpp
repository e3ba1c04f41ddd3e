// Shared main of the test programs: one QApplication on the test X server.
#include <QApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarkon"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zarkon"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.zarkon.Zarkon"));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
