/*
 * Runs the test program itself as a child from a fresh temporary folder, so a test can place files
 * beside that child and read what it prints. The constructor makes the folder under parentDir (or
 * the program's own folder) and puts the executable in it, by hard link where the system allows
 * and by copy otherwise. m_program stays empty unless every step worked. writeFile and removeFile
 * act on names inside that folder, and run starts the placed program with a given environment and
 * collects its exit state and both output streams.
 */
#include "programcopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

ProgramCopy::ProgramCopy(const QString &parentDir)
    : m_dir((parentDir.isEmpty() ? QCoreApplication::applicationDirPath() : parentDir)
            + QStringLiteral("/copy-XXXXXX"))
{
    // When the folder could not be made, m_program stays empty and nothing is placed.
    if (!m_dir.isValid())
        return;
    const QString source = QCoreApplication::applicationFilePath();
    const QString target = m_dir.filePath(QFileInfo(source).fileName());
#ifdef Q_OS_WIN
    if (!QFile::copy(source, target))
        return;
#else
    // A hard link costs no copy. When it fails, for example across file systems, a plain copy is
    // tried before giving up.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0
        && !QFile::copy(source, target)) {
        return;
    }
#endif
    // Set only after the executable is in place, so an empty m_program marks a failed setup.
    m_program = target;
}

bool ProgramCopy::writeFile(const QString &name, const QByteArray &content) const
{
    if (name.isEmpty())
        return false;
    QFile file(m_dir.filePath(name));
    // A short write counts as a failure, not only a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

void ProgramCopy::removeFile(const QString &name) const
{
    QFile::remove(m_dir.filePath(name));
}

ProgramCopy::Result ProgramCopy::run(const QStringList &arguments,
                                     const QProcessEnvironment &environment,
                                     int timeoutMs) const
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(m_program, arguments);
    // A child still running at the timeout is killed and reaped, and counts as crashed. Whatever
    // it wrote is still read below.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.crashed = true;
    }
    // An abnormal exit, such as a signal or crash, also marks the result crashed, even within the
    // timeout.
    result.crashed = result.crashed || process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
