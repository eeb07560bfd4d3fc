/*
 * Finds the Tango reader module's file, loads it once per process and hands out a table of its
 * four C entry points. modulePath picks the file, and loadModule opens it with QLibrary, checks
 * the ABI version and resolves the functions into a Loaded record. load() runs loadModule once
 * under a std::once_flag and keeps that record in a function-local static, so every caller gets
 * the same table or the same error.
 */
#include "TangoReaderModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <memory>
#include <mutex>

namespace {

// Four folders are tried: the executable's own and up to three above it. With the executable in
// PREFIX/bin, the second try, PREFIX/LIBDIR/halvorin/, is the installed place.
constexpr int kFoldersUp = 3;
constexpr char kFileName[] = "libhalvorin-tango-reader.so";

QString modulePath() {
    // A set variable is taken as it is, even when no file is there, so the load error then names
    // that path.
    const QString chosen = qEnvironmentVariable(TangoReaderModule::PATH_VARIABLE);
    if (!chosen.isEmpty()) {
        return chosen;
    }
    const QString relative =
        QStringLiteral("%1/halvorin/%2")
            .arg(QStringLiteral(HALVORIN_INSTALL_LIBDIR), QString::fromLatin1(kFileName));
    QDir folder(QCoreApplication::applicationDirPath());
    QStringList tried;
    for (int up = 0; up <= kFoldersUp; ++up) {
        const QString candidate = folder.filePath(relative);
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
        tried << QDir::cleanPath(candidate);
        // cdUp fails at the filesystem root, which ends the search early.
        if (!folder.cdUp()) {
            break;
        }
    }
    // Not found: the first place, which the error then names.
    return tried.isEmpty() ? relative : tried.front();
}

struct Loaded {
    // QLibrary's destructor leaves the library loaded: the module stays for the process's life.
    std::unique_ptr<QLibrary> library;
    TangoReaderModule module;
    QString error;
    bool ok = false;
};

Loaded loadModule() {
    Loaded loaded;
    const QString path = modulePath();
    loaded.library = std::make_unique<QLibrary>(path);
    QLibrary* library = loaded.library.get();
    // Every failure leaves ok false and moves the whole record, library included, out as the
    // result.
    const auto failed = [&](const QString& why) {
        loaded.error = QStringLiteral("The Tango reader could not be loaded: %1").arg(why);
        return std::move(loaded);
    };
    if (!library->load()) {
        return failed(library->errorString());
    }
    const auto version = reinterpret_cast<TangoReaderModule::AbiVersion>(
        library->resolve("halvorin_tango_reader_abi_version"));
    // A missing version symbol counts as a wrong version. The version is checked before the other
    // functions are resolved, since another version may give them other meanings.
    if (!version || version() != HALVORIN_TANGO_READER_ABI_VERSION) {
        return failed(QStringLiteral("%1 is of another version of Halvorin.").arg(path));
    }
    loaded.module.open =
        reinterpret_cast<TangoReaderModule::Open>(library->resolve("halvorin_tango_reader_open"));
    loaded.module.read =
        reinterpret_cast<TangoReaderModule::Read>(library->resolve("halvorin_tango_reader_read"));
    loaded.module.describe = reinterpret_cast<TangoReaderModule::Describe>(
        library->resolve("halvorin_tango_reader_describe"));
    loaded.module.close =
        reinterpret_cast<TangoReaderModule::Close>(library->resolve("halvorin_tango_reader_close"));
    if (!loaded.module.open || !loaded.module.read || !loaded.module.describe ||
        !loaded.module.close) {
        return failed(QStringLiteral("%1 lacks a function of the reader.").arg(path));
    }
    loaded.ok = true;
    return loaded;
}

}  // namespace

const TangoReaderModule* TangoReaderModule::load(QString* error) {
    static std::once_flag once;
    static Loaded loaded;
    // A failed load is kept as well: later calls get the same error without trying the file again.
    std::call_once(once, [] { loaded = loadModule(); });
    if (!loaded.ok) {
        if (error) {
            *error = loaded.error;
        }
        return nullptr;
    }
    return &loaded.module;
}
