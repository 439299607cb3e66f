/*
 * Joins a DesktopEntryIndexer to Qt's event loop and file-system watcher. Changed folders go to
 * the indexer, which reads them on the worker thread; the result comes back as a queued call,
 * where published() adjusts the watches and then emits changed(). The watch set thus follows the
 * published indexes, and adding a watch itself asks for another read.
 */
#include "DesktopEntryCatalog.h"

#include <QFile>
#include <QMetaObject>
#include <QSet>
#include <QStringList>

namespace rovelin {

DesktopEntryCatalog::DesktopEntryCatalog(std::vector<std::filesystem::path> dataDirs, std::string locale,
                                         QObject* parent)
    : QObject(parent), worker_(std::make_unique<SerialWorker>()) {
    // The executor below captures this raw pointer, which stays good because the destructor drops
    // indexer_ before worker_.
    SerialWorker* worker = worker_.get();
    indexer_ = std::make_unique<DesktopEntryIndexer>(
        std::move(dataDirs), std::move(locale), [worker](std::function<void()> task) { worker->post(std::move(task)); },
        [this](std::function<void()> task) { QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection); },
        [this](const DesktopEntryIndexer::Snapshot&, const std::vector<std::filesystem::path>& folders) {
            published(folders);
        });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
        indexer_->foldersChanged({std::filesystem::path(QFile::encodeName(folder).toStdString())});
    });
}

DesktopEntryCatalog::~DesktopEntryCatalog() {
    // Ends a read under way early, then waits for the worker's thread.
    indexer_.reset();
    worker_.reset();
}

const DesktopEntryIndex& DesktopEntryCatalog::current() {
    // Holding the snapshot keeps the returned reference alive when a newer index is published
    // meanwhile.
    held_ = indexer_->current();
    return *held_;
}

DesktopEntryIndexer::Snapshot DesktopEntryCatalog::snapshot() { return indexer_->current(); }

void DesktopEntryCatalog::published(const std::vector<std::filesystem::path>& folders) {
    QSet<QString> wanted;
    for (const std::filesystem::path& folder : folders) wanted.insert(QFile::decodeName(folder.c_str()));
    const QStringList watched = watcher_.directories();
    QStringList gone;
    for (const QString& folder : watched) {
        // Names in both sets leave wanted, so only new ones remain: watched {A, B} and wanted {B,
        // C} give gone {A} and added {C}.
        if (!wanted.remove(folder)) gone << folder;
    }
    if (!gone.isEmpty()) watcher_.removePaths(gone);
    if (!wanted.isEmpty()) {
        const QStringList added(wanted.begin(), wanted.end());
        watcher_.addPaths(added);
        // What changed in them between their read and now is read again: a
        // file written into a new folder before it was watched is not lost.
        std::vector<std::filesystem::path> again;
        for (const QString& folder : added) again.emplace_back(QFile::encodeName(folder).toStdString());
        // The round ends once a rescan finds nothing changed, as then nothing is published.
        indexer_->foldersChanged(again);
    }
    emit changed();
}

} // namespace rovelin
