#pragma once

// The installed applications, kept up to date without blocking the GUI
// thread: a worker thread reads the applications folders once at start and
// then, on each change a file-system watcher reports, only the folder that
// changed and only its changed files; every new index reaches the GUI thread
// as an immutable snapshot. Lives on the GUI thread (needs a Qt event loop).

#include "DesktopEntryIndexer.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rovelin {

class DesktopEntryCatalog final : public QObject {
    Q_OBJECT

public:
    DesktopEntryCatalog(std::vector<std::filesystem::path> dataDirs, std::string locale, QObject* parent = nullptr);
    ~DesktopEntryCatalog() override;

    // The index as last published. Never waits for a re-read; only the very
    // first call may wait for the first read to end. The reference stays
    // valid until the next call.
    const DesktopEntryIndex& current();
    DesktopEntryIndexer::Snapshot snapshot();
    // The index once the first read has been handed over; never waits.
    DesktopEntryIndexer::Snapshot published() const { return indexer_->published(); }

signals:
    // A new index was published.
    void changed();

private:
    void published(const std::vector<std::filesystem::path>& folders);

    QFileSystemWatcher watcher_;
    std::unique_ptr<DesktopEntryIndexer> indexer_;
    DesktopEntryIndexer::Snapshot held_;
    // Destroyed first: its thread ends before anything it posts to is gone.
    std::unique_ptr<SerialWorker> worker_;
};

} // namespace rovelin
