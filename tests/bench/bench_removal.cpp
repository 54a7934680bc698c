// The engine's tree removal alone, one process per call as rm is, for
// scripts/bench-removal to time against rm -rf. The Windows build makes it
// too, so that the Windows engine can be timed the same way under Wine.
//
//   bench_removal FOLDER...   removes each FOLDER; exit code 0 when all went,
//                             1 (with the count on standard error) when not

#include "engine/treeremover.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList folders = QCoreApplication::arguments().mid(1);
    if (folders.isEmpty()) {
        QTextStream(stderr) << "usage: bench_removal FOLDER...\n";
        return 2;
    }
    qint64 failures = 0;
    for (const QString &folder : folders) {
        appinstaller::TreeRemover remover;
        if (!remover.remove(folder))
            failures += qMax<qint64>(1, remover.failureCount());
    }
    if (failures)
        QTextStream(stderr) << failures << " entries not removed\n";
    return failures ? 1 : 0;
}
