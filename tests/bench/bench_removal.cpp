// The engine's tree removal alone, one process per call as rm is, for
// scripts/bench-removal and scripts/bench to time against rm -rf (and, in the
// Windows build, against rd /s /q under Wine).
//
//   bench_removal [--workers N] FOLDER...
//       removes each FOLDER with N threads (default: the engine's own
//       choice); exit code 0 when all went, 1 (with the count on standard
//       error) when not
//   bench_removal --default-workers
//       prints the engine's own choice on this machine

#include "engine/treeremover.h"
#include "platform/parallelwalk.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList folders = QCoreApplication::arguments().mid(1);
    if (folders == QStringList(QStringLiteral("--default-workers"))) {
        QTextStream(stdout) << appinstaller::platform::ParallelWalk::defaultWorkers() << '\n';
        return 0;
    }
    int workers = 0;
    if (folders.size() >= 2 && folders.first() == QLatin1String("--workers")) {
        bool ok = false;
        workers = folders.at(1).toInt(&ok);
        if (!ok || workers < 1) {
            QTextStream(stderr) << "bench_removal: --workers takes a number of at least 1\n";
            return 2;
        }
        folders = folders.mid(2);
    }
    if (folders.isEmpty()) {
        QTextStream(stderr) << "usage: bench_removal [--workers N] FOLDER...\n";
        return 2;
    }
    qint64 failures = 0;
    for (const QString &folder : folders) {
        appinstaller::TreeRemover remover;
        remover.setWorkers(workers);
        if (!remover.remove(folder))
            failures += qMax<qint64>(1, remover.failureCount());
    }
    if (failures)
        QTextStream(stderr) << failures << " entries not removed\n";
    return failures ? 1 : 0;
}
