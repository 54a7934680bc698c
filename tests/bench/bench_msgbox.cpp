// The yardstick for start-up time and memory: the least a Qt Widgets program
// needs to ask one question, a QApplication and one QMessageBox.
//
//   bench_msgbox [--exit | --app]
//       --exit: ends before the QApplication, once the system has loaded the
//       Qt libraries: the start-up's share that is loading them
//       --app: ends once the QApplication is made (its platform plugin
//       loaded, the screens and fonts known): the share that is Qt's own
#include <QApplication>
#include <QMessageBox>

#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--exit") == 0)
        return 0;
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--app") == 0)
        return 0;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Uninstall"),
                    QStringLiteral("Do you want to uninstall the product?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? 0 : 1;
}
