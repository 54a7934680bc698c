/*
 * Checks that Base::CSingleton<T>::instance() builds one object when eight threads ask for it at
 * the same moment. Each thread waits until all have started, then asks for the instance of Slow,
 * whose constructor counts itself and sleeps. The test then compares the construction count and
 * the pointer every thread saw.
 */
#include "base/csingleton.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <vector>

namespace {

QAtomicInt constructions;

class Slow
{
public:
    Slow()
    {
        constructions.ref();
        // Widens the window in which racing threads could create a second one.
        QThread::msleep(50);
    }
};

} // namespace

class tst_CSingleton : public QObject
{
    Q_OBJECT

private slots:
    void oneInstanceAcrossRacingThreads();
};

void tst_CSingleton::oneInstanceAcrossRacingThreads()
{
    constexpr int threadCount = 8;
    std::vector<Slow *> seen(threadCount, nullptr);
    QAtomicInt ready;
    std::vector<QThread *> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.push_back(QThread::create([&seen, &ready, i] {
            ready.ref();
            // Spin barrier: no thread calls instance() until all eight have incremented ready, so
            // the eight calls overlap in time.
            while (ready.loadAcquire() < threadCount) {
            }
            seen[i] = Base::CSingleton<Slow>::instance();
        }));
        threads.back()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    QCOMPARE(constructions.loadAcquire(), 1);
    for (Slow *instance : seen)
        QCOMPARE(instance, seen.front());
    QCOMPARE(Base::CSingleton<Slow>::instance(), seen.front());
    QCOMPARE(constructions.loadAcquire(), 1);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    tst_CSingleton test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_csingleton.moc"
