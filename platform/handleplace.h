#pragma once

#include <QString>
#include <QtGlobal>

#include <string>

namespace appinstaller {
namespace platform {

// Windows only: where the system places an entry held open, and whether that
// is the entry the removal met. Windows opens a link itself, but Wine 8 opens
// what a Unix link to a file points to and shows it as a plain file, so a
// handle is trusted only where its final path is the place it was opened at.

// Where the system says the entry held is ("\\?\C:\a\b"), or nothing where
// it cannot tell.
std::wstring pathOfHandle(void *handle);

// folder\name, or nothing where the folder's place is not known.
std::wstring childPath(const std::wstring &folder, const std::wstring &name);

// Where an entry listed at listed (with the file ID fileId) should be held.
// Wine's final path drops dots and blanks at the end of a name ("x." reads
// "x"): such an entry is placed where listed when the handle holds the very
// file the listing showed.
std::wstring expectedPlace(void *handle, const std::wstring &listed, quint64 fileId);

// True when held (a final path) is expected, or either is not known.
bool heldWhereListed(const std::wstring &held, const std::wstring &expected);

// True when the name the handle has by now (path) still leads to the file it
// holds. Wine deletes a marked entry by the name it was opened by, which
// after a folder above was renamed (Windows itself refuses that) may lead
// elsewhere.
bool nameStillLeadsTo(void *handle, const std::wstring &path);

// True when an entry opened by path is held as the entry the path names: in
// the folder the system resolves above it, by its own name, long or short.
bool heldAsNamed(void *handle, const QString &path);

} // namespace platform
} // namespace appinstaller
